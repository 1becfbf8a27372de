#!/usr/bin/env bash
# Times the whole program in the headless desktop the integration tests use:
# key release to text in the target window (against doing the same by hand
# with curl and Ctrl+V), key press to the first recorded block, and the idle
# CPU time and memory of sag-werk. Builds into build/ with the benchmarks on.
#   bench/e2e-bench.sh [benchmark options...]
# The figures are printed at the end; the raw results stay in
# build/bench/dictation-bench.json.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build

SAGWERK_CMAKE_ARGS="${SAGWERK_CMAKE_ARGS:-} -DSAGWERK_BENCH=ON" "$root/scripts/build.sh" >&2
program=$build/bench/DictationBench
[[ -x $program ]] || {
    echo "e2e-bench: $program was not built" >&2
    exit 1
}

results=$build/bench/dictation-bench.json
"$root/scripts/headless-desktop.sh" run "$program" --benchmark_out="$results" --benchmark_out_format=json "$@"

python3 - "$results" <<'PY'
import json, sys

runs = json.load(open(sys.argv[1]))["benchmarks"]

def aggregate(name, kind):
    for run in runs:
        if run.get("run_name", "").split("/")[0] == name and run.get("aggregate_name") == kind:
            return run
    return None

def ms(name):
    run = aggregate(name, "median")
    return None if run is None or run.get("error_occurred") else run["real_time"]

print()
print("sag-werk end to end")
release, by_hand, press = ms("ReleaseToText"), ms("ByHand"), ms("PressToFirstBlock")
if release is not None:
    print("  key release -> text in the target (median, 5 s recording): %7.1f ms" % release)
if by_hand is not None:
    print("  by hand: curl upload + Ctrl+V (median):                    %7.1f ms" % by_hand)
if release is not None and by_hand:
    print("  ratio program / by hand:                                   %7.2f" % (release / by_hand))
if press is not None:
    print("  key press -> first captured block written (median):        %7.1f ms" % press)
idle = next((r for r in runs if r["name"].split("/")[0] == "Idle" and not r.get("error_occurred")), None)
if idle:
    print("  idle over %.0f s: CPU %.1f ms (%.3f %%), resident memory %.1f MiB"
          % (idle["real_time"], idle["cpu_ms"], idle["cpu_percent"], idle["rss_MiB"]))
PY
