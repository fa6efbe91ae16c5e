#!/bin/sh
# The dialog-layer check against callers planted as object files: each
# planted source is compiled alone into a folder of its own, and the check
# must fail on it naming the object and the function; what only mentions a
# box (a comment, a string, a function of a longer name) must pass.
#
#   test_check_message_box_callers.sh <C++ compiler>
compiler=${1:?usage: test_check_message_box_callers.sh <C++ compiler>}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
failures=0

# plant <name> <expected: fails|passes> <function the failure names>, the
# source on standard input.
plant() {
  mkdir -p "$work/$1"
  cat >"$work/$1/planted.cpp"
  # shellcheck disable=SC2046  # the flags are words
  if ! "$compiler" -std=c++20 -c -I"$root/platform" $(pkg-config --cflags sdl2) \
       -o "$work/$1/planted.cpp.o" "$work/$1/planted.cpp"; then
    echo "FAIL $1: the planted source does not compile"
    failures=$((failures + 1))
    return
  fi
  out=$(sh "$here/check_message_box_callers.sh" "$work/$1" 2>&1)
  status=$?
  if [ "$2" = fails ]; then
    if [ $status -ne 1 ] || ! printf '%s\n' "$out" | grep -q "planted.cpp.o: $3"; then
      echo "FAIL $1: the check gave $status and did not name $3:"
      printf '%s\n' "$out"
      failures=$((failures + 1))
      return
    fi
  elif [ $status -ne 0 ]; then
    echo "FAIL $1: the check gave $status on what opens no box:"
    printf '%s\n' "$out"
    failures=$((failures + 1))
    return
  fi
  echo "ok   $1"
}

plant "a call split over two lines" fails Platform_ShowMessageBox <<'EOF'
#include "Dialog/Platform_MessageBox.h"
int Ask() { return Platform_ShowMessageBox
    (MessageBoxIcon{}, "title", "text", nullptr, 0); }
EOF

plant "a pointer to the box" fails Platform_ChoiceDialogRun <<'EOF'
#include "Dialog/Platform_TextDialog.h"
int (*g_choose)(const ChoiceDialogDesc&) = &Platform_ChoiceDialogRun;
EOF

plant "a macro alias" fails SDL_ShowSimpleMessageBox <<'EOF'
#include <SDL.h>
#define SAY SDL_ShowSimpleMessageBox
int Tell() { return SAY(SDL_MESSAGEBOX_ERROR, "title", "text", nullptr); }
EOF

plant "an inline function of a header" fails Platform_TextDialogRun <<'EOF'
#include <string>
#include "Dialog/Platform_TextDialog.h"
inline TextDialogState AskName(std::string* name) { return Platform_TextDialogRun(TextDialogDesc{}, name, nullptr); }
TextDialogState Ask(std::string* name) { return AskName(name); }
EOF

plant "a mention in a comment and a string" passes "" <<'EOF'
// Platform_ShowMessageBox(...) is the dialog layer's.
const char* kWhy = "SDL_ShowSimpleMessageBox(";
int Platform_ShowMessageBoxLater() { return 0; }
int Use() { return Platform_ShowMessageBoxLater(); }
EOF

[ $failures -eq 0 ] || { echo "$failures planted case(s) failed"; exit 1; }
echo "Every planted box caller was found."
