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
        run_name = run.get("run_name", "")
        if (run_name == name or run_name.startswith(name + "/")) and run.get("aggregate_name") == kind:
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
    print("  ratio program / by hand:                                   %7.2f      (goal <= 1.5)" % (release / by_hand))
desktop = aggregate("ReleaseToTextOnADesktop", "median")
if desktop and not desktop.get("error_occurred"):
    print("  the same beside a user's desktop (400 entries, full stats), fresh programs (median):")
    print("    bare machine:                                            %7.1f ms" % desktop["bare_ms"])
    print("    user's desktop:                                          %7.1f ms" % desktop["desktop_ms"])
    print("    difference:                                              %7.1f ms   (goal <= 5 ms)" % desktop["extra_ms"])
    if by_hand:
        print("    user's desktop / by hand:                                %7.2f      (goal <= 1.5)"
              % (desktop["desktop_ms"] / by_hand))
if press is not None:
    print("  key press -> first captured block written (median):        %7.1f ms   (goal <= 60 ms)" % press)
second = ms("SecondStart")
if second is not None:
    print("  second start -> main window mapped (median, 20 entries):   %7.1f ms   (goal <= 60 ms)" % second)
first_rss = aggregate("SecondStart", "median")
if first_rss and "idle_rss_MiB" in first_rss:
    print("  resident memory of the running one before it:              %7.1f MiB (goal <= 60 MiB)"
          % first_rss["idle_rss_MiB"])

def recording(wave):
    run = aggregate("Recording/wave:%d" % wave, "median")
    return None if run is None or run.get("error_occurred") else run.get("cpu_percent")

shown, hidden = recording(1), recording(0)
if shown is not None:
    print("  CPU during a recording, Wave shown (median of 10 s):       %7.2f %%   (goal <= 2 %%)" % shown)
if hidden is not None:
    print("  CPU during a recording, Wave hidden (median of 10 s):      %7.2f %%" % hidden)
def quiet(name):
    return next((r for r in runs if r["name"].split("/")[0] == name and not r.get("error_occurred")), None)

idle = quiet("Idle")
if idle:
    print("  idle over %.0f s: CPU %.1f ms (%.3f %%, goal <= 0.1 %%), %.2f wake-ups/s (goal 0), resident memory %.1f MiB"
          % (idle["real_time"], idle["cpu_ms"], idle["cpu_percent"], idle.get("wakeups_per_s", -1), idle["rss_MiB"]))
    print("    wake-ups in the minute before it, Qt's caches tidying up after the last painting: %.0f"
          % idle.get("settling_wakeups", -1))
shown = quiet("HistoryShown")
if shown:
    print("  history page shown over %.0f s: CPU %.1f ms (%.3f %%, goal <= 0.02 %%), %.2f wake-ups/s (goal <= 1)"
          % (shown["real_time"], shown["cpu_ms"], shown["cpu_percent"], shown["wakeups_per_s"]))
PY
