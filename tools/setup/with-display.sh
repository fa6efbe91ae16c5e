#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb), started here and
# ended when the command ends, so that tests draw the same on every machine
# and never open windows on a desktop. TEST_DISPLAY=current uses the
# display already set instead.
set -euo pipefail
# Mesa's shader-cache thread, still running at exit, crashes the leak
# checker of the sanitizer builds; tests compile their few shaders anew.
export MESA_SHADER_CACHE_DISABLE=true
# The software rasteriser's worker threads do the same when the leak checker
# stops the process at exit; drawing on the calling thread avoids them.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
if [ "${TEST_DISPLAY:-}" = current ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "with-display.sh: TEST_DISPLAY=current, but no display is set" >&2
    exit 1
  fi
  exec "$@"
elif [ -n "${TEST_DISPLAY:-}" ]; then
  echo "with-display.sh: TEST_DISPLAY is \"current\" or unset, not \"$TEST_DISPLAY\"" >&2
  exit 1
fi
unset DISPLAY WAYLAND_DISPLAY

# The virtual server runs in a session of its own: a Ctrl-C in the terminal
# reaches the command, which quits and closes its window, but not the display
# under it (whose end would kill the command through a broken connection).
# Only clients that know the server's cookie may connect.
dir=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
export XAUTHORITY="$dir/auth"
: >"$XAUTHORITY"

ready=0
trap 'ready=1' USR1
for n in $(seq 99 199); do
  [ -e "/tmp/.X$n-lock" ] && continue
  xauth -q -f "$XAUTHORITY" add ":$n" . "$(mcookie)"
  # An X server whose SIGUSR1 is ignored signals its parent once it accepts
  # clients; the wait ends then, or when the server fails (display taken).
  (trap '' USR1; exec setsid Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp -auth "$XAUTHORITY" \
     >"$dir/server.log" 2>&1) &
  server=$!
  wait "$server" 2>/dev/null || true
  if [ "$ready" = 1 ]; then
    export DISPLAY=":$n"
    break
  fi
  server=
done
# The server signals again at every reset (when its last client leaves).
trap : USR1
if [ -z "${DISPLAY:-}" ]; then
  echo "with-display.sh: no virtual X server could be started" >&2
  cat "$dir/server.log" >&2 2>/dev/null || true
  exit 1
fi
"$@"
