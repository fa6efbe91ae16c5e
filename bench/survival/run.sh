#!/usr/bin/env bash
# The game itself under load: rm_Survival played by a seeded scenario to its
# busiest waves (the ship kept alive, firing pyrels of every colour while it
# weaves up and down), timed by the frame profiler. One run plays to the last
# frame measured; at the first and the last the scenario dumps the
# profiler's totals so far ("dump profile", each stamped with its frame), and
# their difference is what the frames between them cost: the step's game
# logic (every stage but the draw) and, beside it, the draw pass and the
# present, in milliseconds a frame. The totals only grow and the draw pass
# lies inside the step, so no cost comes out below 0 (the script refuses a
# run where one would).
#
#   bench/survival/run.sh [pyrel built with the test harness]
#
# SURVIVAL_FROM and SURVIVAL_TO (frames, 8400 and 9600 by default: level 3,
# more than two minutes into the run) choose the frames measured;
# SURVIVAL_KEEP=1 keeps the scenario, dumps and report. The draw pass runs
# on Mesa's software rasteriser under the virtual display (one thread, as
# tools/setup/with-display.sh sets it); the program runs unpaced, and the
# clock is not fixed, as the profiler times by it.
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
if [ "$from" -ge "$to" ]; then
  echo "run.sh: SURVIVAL_FROM ($from) must come before SURVIVAL_TO ($to)" >&2
  exit 1
fi
work=$(mktemp -d)
[ -n "${SURVIVAL_KEEP:-}" ] && echo "work: $work" >&2 || trap 'rm -rf "$work"' EXIT

# The scenario: enter the room, keep the health bar full, fire a pyrel every
# 12 frames (white, green, yellow, red in turn) and move up and down; the
# profiler's totals at the first and the last frame measured, and the counts
# of what the room holds at the last.
{
  echo "at 0 seed 7"
  echo "at 0 room rm_Survival"
  echo "from 10 to $to set obj_Healthbar.hp 3"
  awk -v last="$to" 'BEGIN {
    split("vk_space 97 98 99", keys, " ");
    for (f = 20; f <= last; f += 12) { k++; print "at " f " key press " keys[(k % 4) + 1] }
    for (f = 30; f + 200 <= last; f += 240) {
      print "at " f " key hold W"; print "at " f + 50 " key release W"
      print "at " f + 120 " key hold S"; print "at " f + 170 " key release S"
    }
  }'
  echo "at $from dump profile"
  echo "at $to dump profile"
  echo "at $to dump counts"
  echo "at $to end"
} >"$work/survival.scenario"

(cd "$work" && HOME="$work" XDG_DATA_HOME="$work/data" ALSOFT_DRIVERS=null \
   RUNNER_SCENARIO="$work/survival.scenario" RUNNER_SCENARIO_OUTPUT="$work/dumps.json" \
   "$root/tools/setup/with-display.sh" "$pyrel" -profiledump "$work/profile.txt" 0 >"$work/out.txt" 2>&1) ||
  { echo "run.sh: the run to frame $to failed:" >&2; tail -5 "$work/out.txt" >&2; exit 1; }

# {"frame":F,"profile":{"frames":n,"step":us,"draw":us,"present":us}}:
# "F n step draw present" of each dump, in frame order.
stamps=$(sed -n 's/^{"frame":\([0-9]*\),"profile":{"frames":\([0-9]*\),"step":\([0-9]*\),"draw":\([0-9]*\),"present":\([0-9]*\)}}$/\1 \2 \3 \4 \5/p' \
         "$work/dumps.json")
if [ "$(printf '%s\n' "$stamps" | grep -c .)" -ne 2 ]; then
  echo "run.sh: the run did not dump the profiler's totals at frames $from and $to:" >&2
  head -c 2000 "$work/dumps.json" >&2
  exit 1
fi
printf '%s\n' "$stamps" | awk -v from="$from" -v to="$to" '
  NR == 1 { f1 = $1; n1 = $2; s1 = $3; d1 = $4; p1 = $5 }
  NR == 2 { f2 = $1; n2 = $2; s2 = $3; d2 = $4; p2 = $5 }
  END {
    n = n2 - n1
    if (f1 != from || f2 != to || n <= 0) {
      printf "run.sh: the profiler counted %d frames between the dumps of frames %d and %d\n", n, f1, f2 > "/dev/stderr"
      exit 1
    }
    step = (s2 - s1) / n / 1000; draw = (d2 - d1) / n / 1000; present = (p2 - p1) / n / 1000
    if (step < 0 || draw < 0 || present < 0 || step - draw < 0) {
      printf "run.sh: the profiler totals shrank between frames %d and %d (step %.3f, draw %.3f, present %.3f ms a frame)\n",
             from, to, step, draw, present > "/dev/stderr"
      exit 1
    }
    printf "rm_Survival frames %d to %d (%d frames, one run): game logic %.3f ms a frame (goal < 1); draw pass %.3f ms, present %.3f ms\n",
           from, to, n, step - draw, draw, present
  }'
echo "instances at frame $to: $(grep -o '"counts":{[^}]*}' "$work/dumps.json" | tr -d '"' | sed 's/counts://')"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
