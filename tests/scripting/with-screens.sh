#!/usr/bin/env bash
# Runs a test program on a private virtual X display (run it under run-isolated.sh):
#   with-screens.sh one -- program [args...]   one screen, 1280 x 800
#   with-screens.sh two -- program [args...]   two screens side by side: "LEFT" 1280 x 800 at 0,0
#                                              and "RIGHT" 1920 x 1080 at 1280,0
# Two screens are two RandR monitors on one wide X screen, which Qt reports as two QScreen
# objects (a server with +xinerama and two -screen options gives Qt only one). The server runs
# with -noreset so that the monitors outlive the xrandr calls that make them.
# The program learns the outcome from VESK_SCREENS: "one", "two", or "unavailable: <reason>"
# when no such display can be made here (the test then skips visibly).
set -u
mode="$1"
shift
[ "${1:-}" = "--" ] && shift

for tool in xvfb-run Xvfb xauth xrandr; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        VESK_SCREENS="unavailable: $tool is not installed" exec "$@"
    fi
done

case "$mode" in
    one) size=1280x800 ;;
    two) size=3200x1080 ;;
    *) echo "with-screens.sh: one or two, not $mode" >&2; exit 2 ;;
esac

export VESK_SCREENS_MODE="$mode"
exec xvfb-run -a -s "-noreset -nolisten tcp -screen 0 ${size}x24" bash -c '
    if [ "$VESK_SCREENS_MODE" = two ]; then
        if ! out=$(xrandr --setmonitor LEFT 1280/339x800/212+0+0 screen 2>&1 \
                   && xrandr --setmonitor RIGHT 1920/508x1080/286+1280+0 none 2>&1); then
            VESK_SCREENS="unavailable: xrandr could not make two monitors: $out" QT_QPA_PLATFORM=xcb exec "$@"
        fi
    fi
    VESK_SCREENS="$VESK_SCREENS_MODE" QT_QPA_PLATFORM=xcb exec "$@"
' with-screens "$@"
