#!/bin/sh
# The layer map's check (check_includes.py beside this script, which says
# what it reads and when it fails): every include of the tree against the
# order of places, the tree's folders against README.md's map, and each
# built-in's row against its body. FILES narrows the includes it reads
# (FILES='runner/*.h'). Exits 1 on any error.
exec python3 "$(dirname "$0")/check_includes.py" "$@"
