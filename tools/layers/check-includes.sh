#!/bin/sh
# Lists every #include by which a runner module reaches a module above it.
# The order is the one README.md describes ("How the runner is built"),
# from the bottom up; modules on one line are one level. Prints one line a
# crossing (file, included header) and a count a pair of modules; exits 1
# when there is a crossing that is not one of the named places below.
# Headers by default; FILES='runner/*.cpp' for the source files.
cd "$(dirname "$0")/../.." || exit 2
LEVELS='
Memory
Code VM Script
Support
Buffer IO Networking
Object Motion
Variable
Asset Sprite Background Font Sound TimeLine Path Graphics Camera Input JS Extension IAP Steam
Room
Run
Function Entry
'
# The named places of README.md where two modules call each other: a pair
# lower:higher (instances reading the run room), or a file (the collector,
# the compiled-code interface of the game, the start-up wiring).
ALLOWED="Object:Room runner/Code/Code_Collect.cpp runner/Code/Code_Compiled.h runner/Run/Run_Modules.cpp runner/Run/Run_Resources.cpp"
awk -v levels="$LEVELS" -v allowed="$ALLOWED" '
BEGIN {
    n = split(levels, rows, "\n"); lv = 0
    for (i = 1; i <= n; i++) {
        if (rows[i] == "") continue
        lv++; m = split(rows[i], mods, " ")
        for (j = 1; j <= m; j++) level[mods[j]] = lv
    }
    k = split(allowed, pairs, " ")
    for (i = 1; i <= k; i++) ok[pairs[i]] = 1
}
FNR == 1 { split(FILENAME, parts, "/"); from = parts[2] }
/^#include "/ {
    inc = $2; gsub(/"/, "", inc); split(inc, ip, "/"); to = ip[1]
    if (!(from in level) || !(to in level) || level[to] <= level[from]) next
    pair = from ":" to
    named = (pair in ok) || (FILENAME in ok)
    printf "%s includes %s%s\n", FILENAME, inc, (named ? "  (named)" : "")
    count[pair]++
    if (!named) bad++
}
END {
    for (p in count) printf "  %-24s %d\n", p, count[p] | "sort"
    close("sort")
    printf "%d crossing(s) outside the named places\n", bad + 0
    exit bad > 0
}' $(git ls-files ${FILES:-'runner/*.h'})
