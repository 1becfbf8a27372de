#!/usr/bin/env bash
# The display lost during a dictation, with the program built with
# AddressSanitizer and UndefinedBehaviorSanitizer: builds sag-werk and
# sag-werk-app into build-asan/ and runs the integration test that ends the
# X server (and cuts the program's connection) under a recording, in a
# private headless desktop. The test fails on any sanitizer report in the
# program's output. Needs build/Tests/integration_tests (scripts/build.sh).
# Ends with the line "sanitized: N passed, M failed".
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh" asan sag-werk-app sag-werk

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export SAGWERK_SANITIZED_PROGRAM="$root/build-asan/bin/sag-werk"
status=0
"$root/scripts/headless-desktop.sh" run "$root/build/Tests/integration_tests" \
    --gtest_filter='DictationEndToEndTest.TheDisplayGoingAwayDuringARecordingKeepsWhatWasRecorded' || status=$?
if ((status == 0)); then
    echo "sanitized: 1 passed, 0 failed"
else
    echo "sanitized: 0 passed, 1 failed"
fi
exit "$status"
