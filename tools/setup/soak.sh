#!/usr/bin/env bash
# The soak: the whole ctest of the sanitizer and pooled test trees, several
# rounds in a row, each in a random order (--schedule-random), while busy
# loops keep every core loaded beside it. A test that fails here fails by
# chance (a race, shared state, a wait too short for a loaded machine): it
# is a fault to mend, never to retry.
#
#   tools/setup/soak.sh            (or: make soak)
#
# SOAK_ROUNDS  rounds (5)                  SOAK_BUSY  busy loops (one per core)
# SOAK_TREES   trees ("build/test build/test-pooled", built beforehand)
# JOBS         ctest's parallel jobs (the number of cores)
# Each round's ctest output goes to build/soak/round-<n>-<tree>.log; the end
# lists every test that failed, by round. Exit 0 only when every round of
# every tree passed.
set -uo pipefail
cd "$(dirname "$0")/../.."

rounds=${SOAK_ROUNDS:-5}
busy=${SOAK_BUSY:-$(nproc)}
jobs=${JOBS:-$(nproc)}
trees=${SOAK_TREES:-build/test build/test-pooled}
logs=build/soak
for tree in $trees; do
  if [ ! -f "$tree/CTestTestfile.cmake" ]; then
    echo "soak.sh: $tree is not a built test tree (make test builds it)" >&2
    exit 2
  fi
done
mkdir -p "$logs"

loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  loops=()
}
trap stop_loops EXIT
trap 'exit 130' INT TERM
for _ in $(seq 1 "$busy"); do
  yes >/dev/null &
  loops+=("$!")
done

failures=()
start=$(date +%s)
for round in $(seq 1 "$rounds"); do
  for tree in $trees; do
    log="$logs/round-$round-$(basename "$tree").log"
    began=$(date +%s)
    ALSOFT_DRIVERS=null tools/setup/with-display.sh \
      ctest --test-dir "$tree" --schedule-random --output-on-failure -j"$jobs" >"$log" 2>&1
    status=$?
    load=$(cut -d' ' -f1 /proc/loadavg)
    echo "== round $round, $tree: $(( $(date +%s) - began )) s, load $load$([ $status -eq 0 ] || echo ", FAILED")"
    if [ $status -ne 0 ]; then
      before=${#failures[@]}
      # ctest lists the failed tests after "The following tests FAILED:".
      while IFS= read -r line; do
        failures+=("round $round, $tree: $line")
      done < <(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' |
               sed -E 's/^[[:space:]]+//')
      [ "${#failures[@]}" -gt "$before" ] || failures+=("round $round, $tree: ctest failed (exit $status), see $log")
    fi
  done
done
stop_loops
echo "== soak: $rounds rounds of $trees with $busy busy loops, $(( $(date +%s) - start )) s"
if [ "${#failures[@]}" -eq 0 ]; then
  echo "== every round passed"
  exit 0
fi
printf '%s\n' "${failures[@]}"
exit 1
