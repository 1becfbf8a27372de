#!/usr/bin/env bash
# Runs the key-press benchmark in the headless desktop, with a throw-away HOME
# so the user's settings stay untouched.
#   bench/keys-bench.sh [BUILD_DIR] [benchmark options...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
shift || true
program=$build/bench/KeyPressBench
[[ -x $program ]] || {
    echo "keys-bench: $program is missing; configure with -DSAGWERK_BENCH=ON and build" >&2
    exit 1
}

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_STATE_HOME=$home/.local/state \
    "$root/scripts/headless-desktop.sh" run "$program" "$@"
