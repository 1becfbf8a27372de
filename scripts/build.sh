#!/usr/bin/env bash
# Configures and builds the program and its tests.
#   scripts/build.sh           RelWithDebInfo into build/: the program and all tests
#   scripts/build.sh asan      Debug with AddressSanitizer and UBSan into build-asan/:
#                              the unit tests (what the sanitizer run needs)
#   scripts/build.sh fuzz      the fuzz targets (clang, libFuzzer) into build-fuzz/fuzz/
#   scripts/build.sh VARIANT TARGET...   only those targets (`all` for everything)
# SAGWERK_BUILD=asan does the same as the argument. Extra CMake options can be
# passed in SAGWERK_CMAKE_ARGS, the number of compile jobs in SAGWERK_JOBS
# (default: one per core). An existing build folder is reused.
# With ccache as the compiler launcher, CMake adds the sloppiness ccache needs
# for the precompiled headers.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
variant=${1:-${SAGWERK_BUILD:-release}}
shift || true
targets=()

case $variant in
release | normal | "")
    dir="$root/build"
    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAGWERK_SANITIZE=OFF)
    ;;
asan | sanitize)
    dir="$root/build-asan"
    opts=(-DCMAKE_BUILD_TYPE=Debug -DSAGWERK_SANITIZE=ON)
    targets=(--target unit_tests)
    ;;
fuzz)
    dir="$root/build-fuzz"
    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DSAGWERK_FUZZ=ON -DSAGWERK_TESTS=OFF)
    targets=(--target fuzzers)
    ;;
*)
    echo "usage: $0 [release|asan|fuzz]" >&2
    exit 2
    ;;
esac

(($# == 0)) || targets=(--target "$@")
read -r -a extra <<<"${SAGWERK_CMAKE_ARGS:-}"

# The speech server is built once per pinned version and cached in .cache/.
whisper_server=$("$root/scripts/build-whisper-server.sh")
opts+=("-DSAGWERK_WHISPER_SERVER=$whisper_server")

# A folder configured with another generator cannot be reused by Ninja.
if [[ -f $dir/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
fi

# Configure only the first time or when options change; Ninja re-runs CMake
# itself when a CMakeLists.txt changed.
stamp="$dir/.sagwerk-configure-args"
want="${opts[*]} ${extra[*]}"
if [[ ! -f $dir/build.ninja || ! -f $stamp || $(<"$stamp") != "$want" ]]; then
    cmake -S "$root" -B "$dir" -G Ninja "${opts[@]}" "${extra[@]}"
    printf '%s' "$want" >"$stamp"
fi

cmake --build "$dir" --parallel "${SAGWERK_JOBS:-$(nproc)}" "${targets[@]}"
echo "build: $dir"
