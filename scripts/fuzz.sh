#!/usr/bin/env bash
# Runs every fuzz target built by `scripts/build.sh fuzz` for a bounded time,
# all at once, each from its seeds in fuzz/seeds/<target>/. A target that
# finds a crash, a leak, undefined behaviour or a broken property fails; the
# input that did it is kept in build-fuzz/fuzz-findings/.
#   SAGWERK_FUZZ_SECONDS  seconds per target (default 20)
# Ends with the line "fuzz: N passed, M failed".
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$root/build-fuzz/fuzz
findings=$root/build-fuzz/fuzz-findings
seconds=${SAGWERK_FUZZ_SECONDS:-20}
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

names=()
pids=()
for seeds in "$root"/fuzz/seeds/*/; do
    name=$(basename "$seeds")
    if [[ ! -x $bin/$name ]]; then
        echo "$name: not built" >"$work/$name.log"
        names+=("$name")
        pids+=("")
        continue
    fi
    # New inputs go to the scratch corpus (first folder); the seeds stay as they are.
    mkdir -p "$work/$name"
    "$bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$findings/$name-" -print_final_stats=1 \
        "$work/$name" "$seeds" >"$work/$name.log" 2>&1 &
    names+=("$name")
    pids+=("$!")
done

passed=0
failed=0
for i in "${!names[@]}"; do
    name=${names[i]}
    status=1
    [[ -n ${pids[i]} ]] && { wait "${pids[i]}"; status=$?; }
    runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$work/$name.log" | grep -Eo '[0-9]+$' || true)
    if ((status == 0)); then
        passed=$((passed + 1))
        echo "$name: passed (${runs:-?} inputs in ${seconds} s)"
    else
        failed=$((failed + 1))
        echo "$name: FAILED (exit status $status)"
        tail -n 60 "$work/$name.log" | sed "s/^/  $name: /"
    fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
