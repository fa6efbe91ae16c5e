#!/usr/bin/env bash
# The processor time of pyrel at rest in its logo room, paced at 60 frames a
# second on a virtual display (Mesa's software rasteriser), with Mesa's
# thread count left to the program as a player's machine leaves it
# (LP_NUM_THREADS unset; tools/setup/with-display.sh would set 0). The logo
# has faded in by 4 seconds after the start and the room moves on after 6:
# the process's user and system time over the 1.5 seconds from 4 is the
# figure, in percent of one core.
#
#   bench/logo_idle.sh [pyrel] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
pyrel=${1:-$root/build/release/pyrel}
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/measure.sh" <<'INNER'
#!/usr/bin/env bash
"$1" >/dev/null 2>&1 &
pid=$!
sleep 4
t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
sleep 1.5
t2=$(awk '{print $14 + $15}' "/proc/$pid/stat")
kill "$pid"
wait "$pid" 2>/dev/null || true
awk -v t="$((t2 - t1))" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.0f\n", t / hz / 1.5 * 100}'
INNER
chmod +x "$work/measure.sh"
for _ in $(seq "$runs"); do
  HOME="$work" XDG_DATA_HOME="$work/data" ALSOFT_DRIVERS=null \
    "$root/tools/setup/with-display.sh" env -u LP_NUM_THREADS "$work/measure.sh" "$pyrel"
done | awk '{printf "logo room at rest: %s %% of a core\n", $1}'
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
