#!/usr/bin/env bash
# The game itself under load: rm_Survival played by a seeded scenario to its
# busiest waves (the ship kept alive, firing pyrels of every colour while it
# weaves up and down), timed by the frame profiler. Each run goes to a frame
# and writes the profiler's report; the difference of two runs, which play
# the same frames (the scenario's seed makes them repeat; the clock is not
# fixed, as the profiler times by it), is what the frames between them cost:
# the step's game logic (every stage but the draw) and, beside it, the draw
# pass and the present, in milliseconds a frame.
#
#   bench/survival/run.sh [pyrel built with the test harness]
#
# SURVIVAL_FROM and SURVIVAL_TO (frames, 8400 and 9600 by default: level 3,
# more than two minutes into the run) choose the frames measured;
# SURVIVAL_KEEP=1 keeps the scenarios, dumps and reports. The draw pass runs
# on Mesa's software rasteriser under the virtual display (one thread, as
# tools/setup/with-display.sh sets it); the program runs unpaced.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
pyrel=${1:-$root/build/test-pooled/pyrel}
from=${SURVIVAL_FROM:-8400}
to=${SURVIVAL_TO:-9600}
if [ ! -x "$pyrel" ]; then
  echo "run.sh: $pyrel is missing: build the pooled test tree (make test) or name a pyrel built with RUNNER_TEST_HARNESS" >&2
  exit 1
fi
work=$(mktemp -d)
[ -n "${SURVIVAL_KEEP:-}" ] && echo "work: $work" >&2 || trap 'rm -rf "$work"' EXIT

# The scenario up to frame $1: enter the room, keep the health bar full, fire
# a pyrel every 12 frames (white, green, yellow, red in turn) and move up and
# down, with the counts of what the room holds dumped at the end.
scenario() {
  local last=$1
  {
    echo "at 0 seed 7"
    echo "at 0 room rm_Survival"
    echo "from 10 to $last set obj_Healthbar.hp 3"
    awk -v last="$last" 'BEGIN {
      split("vk_space 97 98 99", keys, " ");
      for (f = 20; f <= last; f += 12) { k++; print "at " f " key press " keys[(k % 4) + 1] }
      for (f = 30; f + 200 <= last; f += 240) {
        print "at " f " key hold W"; print "at " f + 50 " key release W"
        print "at " f + 120 " key hold S"; print "at " f + 170 " key release S"
      }
    }'
    echo "at $last dump counts"
    echo "at $last end"
  } >"$work/survival-$last.scenario"
}

# Runs to frame $1; the profiler's report lands in $work/profile-$1.txt.
run() {
  local last=$1
  scenario "$last"
  (cd "$work" && HOME="$work" XDG_DATA_HOME="$work/data" ALSOFT_DRIVERS=null \
     RUNNER_SCENARIO="$work/survival-$last.scenario" RUNNER_SCENARIO_OUTPUT="$work/dumps-$last.json" \
     "$root/tools/setup/with-display.sh" "$pyrel" -profiledump "$work/profile-$last.txt" >"$work/out-$last.txt" 2>&1) ||
    { echo "run.sh: the run to frame $last failed:" >&2; tail -5 "$work/out-$last.txt" >&2; exit 1; }
}

# Frame count, and in total over those frames: the step's milliseconds, the
# draw pass's (inside the step) and the frame's end (the present).
totals() {
  awk '/^Frame Count:/ {n = $3}
       $1 == "[DoAStep]" {step = $2}
       $1 == "[DrawRoom]" {draw = $2}
       $1 == "[End_Frame]" {present = $2}
       END {printf "%d %.6f %.6f %.6f\n", n, step * n, draw * n, present * n}' "$1"
}

run "$from"
run "$to"
read -r n1 step1 draw1 present1 < <(totals "$work/profile-$from.txt")
read -r n2 step2 draw2 present2 < <(totals "$work/profile-$to.txt")
frames=$((n2 - n1))
awk -v s1="$step1" -v s2="$step2" -v d1="$draw1" -v d2="$draw2" -v p1="$present1" -v p2="$present2" \
    -v n="$frames" -v from="$from" -v to="$to" 'BEGIN {
  step = (s2 - s1) / n; draw = (d2 - d1) / n; present = (p2 - p1) / n
  printf "rm_Survival frames %d to %d (%d frames): game logic %.3f ms a frame (goal < 1); draw pass %.3f ms, present %.3f ms\n",
         from, to, n, step - draw, draw, present
}'
echo "instances at frame $to: $(grep -o '"counts":{[^}]*}' "$work/dumps-$to.json" | tr -d '"' | sed 's/counts://')"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
