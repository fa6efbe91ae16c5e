#!/bin/sh
# Lists every #include by which a runner module reaches a module above it.
# The order is the one README.md describes ("How the runner is built"),
# from the bottom up; modules on one line are one level. An include names a
# runner module only when the header is under runner/: "Input/Platform_Gamepad.h"
# is the platform's folder (platform/Input), below every module, while
# "Input/Input_State.h" is the runner's Input module.
#
# Prints the named places first, then one line a crossing (file, included
# header) and a count a pair of modules; exits 1 when there is a crossing
# that is not one of the named places. Checks headers and sources; FILES
# narrows it (FILES='runner/*.h').
cd "$(dirname "$0")/../.." || exit 2
FILE_LIST=$(git ls-files ${FILES:-'runner/*.h' 'runner/*.cpp'})
[ -n "$FILE_LIST" ] || { echo "check-includes: no runner files (not a git checkout?)" >&2; exit 2; }
LEVELS='
Memory
Code Script
Support
Buffer IO Networking
Object Motion
Variable
Asset VM Sprite Background Font Sound TimeLine Path Graphics Camera Input JS Extension IAP Steam
Room Particle
Run
Physics Debug
Function Entry Harness
'
# The named places where a lower module includes a higher one, each with
# why. A name is a pair lower:higher (every include between the two), an
# including file, or an included header.
NAMED='
Object:Room                           instances live in the run room: the instance code reads RunRoom (Room/Room_Run.h) while rooms make and destroy instances
Variable:Room                         instance and runner variables read the instances and values of the run room, as the instance code does
runner/Code/Code_Collect.cpp          the collector walks the objects, the instances of the run room and the global scope
runner/Code/Code_Compiled.h           the compiled-code interface serves only the game; its inline helpers read objects and variables
runner/Run/Run_Modules.cpp            start-up registers every family and hands modules each other services
runner/Run/Run_Resources.cpp          start-up loads every resource table and registers its families
Debug/Debug_Profiler.h                the profiler times sections at every level; its header includes no runner header
'
awk -v levels="$LEVELS" -v named="$NAMED" '
BEGIN {
    n = split(levels, rows, "\n"); lv = 0
    for (i = 1; i <= n; i++) {
        if (rows[i] == "") continue
        lv++; m = split(rows[i], mods, " ")
        for (j = 1; j <= m; j++) level[mods[j]] = lv
    }
    print "Named places:"
    k = split(named, lines, "\n")
    for (i = 1; i <= k; i++) {
        if (lines[i] == "") continue
        name = lines[i]; sub(/ .*/, "", name)
        why = lines[i]; sub(/^[^ ]+ +/, "", why)
        ok[name] = 1; printf "  %-38s %s\n", name, why
    }
    while (("git ls-files runner" | getline path) > 0) known[path] = 1
    close("git ls-files runner")
}
FNR == 1 { split(FILENAME, parts, "/"); from = parts[2] }
/^#include "/ {
    inc = $2; gsub(/"/, "", inc)
    if (!(("runner/" inc) in known)) next
    split(inc, ip, "/"); to = ip[1]
    if (!(from in level) || !(to in level) || level[to] <= level[from]) next
    pair = from ":" to
    isnamed = (pair in ok) || (FILENAME in ok) || (inc in ok)
    printf "%s includes %s%s\n", FILENAME, inc, (isnamed ? "  (named)" : "")
    count[pair]++
    if (!isnamed) bad++
}
END {
    for (p in count) printf "  %-24s %d\n", p, count[p] | "sort"
    close("sort")
    printf "%d crossing(s) outside the named places\n", bad + 0
    exit bad > 0
}' $FILE_LIST
