#!/bin/sh
# The layer map's check (check_includes.py beside this script, which says
# what it reads and when it fails): every include of the tree against the
# order of places, the tree's folders against README.md's map, and each
# built-in's row against its body. It reads the include folders and macros
# from a built tree's compile database (and the headers the build
# generates): the build folders given (check-includes.sh build/test-pooled),
# else build/test. FILES narrows the
# includes it reads (FILES='runner/*.h'). Exits 1 on any error, 2 when it
# cannot read the tree or the database.
exec python3 "$(dirname "$0")/check_includes.py" "$@"
