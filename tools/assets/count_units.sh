#!/bin/sh
# count_units.sh <program> <manifest>: prints how many of the manifest's code
# units the program defines (the code table refers to the others weakly, and
# the runner runs them as no code).
n=$(nm "$1" | grep -c ' T ksl_')
units=$(awk '$1 == "codeunits" { print $2 }' "$2")
echo "code units: $n of $units"
