#!/usr/bin/env bash
# Runs the unit tests in one process, in the shuffled order of SEED:
#   unit-shuffled.sh SEED [BUILD_DIR]      (build/ by default)
# Ends with "shuffled: N passed, M failed" from GoogleTest's summary, which
# scripts/test.sh counts; a run that never reaches the summary prints none.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seed=${1:?usage: unit-shuffled.sh SEED [BUILD_DIR]}
dir=${2:-$root/build}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

(cd "$dir/Tests" && ./unit_tests --gtest_shuffle --gtest_random_seed="$seed") 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if grep -qE '^\[==========\] [0-9]+ tests? from .* ran\.' "$log"; then
    good=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\.$/\1/p' "$log" | tail -n 1)
    bad=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:$/\1/p' "$log" | tail -n 1)
    echo "shuffled: ${good:-0} passed, ${bad:-0} failed"
fi
exit "$status"
