#!/usr/bin/env bash
# Takes the README's picture of the whole window: the program under a virtual display with a
# private home, two of the package's simulated devices added (chosen in its add-device form),
# two takes recorded and a third recording, timecode A from the computer clock.
#   scripts/screenshot-window.sh [build directory] [output png]
# Needs xvfb-run, xdotool and ImageMagick's import. The clicks are at the positions the window's
# layout has at 1600 x 900.
set -euo pipefail
build=${1:-build}
out=${2:-docs/images/main-window.png}
program=$(cd "$build" && pwd)/app/VeskCapture
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

root=$(mktemp -d "${TMPDIR:-/tmp}/vesk-shot.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config/VeskDev" "$root/data" "$root/runtime" "$root/shoot"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime"
cat > "$root/config/VeskDev/VeskCapture.conf" <<CONF
[General]
crashreporting=false
DataDir=$root/shoot
TimecodeAEnable=true
TimecodeAudioSource=PC Clock
takeName=walk_cycle
CONF

xvfb-run -a -s "-screen 0 1600x900x24" bash -c '
    "$0" -geometry 1600x900+0+0 > "$2/program.log" 2>&1 &
    pid=$!
    sleep 4
    click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.5}"; }
    # The device list'"'"'s add button, twice; the package asks for the kind: a simulated device
    # (the last entry).
    for device in 1 2; do
        click 1522 832 1.5
        form=$(xdotool search --onlyvisible --name "^Add Device" | tail -1)
        if [ -n "$form" ]; then xdotool windowfocus "$form"; fi
        sleep 0.3
        xdotool key End
        xdotool key Return
        sleep 1
    done
    # A description for the takes.
    click 346 560
    xdotool type --delay 20 "walk, neutral, arms down"
    for take in 1 2; do
        xdotool key ctrl+space; sleep 1.5
        xdotool key ctrl+space; sleep 1
    done
    xdotool key ctrl+space; sleep 2.5
    import -window root "$1"
    kill $pid; wait $pid || true
' "$program" "$out" "$root"
echo "wrote $out"
