#!/bin/sh
# Every box the runner shows goes through the dialog layer
# (runner/IO/IO_InputQuery.cpp, runner/IO/IO_ErrorDialog.cpp), which takes
# the scripted answers (RUNNER_DIALOG_ANSWERS, a scenario's dialog and error
# lines) before it opens one; a direct call of the platform's box or dialog
# functions, or of SDL's boxes, would wait on a person in an unattended run.
# Lists every direct caller elsewhere in the program's sources (the platform
# folder that shows them excepted) and exits 1 when there is one.
cd "$(dirname "$0")/../.." || exit 2
[ -d runner ] && [ -d platform/Dialog ] || { echo "check_message_box_callers: no sources here" >&2; exit 2; }
CALLS='(Platform_ShowMessageBox|Platform_ChoiceDialogRun|Platform_TextDialogOpen|Platform_TextDialogRun|SDL_ShowMessageBox|SDL_ShowSimpleMessageBox)[[:space:]]*\('
ALLOWED='^(platform/Dialog/|runner/IO/IO_InputQuery\.cpp:|runner/IO/IO_ErrorDialog\.cpp:)'
found=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' "$CALLS" runner platform game backend tools |
        grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' | grep -vE "$ALLOWED")
if [ -n "$found" ]; then
  echo "Boxes opened outside the dialog layer (call InputQuery_ShowReport or another IO_InputQuery.h function):"
  echo "$found"
  exit 1
fi
echo "Every box goes through the dialog layer."
