#!/usr/bin/env bash
# A private headless desktop for the integration tests: Xvfb, a session bus,
# the accessibility bus and registry, openbox, an XEmbed tray and PulseAudio
# with a null sink and a fake microphone fed through a FIFO.
#
#   headless-desktop.sh start DIR     start everything; DIR/env is a sourceable
#                                     environment, DIR/pids the processes
#   headless-desktop.sh stop DIR      stop them, newest first
#   headless-desktop.sh run CMD...    start in a temporary folder, run CMD in
#                                     that environment, always stop; exits with
#                                     CMD's status
#
# Each service is started in its own session (setsid), so stopping its process
# group also ends whatever it spawned (the accessibility bus's dbus-daemon).
set -euo pipefail

die() {
    echo "headless-desktop: $*" >&2
    exit 1
}

# poll PID NAME CMD...: runs CMD every 20 ms until it succeeds. Fails the
# start when service NAME (PID) dies first or is not ready within 10 s.
poll() {
    local pid=$1 name=$2
    shift 2
    local deadline=$((${EPOCHREALTIME/./} + 10000000))
    while ! "$@" >/dev/null 2>&1; do
        if ! alive "$pid" || ((${EPOCHREALTIME/./} > deadline)); then
            show_logs
            die "$name did not start"
        fi
        sleep 0.02
    done
}

# A process counts as running until it is gone or a zombie.
alive() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [[ ${stat%% *} != Z ]]
}

# Sets `members` to the running processes (zombies left out) of a process
# group. Reads /proc directly: forking ps in a loop is slow here.
members=()
scan_group() {
    members=()
    local f line
    local -a fields
    for f in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$f" || continue
        # After the command name: state, parent, process group, ...
        # shellcheck disable=SC2206
        fields=(${line##*) })
        if [[ ${fields[2]} == "$1" && ${fields[0]} != Z ]]; then
            f=${f#/proc/}
            members+=("${f%/stat}")
        fi
    done
}

group_alive() {
    scan_group "$1"
    ((${#members[@]} > 0))
}

# settle N TEST PID...: waits up to N*20 ms while TEST holds for any PID.
settle() {
    local tries=$1 test=$2 p busy
    shift 2
    while ((tries-- > 0)); do
        busy=
        for p in "$@"; do
            if "$test" "$p"; then
                busy=1
                break
            fi
        done
        [[ -n $busy ]] || return 0
        sleep 0.02
    done
    return 1
}

# Also true for a zombie not yet reaped by its parent.
exists() {
    [[ -e /proc/$1 ]]
}

# Exits 0 once a client owns the XEmbed tray selection of screen 0.
tray_owned='
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)
'

# Starts a service in its own session with its output in DIR/NAME.log and
# records its PID. File descriptors it needs are passed as redirections.
launch() {
    local name=$1
    shift
    setsid "$@" </dev/null >>"$dir/$name.log" 2>&1 &
    last_pid=$!
    echo "$last_pid $name" >>"$dir/pids"
}

show_logs() {
    local f
    for f in "$dir"/*.log; do
        [[ -s $f ]] || continue
        echo "--- $f" >&2
        tail -n 20 "$f" >&2
    done
}

start() {
    dir=$1
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    chmod 700 "$dir"
    : >"$dir/pids"
    rm -f "$dir/env" "$dir"/*.log

    local run=$dir/run home=$dir/home
    mkdir -p "$run/pulse" "$home"
    chmod 700 "$run" "$run/pulse"
    # Unix socket paths are limited to 107 bytes.
    ((${#run} < 80)) || die "folder path too long for sockets: $dir"

    # The services get a home of their own: nothing of the real user's is
    # read or written, and every desktop starts from the same state.
    local -a svc_env=(env -u WAYLAND_DISPLAY -u SESSION_MANAGER -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS
        -u AT_SPI_BUS_ADDRESS -u PULSE_SERVER HOME="$home" XDG_RUNTIME_DIR="$run"
        XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
        GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1)

    # Services that need nothing else start together; each is waited for
    # only where the next one needs it.

    # X server: -displayfd picks a free display and writes its number once ready.
    launch xvfb "${svc_env[@]}" Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display"
    local xvfb=$last_pid

    # Session bus with its own configuration: no service activation, so
    # nothing is spawned behind our back that could outlive the desktop.
    cat >"$dir/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    launch dbus "${svc_env[@]}" dbus-daemon --config-file="$dir/session.conf" --nofork --nopidfile \
        --print-address=3 3>"$dir/bus-address"
    local dbus=$last_pid

    # Sound server with a silent output and a microphone that delivers what
    # is written into the FIFO (16 kHz mono s16le).
    local fifo=$run/fakemic.fifo pulse=unix:$run/pulse/native
    cat >"$dir/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$run/pulse/native
load-module module-null-sink sink_name=nullsink norewinds=1 sink_properties=device.description=Null
load-module module-pipe-source source_name=fakemic file=$fifo format=s16le rate=16000 channels=1 source_properties=device.description=Testmikrofon
set-default-sink nullsink
set-default-source fakemic
PA
    launch pulseaudio "${svc_env[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --realtime=no --high-priority=no --log-target=stderr -F "$dir/pulse.pa"
    local pulseaudio=$last_pid

    poll "$xvfb" Xvfb grep -q '^[0-9]' "$dir/display"
    local display
    display=:$(head -n 1 "$dir/display")
    svc_env+=(DISPLAY="$display")

    # Window manager: stacking of always-on-top windows and focus need one.
    launch openbox "${svc_env[@]}" openbox --sm-disable
    local openbox=$last_pid
    # XEmbed tray host: QSystemTrayIcon hides its icon while there is none.
    launch trayer "${svc_env[@]}" trayer --edge top --align right --widthtype request --height 24 \
        --SetDockType true --SetPartialStrut true --transparent false
    local trayer=$last_pid

    poll "$dbus" "the session bus" grep -q '^unix:' "$dir/bus-address"
    local bus
    bus=$(head -n 1 "$dir/bus-address")
    svc_env+=(DBUS_SESSION_BUS_ADDRESS="$bus")

    # Accessibility bus, ready when it answers GetAddress.
    launch at-spi-bus "${svc_env[@]}" /usr/libexec/at-spi-bus-launcher --launch-immediately
    local a11y_call=("${svc_env[@]}" gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus)
    poll "$last_pid" "the accessibility bus" "${a11y_call[@]}" --method org.a11y.Bus.GetAddress
    local a11y
    a11y=$("${a11y_call[@]}" --method org.a11y.Bus.GetAddress)
    a11y=${a11y#*\'}
    a11y=${a11y%\'*}
    [[ $a11y == unix:* ]] || die "unexpected accessibility bus address: $a11y"
    # Toolkits that ask first (GTK) then expose themselves too.
    "${a11y_call[@]}" --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
    svc_env+=(AT_SPI_BUS_ADDRESS="$a11y")

    launch at-spi-registry "${svc_env[@]}" /usr/libexec/at-spi2-registryd
    # shellcheck disable=SC2016 # expanded by the inner shell
    poll "$last_pid" "the accessibility registry" bash -c '[[ $(gdbus call --address "$1" \
        --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.a11y.atspi.Registry) == "(true,)" ]]' _ "$a11y"

    # shellcheck disable=SC2016
    poll "$openbox" openbox bash -c 'DISPLAY=$1 xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' _ "$display"
    poll "$trayer" trayer env DISPLAY="$display" /usr/bin/python3 -c "$tray_owned"
    # shellcheck disable=SC2016
    poll "$pulseaudio" PulseAudio bash -c '[[ $(PULSE_SERVER=$1 pactl get-default-source) == fakemic && -p $2 ]]' \
        _ "$pulse" "$fifo"

    # No AT_SPI_BUS_ADDRESS for the tests: with it set, Qt 6.4 connects to the
    # accessibility bus but never registers with the registry. Clients find the
    # bus through org.a11y.Bus on the session bus instead.
    {
        printf 'export %s=%q\n' \
            DISPLAY "$display" \
            DBUS_SESSION_BUS_ADDRESS "$bus" \
            XDG_RUNTIME_DIR "$run" \
            PULSE_SERVER "$pulse" \
            SAGWERK_FAKEMIC_FIFO "$fifo" \
            SAGWERK_HEADLESS_DESKTOP "$dir" \
            QT_QPA_PLATFORM xcb \
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON 1
        echo 'unset WAYLAND_DISPLAY'
    } >"$dir/env.tmp"
    mv "$dir/env.tmp" "$dir/env"
}

stop() {
    dir=$1
    [[ -f $dir/pids ]] || return 0
    local -a lines
    mapfile -t lines <"$dir/pids"
    local i pid name
    for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
        read -r pid name <<<"${lines[i]}"
        [[ $pid =~ ^[0-9]+$ ]] || continue
        # The group is the service's own (setsid); an empty one is done.
        group_alive "$pid" || continue
        # What the service spawned goes first, so that the service itself
        # reaps it (else it lingers as a zombie); then the service; then
        # anything of its group still left.
        local -a kids=()
        local m
        for m in "${members[@]}"; do
            [[ $m == "$pid" ]] || kids+=("$m")
        done
        if ((${#kids[@]} > 0)); then
            kill -TERM "${kids[@]}" 2>/dev/null || true
            settle 50 exists "${kids[@]}" || true
        fi
        kill -TERM "$pid" 2>/dev/null || true
        settle 50 alive "$pid" || true
        if group_alive "$pid"; then
            kill -TERM -- "-$pid" 2>/dev/null || true
            settle 100 group_alive "$pid" || true
        fi
        if group_alive "$pid"; then
            echo "headless-desktop: $name ($pid) ignored SIGTERM, killing it" >&2
            kill -KILL -- "-$pid" 2>/dev/null || true
        fi
    done
    # Reap our own children when started by `run`.
    wait 2>/dev/null || true
    rm -f "$dir/pids" "$dir/env"
}

case ${1:-} in
start)
    (($# == 2)) || die "usage: $0 start DIR"
    [[ ! -s $2/pids ]] || die "$2/pids exists: a desktop may still run there (stop it first)"
    # A failed start leaves nothing running.
    target=$2
    trap 'if (($? != 0)); then stop "$target"; fi' EXIT
    start "$target"
    echo "headless-desktop: started in $dir (source $dir/env)"
    ;;
stop)
    (($# == 2)) || die "usage: $0 stop DIR"
    stop "$2"
    ;;
run)
    shift
    (($# > 0)) || die "usage: $0 run COMMAND [ARG...]"
    desk=$(mktemp -d /tmp/sagwerk-desktop.XXXXXX)
    # shellcheck disable=SC2064
    trap "stop '$desk'; if [[ -z \${SAGWERK_KEEP_DESKTOP:-} ]]; then rm -rf '$desk'; fi" EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    start "$desk"
    status=0
    (
        # shellcheck source=/dev/null
        source "$desk/env"
        exec "$@"
    ) || status=$?
    exit "$status"
    ;;
*)
    echo "usage: $0 start DIR | stop DIR | run COMMAND [ARG...]" >&2
    exit 2
    ;;
esac
