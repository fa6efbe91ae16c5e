#!/usr/bin/env bash
# runner_tests whole in one process, shuffled, under a hundred seeds (2024
# and 1 to 99): a test that finds what another test left behind (a container
# in a pool, a setting, a file) fails under some order. Beside the soak; not
# a ctest entry (the tree's entries run three seeds of their own).
#
#   tools/setup/shuffle.sh
#
# SHUFFLE_TREE   the built test tree (build/test)
# SHUFFLE_SEEDS  the seeds ("2024 1 2 ... 99")
# JOBS           seeds run side by side (4)
# Each seed's output goes to build/shuffle/seed-<seed>.log; the end lists
# the seeds that failed and the first failed test of each. Exit 0 only when
# every seed passed.
set -uo pipefail
cd "$(dirname "$0")/../.."

tree=${SHUFFLE_TREE:-build/test}
seeds=${SHUFFLE_SEEDS:-2024 $(seq -s ' ' 1 99)}
jobs=${JOBS:-4}
program=$tree/tests/runner_tests
logs=build/shuffle
if [ ! -x "$program" ]; then
  echo "shuffle.sh: $program is not built (make test builds it)" >&2
  exit 2
fi
mkdir -p "$logs"

start=$(date +%s)
# One seed: its log, then "<seed> ok" or "<seed> FAILED".
run_seed() {
  local seed=$1 log=$logs/seed-$1.log
  if ALSOFT_DRIVERS=null ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 RUNNER_TEST_TIMEOUT=900 \
     timeout 900 tools/setup/with-display.sh "$program" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1; then
    echo "$seed ok"
  else
    echo "$seed FAILED"
  fi
}
export -f run_seed
export logs program
results=$(printf '%s\n' $seeds | xargs -P "$jobs" -I{} bash -c 'run_seed {}')
failed=$(printf '%s\n' "$results" | awk '$2 == "FAILED" { print $1 }' | sort -n)
count=$(printf '%s\n' $seeds | wc -l)
echo "== shuffle: $count seeds of $program, $jobs at a time, $(( $(date +%s) - start )) s"
if [ -z "$failed" ]; then
  echo "== every seed passed"
  exit 0
fi
for seed in $failed; do
  first=$(grep -m1 '^\[  FAILED  \]' "$logs/seed-$seed.log" | sed 's/^\[  FAILED  \] //')
  echo "seed $seed: ${first:-no failed test named (crash or time-out), see $logs/seed-$seed.log}"
done
exit 1
