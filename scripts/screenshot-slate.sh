#!/usr/bin/env bash
# Takes the README's pictures of the slate: the program under a virtual display with a private
# home, Window > Slate on (stored), slate texts and font from the settings, timecode A from the
# computer clock; the slate idle, then recording a take (Control+Space in the main window) with
# the stage light on (the light-bulb button).
#   scripts/screenshot-slate.sh [build directory] [output folder]
# Needs xvfb-run, xdotool and ImageMagick's import (and xrandr for the second-screen picture).
# One screen: the slate is an ordinary window; then two screens, the slate full screen on one.
# The click is at the light-bulb button's position in the window's layout at 1600 x 900.
set -euo pipefail
build=${1:-build}
outdir=$(cd "${2:-docs/images}" && pwd)
program=$(cd "$build" && pwd)/app/VeskCapture

root=$(mktemp -d "${TMPDIR:-/tmp}/vesk-slate.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config/VeskDev" "$root/data" "$root/runtime" "$root/shoot"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime"
# The settings, with the Slate panel's screen given as $1 (empty: none).
write_settings() {
cat > "$root/config/VeskDev/VeskCapture.conf" <<CONF
[General]
SlateScreen=$1
crashreporting=false
DataDir=$root/shoot
TimecodeAEnable=true
TimecodeAudioSource=PC Clock
takeName=walk_cycle
ActionSlate=true
ActionDevices=true
SlateText1=Stage A - Day 3
SlateText2=Director: R. Vale   Camera: ref 1
SlateFont=DejaVu Sans
SlateFontStyle=Bold
CONF
}
write_settings ""

xvfb-run -a -s "-screen 0 1600x900x24" bash -c '
    "$0" -geometry 1600x900+0+0 > "$2/program.log" 2>&1 &
    pid=$!
    # Waited for (a loaded machine starts the program slowly), then given time to paint.
    for _ in $(seq 120); do
        slate=$(xdotool search --onlyvisible --name "^Slate$" | tail -1)
        [ -n "$slate" ] && break
        sleep 0.5
    done
    [ -n "$slate" ] || { echo "the slate did not appear" >&2; kill $pid; exit 1; }
    sleep 3
    main=$(xdotool search --onlyvisible --name "VeskCapture" | head -1)
    import -window "$slate" "$1/slate-idle.png"
    xdotool windowfocus "$main"; sleep 0.3
    xdotool key ctrl+space; sleep 0.5
    # The light-bulb button under the device list (at this layout'"'"'s 1600 x 900).
    xdotool mousemove 1221 832 click 1; sleep 1.5
    import -window "$slate" "$1/slate-recording.png"
    xdotool key ctrl+space; sleep 0.5
    kill $pid; wait $pid || true
' "$program" "$outdir" "$root"
cat "$root/program.log" | grep -i "slate\|error" || true
echo "wrote $outdir/slate-idle.png and $outdir/slate-recording.png"

# Two screens side by side (two RandR monitors on one wide X screen, which Qt reports as two
# screens; -noreset keeps them after xrandr exits): the main window on "LEFT", the Slate panel's
# screen "RIGHT", where the slate is shown full screen. The whole desktop, at half size.
if ! command -v xrandr >/dev/null; then
    echo "xrandr is not installed: no picture of the slate on a second screen"
    exit 0
fi
write_settings RIGHT
xvfb-run -a -s "-noreset -screen 0 3520x1080x24" bash -c '
    xrandr --setmonitor LEFT 1600/423x900/238+0+0 screen
    xrandr --setmonitor RIGHT 1920/508x1080/286+1600+0 none
    "$0" -geometry 1600x900+0+0 > "$2/program2.log" 2>&1 &
    pid=$!
    for _ in $(seq 120); do
        [ -n "$(xdotool search --onlyvisible --name "^Slate$")" ] && break
        sleep 0.5
    done
    sleep 3
    import -window root -resize 50% "$1/slate-second-screen.png"
    kill $pid; wait $pid || true
' "$program" "$outdir" "$root"
grep -i "slate\|error" "$root/program2.log" || true
echo "wrote $outdir/slate-second-screen.png"
