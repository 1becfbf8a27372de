#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the unit tests,
#   2. the integration tests inside a private headless desktop,
#   3. the unit tests again, built with AddressSanitizer and UBSan, and the
#      program so built while its display goes away during a recording,
#   4. the fuzz targets, each for a bounded time (clang, libFuzzer).
# Exits non-zero when any step fails.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)
logs=$root/build/test-logs

stage_names=()
stage_results=()
passed=0
failed=0

elapsed() {
    local start=$1
    echo "$(((${EPOCHREALTIME/./} - start) / 1000)) ms"
}

# run_ctest NAME LOG CMD...: runs a ctest command, keeps its output in LOG and
# adds its counts to the totals. A run without a summary line (it could not
# start) counts as one failure.
run_ctest() {
    local name=$1 log=$2 status=0 start=${EPOCHREALTIME/./}
    shift 2
    echo
    echo "=== $name"
    "$@" 2>&1 | tee "$log" || status=$?
    local summary
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [[ -n $summary ]]; then
        local bad total
        bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
        total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    else
        summary="no test summary (exit status $status)"
        failed=$((failed + 1))
    fi
    ((status == 0)) || [[ $summary != *" 0 tests failed"* ]] || failed=$((failed + 1))
    stage_names+=("$name")
    stage_results+=("$summary ($(elapsed "$start"))")
}

# run_counted NAME LOG CMD...: runs a command that ends with a line
# "<word>: N passed, M failed" and adds those counts to the totals; without
# that line it counts as one failure.
run_counted() {
    local name=$1 log=$2 status=0 start=${EPOCHREALTIME/./}
    shift 2
    echo
    echo "=== $name"
    "$@" 2>&1 | tee "$log" || status=$?
    local summary
    summary=$(grep -E '^[a-z]+: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1 || true)
    if [[ -n $summary ]]; then
        local good bad
        good=$(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$summary")
        bad=$(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$summary")
        passed=$((passed + good))
        failed=$((failed + bad))
        ((status == 0)) || ((bad > 0)) || failed=$((failed + 1))
    else
        summary="no summary (exit status $status)"
        failed=$((failed + 1))
    fi
    stage_names+=("$name")
    stage_results+=("$summary ($(elapsed "$start"))")
}

start=${EPOCHREALTIME/./}
"$root/scripts/install-deps.sh"
echo "install-deps: $(elapsed "$start")"

start=${EPOCHREALTIME/./}
"$root/scripts/build.sh" release
echo "build: $(elapsed "$start")"
mkdir -p "$logs"

run_ctest "unit tests" "$logs/unit.log" \
    ctest --test-dir "$root/build" -L unit --output-on-failure --no-tests=error --timeout 300 -j"$jobs"

# Once more in one process and in a shuffled order, so that a test that
# leaves something behind for the next one shows; the seed repeats the order.
seed=${SAGWERK_TEST_SEED:-$((RANDOM % 99999 + 1))}
echo "unit test order: seed $seed (again with SAGWERK_TEST_SEED=$seed)"
run_counted "unit tests (one process, shuffled, seed $seed)" "$logs/unit-shuffled.log" \
    "$root/scripts/unit-shuffled.sh" "$seed"

# One desktop for the whole run; the tests share its X server and buses, so
# they run one at a time.
run_ctest "integration tests (headless desktop)" "$logs/integration.log" \
    "$root/scripts/headless-desktop.sh" run \
    ctest --test-dir "$root/build" -L integration --output-on-failure --no-tests=error --timeout 300 -j1

start=${EPOCHREALTIME/./}
"$root/scripts/build.sh" asan
echo "build (sanitizers): $(elapsed "$start")"

# Leak checking stays on: Qt offscreen leaves nothing that LeakSanitizer reports.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
run_ctest "unit tests (AddressSanitizer, UndefinedBehaviorSanitizer)" "$logs/unit-asan.log" \
    ctest --test-dir "$root/build-asan" -L unit --output-on-failure --no-tests=error --timeout 600 -j"$jobs"

# The program itself under the sanitizers while its display goes away
# during a recording: every exit path ends without using what is gone.
run_counted "display lost during a recording (AddressSanitizer, UndefinedBehaviorSanitizer)" \
    "$logs/display-loss-asan.log" "$root/scripts/display-loss-asan.sh"

start=${EPOCHREALTIME/./}
"$root/scripts/build.sh" fuzz
echo "build (fuzz targets): $(elapsed "$start")"

run_counted "fuzzing (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)" "$logs/fuzz.log" \
    "$root/scripts/fuzz.sh"

echo
echo "=== summary"
for i in "${!stage_names[@]}"; do
    echo "${stage_names[i]}: ${stage_results[i]}"
done
echo "tests: $passed passed, $failed failed"
((failed == 0))
