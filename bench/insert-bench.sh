#!/usr/bin/env bash
# Focus test and paste into a real Qt program, in a private headless desktop.
#   bench/insert-bench.sh [BUILD_DIR] [BENCHMARK_ARGS...]
# BUILD_DIR defaults to build-bench/ (configured here as Release with the
# benchmarks on). Prints the median, mean and spread over five repetitions.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-bench}
shift $(($# > 0 ? 1 : 0))

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAGWERK_BENCH=ON >/dev/null
fi
ninja -C "$build" InsertBench focus_target >/dev/null

SAGWERK_FOCUS_TARGET=$build/Tests/focus_target \
    exec "$root/scripts/headless-desktop.sh" run "$build/bench/InsertBench" "$@"
