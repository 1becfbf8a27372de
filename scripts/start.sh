#!/usr/bin/env bash
# Installs what is missing, builds, and starts sag-werk detached from the
# terminal: it lives in the system tray. Its output goes to a log file.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release

if [[ -z ${DISPLAY:-} ]]; then
    echo "start: no X11 display (DISPLAY is not set); sag-werk needs an X11 session" >&2
    exit 1
fi

log_dir=${XDG_STATE_HOME:-$HOME/.local/state}/sag-werk
mkdir -p "$log_dir"
log=$log_dir/sag-werk.log
echo "--- $(date -Is) started by scripts/start.sh" >>"$log"

# Its own session: closing the terminal does not end it. Global keys, paste
# and focus inspection need X11, also under XWayland.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb} setsid "$root/build/bin/sag-werk" </dev/null >>"$log" 2>&1 &
pid=$!

# A second start hands over to the running instance and ends at once with
# status 0; anything else that ends this soon has failed.
for _ in $(seq 20); do
    if ! kill -0 "$pid" 2>/dev/null; then
        status=0
        wait "$pid" || status=$?
        if ((status == 0)); then
            echo "sag-werk was already running; its window was opened."
            exit 0
        fi
        echo "start: sag-werk ended with status $status; the end of $log:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
    sleep 0.05
done
echo "sag-werk is running (PID $pid); it lives in the system tray."
echo "log: $log"
