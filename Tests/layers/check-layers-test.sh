#!/usr/bin/env bash
# The layer check on a small tree with known faults: it must name each upward
# include and only those (comments, neighbours' and libraries' headers pass)
# and fail the run.
#   Tests/layers/check-layers-test.sh scripts/check-layers.sh
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
output=$("$1" "$here/Sources" 2>&1)
status=$?
if ((status != 1)); then
    echo "check-layers-test: exit status $status, expected 1; it said:"
    echo "$output"
    exit 1
fi
diff -u "$here/expected.txt" <(echo "$output") && echo "check-layers-test: the check names every upward include"
