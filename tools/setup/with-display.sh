#!/usr/bin/env bash
# Runs a command with an X display: the current one, else a virtual one.
set -euo pipefail
# Mesa's shader-cache thread, still running at exit, crashes the leak
# checker of the sanitizer builds; tests compile their few shaders anew.
export MESA_SHADER_CACHE_DISABLE=true
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x720x24" "$@"
