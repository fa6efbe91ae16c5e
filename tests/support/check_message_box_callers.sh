#!/bin/sh
# Every box the runner shows goes through the dialog layer
# (runner/IO/IO_InputQuery.cpp, runner/IO/IO_ErrorDialog.cpp), which takes
# the scripted answers (RUNNER_DIALOG_ANSWERS, a scenario's dialog and error
# lines) before it opens one; a direct use of the platform's box or dialog
# functions, or of SDL's boxes, would wait on a person in an unattended run.
#
#   check_message_box_callers.sh <build folder>
#
# Reads the symbols every object file of the build uses (nm), so a call in
# any spelling is seen: split over lines, through a macro or a function
# pointer, in a header's inline function. Lists each object that uses one
# of the functions, but the dialog layer's own (platform/Dialog/, its tests
# in tests/platform/Dialog/, and the two files above), and exits 1 when
# there is one; 2 when the folder holds no object file.
build=${1:?usage: check_message_box_callers.sh <build folder>}
[ -d "$build" ] || { echo "check_message_box_callers: no folder $build" >&2; exit 2; }
FUNCTIONS='Platform_ShowMessageBox|Platform_ChoiceDialogRun|Platform_TextDialogOpen|Platform_TextDialogRun|SDL_ShowMessageBox|SDL_ShowSimpleMessageBox'
LAYER='/platform/Dialog/|/runner/IO/IO_InputQuery\.cpp\.o$|/runner/IO/IO_ErrorDialog\.cpp\.o$'
objects=$(find "$build" -name '*.o' -type f | grep -vE "$LAYER" | sort)
[ -n "$objects" ] || { echo "check_message_box_callers: no object file under $build (build it first)" >&2; exit 2; }
# "file.o:                 U Platform_ShowMessageBox(MessageBoxIcon, ...)":
# an undefined symbol the object refers to, demangled. An object nm cannot
# read fails the check: what it holds is unknown.
symbols=$(mktemp) || exit 2
trap 'rm -f "$symbols"' EXIT
if ! printf '%s\n' "$objects" | tr '\n' '\0' | xargs -0 nm -C -A -u >"$symbols"; then
  echo "check_message_box_callers: nm could not read every object file under $build" >&2
  exit 2
fi
found=$(grep -E "[[:space:]]U ($FUNCTIONS)(\(|\$)" "$symbols" | sed -E 's/:[[:space:]]+U /: /')
if [ -n "$found" ]; then
  echo "Boxes opened outside the dialog layer (call InputQuery_ShowReport or another IO_InputQuery.h function):"
  echo "$found"
  exit 1
fi
echo "Every box goes through the dialog layer ($(printf '%s\n' "$objects" | wc -l) object files read)."
