#!/usr/bin/env bash
# Runs one test program with a private home, private XDG directories and, on request,
# a private PulseAudio server with a null sink ("NullOut"), a pipe source ("LtcIn", 2 channels,
# fed through $VESK_LTC_FIFO) and an 8-channel pipe source positioned aux0...aux7 as stage
# interfaces are ("AuxIn8", fed through $VESK_AUX_FIFO). Both sources take s16le at 48 kHz.
# Everything is removed afterwards.
#
# With --qtest the program is a Qt Test program: its log is also kept in a file, and when it
# passed but skipped test functions, the wrapper says so and exits with 77, which ctest shows
# as skipped (SKIP_RETURN_CODE). A failure keeps its own status: a skip never hides it.
#   run-isolated.sh [--pulseaudio] [--qtest] -- program [args...]
set -u
pulse=0
qtest=0
while [ $# -gt 0 ]; do
    case "$1" in
        --pulseaudio) pulse=1; shift ;;
        --qtest) qtest=1; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done

root=$(mktemp -d "${TMPDIR:-/tmp}/vesk-test.XXXXXX")
chmod 700 "$root"
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime"
export QT_QPA_PLATFORM=offscreen
export VESK_TEST_ROOT="$root"
unset PULSE_SERVER
# No session bus: a test never reaches the desktop keyring (or anything else) of whoever runs it.
# A test that needs one starts its own (tests/settings/with-keyring.sh).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/runtime/no-session-bus"

pulse_pid=""
cleanup() {
    if [ -n "$pulse_pid" ]; then
        kill "$pulse_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$pulse_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pulse_pid" 2>/dev/null
    fi
    rm -rf "$root"
}
trap cleanup EXIT

if [ "$pulse" = 1 ]; then
    export VESK_LTC_FIFO="$XDG_RUNTIME_DIR/ltc.fifo"
    export VESK_AUX_FIFO="$XDG_RUNTIME_DIR/aux.fifo"
    pulseaudio -D -n --exit-idle-time=-1 --disallow-exit --use-pid-file=yes \
        --log-target=file:"$XDG_RUNTIME_DIR/pulse.log" \
        --load="module-native-protocol-unix auth-anonymous=1" \
        --load="module-null-sink sink_name=nullout rate=48000 sink_properties=device.description=NullOut" \
        --load="module-pipe-source source_name=ltcin file=$VESK_LTC_FIFO format=s16le rate=48000 channels=2 source_properties=device.description=LtcIn" \
        --load="module-pipe-source source_name=auxin8 file=$VESK_AUX_FIFO format=s16le rate=48000 channels=8 channel_map=aux0,aux1,aux2,aux3,aux4,aux5,aux6,aux7 source_properties=device.description=AuxIn8" \
        || { echo "run-isolated: could not start PulseAudio" >&2; cat "$XDG_RUNTIME_DIR/pulse.log" >&2; exit 1; }
    for _ in $(seq 50); do
        [ -f "$XDG_RUNTIME_DIR/pulse/pid" ] && break
        sleep 0.1
    done
    pulse_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null)
    for _ in $(seq 50); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
fi

if [ "$qtest" = 0 ]; then
    "$@"
    exit $?
fi

# Qt Test takes its options anywhere on the command line: a program started through another
# script (the keyring tests) still receives them.
qtest_log="$root/qtest.log"
"$@" -o "$qtest_log,txt" -o -,txt
status=$?
if [ "$status" = 0 ] && [ -f "$qtest_log" ]; then
    skipped=$(grep -c '^SKIP   :' "$qtest_log")
    if [ "$skipped" -gt 0 ]; then
        echo "run-isolated: $skipped test function(s) skipped; the rest passed"
        exit 77
    fi
fi
exit "$status"
