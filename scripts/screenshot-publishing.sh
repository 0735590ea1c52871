#!/usr/bin/env bash
# Takes the README's pictures of the publishing dialogs from the program itself, driven as an
# operator would under a virtual display with a private home: a capture trigger whose database
# folder holds the capture files and a simulated device added through the add-device forms,
# audio takes recorded from a private PulseAudio input fed with a tone (the script console makes
# the audio recording follow Record), three takes, the second marked as a select; then
# Publish > Collect Files (the list, the copy, the end), Copy Selects, Shotgrid and FTrack
# against the tests' loopback stand-ins on 127.0.0.1 (scripts/publishing-peers.py).
#   scripts/screenshot-publishing.sh [build directory] [output folder]
# Needs xvfb-run, xdotool, ImageMagick's import and pulseaudio. The clicks are at the positions
# the window's layout has at 1600 x 900. What the program and the sites said is printed at the end.
set -euo pipefail
build=${1:-build}
outdir=$(cd "${2:-docs/images}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
program=$(cd "$build" && pwd)/app/VeskCapture

root=$(mktemp -d "${TMPDIR:-/tmp}/vesk-publishing.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -f "$root/runtime/pulse/pid" ]; then kill "$(cat "$root/runtime/pulse/pid")" 2>/dev/null || true; fi
    rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/home" "$root/config/VeskDev" "$root/data" "$root/runtime" "$root/shoot" "$root/clips" \
         "$root/mocap/Session 1"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime"
# No session bus: the publishing keys stay in this session, never in a desktop keyring.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/runtime/no-session-bus"
unset PULSE_SERVER

pulseaudio -D -n --exit-idle-time=-1 --disallow-exit --use-pid-file=yes --log-target=file:"$root/runtime/pulse.log" \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-null-sink sink_name=nullout rate=48000 sink_properties=device.description=NullOut" \
    --load="module-pipe-source source_name=ltcin file=$root/runtime/tone.fifo format=s16le rate=48000 channels=2 source_properties=device.description=LtcIn"

/usr/bin/python3 "$here/scripts/publishing-peers.py" "$root/peers.env" "$root/clips" 600 > "$root/peers.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$root/peers.env" ] && break; sleep 0.1; done
# shellcheck disable=SC1091
. "$root/peers.env"

# What the capture system wrote for the three takes.
for take in 1 2 3; do
    head -c $((${MOCAP_BYTES:-250000000} + take * 9000000)) /dev/urandom > "$root/mocap/Session 1/walk_cycle_00$take.c3d"
done

cat > "$root/config/VeskDev/VeskCapture.conf" <<CONF
[General]
crashreporting=false
DataDir=$root/shoot
TimecodeAEnable=true
TimecodeAudioSource=PC Clock
takeName=walk_cycle
AudioDeviceName=LtcIn
AudioChannels=2
AudioSampleRate=48000
AudioSampleSize=16
ActionScriptEditor=true
ShotgunUrl=$SHOTGRID_URL
ShotgunScript=$SHOTGRID_SCRIPT
ShotgunKey=$SHOTGRID_KEY
FTrackUrl=$FTRACK_URL
FTrackUser=$FTRACK_USER
FTrackApiKey=$FTRACK_KEY
CONF

# A tone for the audio input, in real time (started once the program captures).
cat > "$root/tone.py" <<'PY'
import math, struct, sys, time
frames, amplitude, n = 960, int(32767 * 0.25), 0
with open(sys.argv[1], "wb", buffering=0) as fifo:
    start = time.monotonic()
    while time.monotonic() - start < float(sys.argv[2]):
        fifo.write(b"".join(struct.pack("<hh", v, v) for v in (
            int(amplitude * math.sin(2 * math.pi * 440 * (n + i) / 48000)) for i in range(frames))))
        n += frames
        time.sleep(max(0.0, start + n / 48000 - time.monotonic()))
PY

xvfb-run -a -s "-screen 0 1600x900x24" bash -c '
    program=$0 out=$1 root=$2
    "$program" -geometry 1600x900+0+0 > "$root/program.log" 2>&1 &
    pid=$!
    sleep 5
    click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.5}"; }
    field() { xdotool mousemove "$1" "$2" click --repeat 3 1; sleep 0.2; xdotool key ctrl+a; xdotool type --delay 5 "$3"; }
    window() { xdotool search --onlyvisible --name "$1" | tail -1; }
    shoot() { sleep "${3:-0.8}"; w=$(window "$1"); if [ -n "$w" ]; then import -window "$w" "$out/$2"; echo "took $2"; else echo "no window $1 for $2"; fi; }
    wait_for() { for _ in $(seq "${2:-100}"); do [ -n "$(window "$1")" ] && return 0; sleep 0.2; done; echo "no $1"; }
    # The script console: audio recording follows Record and Stop.
    click 330 770
    xdotool type --delay 5 "import vesk; from vesk._hooks import cmd"; xdotool key Return
    xdotool type --delay 5 "vesk._plain = getattr(vesk, \"_plain\", vesk.command)"; xdotool key Return
    xdotool type --delay 5 "vesk.command = lambda n, a: (vesk._plain(n, a), n == \"record\" and cmd().startAudioRecording(\"audio\", a), n == \"stop\" and cmd().stopAudioRecording())"
    xdotool key Return
    click 19 860 1
    # A capture trigger: its database folder, sent to this computer, not listening.
    click 1522 442 1.5
    xdotool windowfocus "$(window "^Add Device")"; sleep 0.3; xdotool key Home Return; sleep 1.5
    field 844 276 "Mocap"; field 844 304 "127.0.0.1"; click 670 356 0.2; field 844 380 "0"
    field 844 408 "$root/mocap"
    click 881 589 1.5
    # A simulated device (the last kind).
    click 1522 442 1.5
    xdotool windowfocus "$(window "^Add Device")"; sleep 0.3; xdotool key End Return; sleep 1.5
    # The console closed: the take list gets the room.
    if [ -z "${KEEP_CONSOLE:-}" ]; then click 1592 500 1; fi
    /usr/bin/python3 "$root/tone.py" "$root/runtime/tone.fifo" 60 &
    tone=$!
    if [ -z "${KEEP_CONSOLE:-}" ]; then click 346 571; else click 380 308; fi
    xdotool type --delay 10 "walk, neutral, arms down"
    for take in 1 2 3; do
        xdotool key ctrl+space; sleep 2.5
        xdotool key ctrl+space; sleep 1.5
    done
    kill $tone
    import -window root "$root/takes.png"
    # The second take is a select: its Select cell.
    click 1415 190 0.8; xdotool key Down Return; sleep 0.8
    import -window root "$root/select.png"
    # Publish > Collect Files: the list, the copy, the end.
    click 120 8 0.8; click 150 29
    wait_for "^Collect Files$"
    shoot "^Collect Files$" collect-files.png
    xdotool windowfocus "$(window "^Collect Files$")"; sleep 0.3; xdotool key Return
    shoot "^Collect Files$" collect-files-progress.png 1.2
    sleep 10
    shoot "^Collect Files$" collect-files-done.png
    xdotool windowfocus "$(window "^Collect Files$")"; sleep 0.3; xdotool key Return; sleep 0.8
    # Publish > Copy Selects.
    click 120 8 0.8; click 150 117 2
    import -window root "$root/copy-selects-asked.png"
    wait_for "^Copy Selects$"
    shoot "^Copy Selects$" copy-selects.png
    xdotool windowfocus "$(window "^Copy Selects$")"; sleep 0.3; xdotool key Return; sleep 8
    shoot "^Copy Selects$" copy-selects-done.png
    xdotool windowfocus "$(window "^Copy Selects$")"; sleep 0.3; xdotool key Return; sleep 0.8
    # Publish > Shotgrid, then FTrack.
    for site in Shotgrid:73:shotgrid FTrack:95:ftrack; do
        name=${site%%:*}; rest=${site#*:}; y=${rest%%:*}; file=${rest#*:}
        click 120 8 0.8; click 150 "$y" 2
        title=$(xdotool search --onlyvisible --name "." getwindowname %@ 2>/dev/null | grep -i "$name\|publish" | grep -v VeskCapture | head -1 || true)
        echo "the $name form: ${title:-none}"
        if [ -n "$title" ]; then
            shoot "^$title\$" "$file-publish.png"
            xdotool windowfocus "$(window "^$title\$")"; sleep 0.3; xdotool key Return; sleep 4
            shoot "^$title\$" "$file-publish-done.png"
            xdotool windowfocus "$(window "^$title\$")"; sleep 0.3; xdotool key Return; sleep 0.8
        fi
    done
    import -window root "$root/end.png"
    kill $pid; wait $pid || true
' "$program" "$outdir" "$root"

echo "--- the program's console (publishing lines)"
grep -i "collect\|copy selects\|shotgrid\|ftrack\|hash list\|error" "$root/program.log" | grep -v "^vesk\." | head -40 || true
echo "--- copied"
(cd "$root/shoot" && find media selects -type f 2>/dev/null | sort | head -40) || true
kill "${pids[0]}" 2>/dev/null || true
sleep 0.5
echo "--- the sites"
cat "$root/peers.log"
if [ -n "${KEEP_SHOTS:-}" ]; then cp "$root"/takes.png "$root"/select.png "$root"/end.png "$root"/copy-selects-asked.png "$KEEP_SHOTS"/;
    find "$root/data" "$root/shoot" -maxdepth 3 -name "*.log" -exec cp {} "$KEEP_SHOTS"/ \; 2>/dev/null || true; fi
