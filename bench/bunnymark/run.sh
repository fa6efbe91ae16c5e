#!/bin/sh
# Runs the bunnymark as a user of this machine would: the release build's
# program on a virtual display (Xvfb with Mesa's llvmpipe), unpaced, vsync
# off. Prints one line per bunny count. Arguments go to the program.
#   bench/bunnymark/run.sh            (build/release must hold the benchmarks:
#                                      make build, or -DRUNNER_BUILD_BENCH=ON)
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
program=${BUNNYMARK:-$here/build/release/bench/bunnymark}
if [ ! -x "$program" ]; then
  echo "bunnymark: $program is not built (make build)" >&2
  exit 1
fi
# llvmpipe with its usual threads (the test wrapper would draw on one).
export LP_NUM_THREADS=${LP_NUM_THREADS:-$(nproc)}
export RUNNER_FRAMES=${RUNNER_FRAMES:-1000000}
exec "$here/tools/setup/with-display.sh" "$program" "$@"
