#!/usr/bin/env bash
# Runs one stage of a make target and prints how long it took, also when it
# fails: stage.sh <name> <command>...
set -uo pipefail
name=$1
shift
start=$(date +%s)
"$@"
status=$?
echo "== $name: $(( $(date +%s) - start )) s$([ $status -eq 0 ] || echo " (failed, exit $status)")"
exit $status
