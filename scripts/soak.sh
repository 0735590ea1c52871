#!/usr/bin/env bash
# A compressed stage day against the built program (scripts/soak.py says what it does and what
# fails it): on a virtual display, with a private home and a private PulseAudio server.
#   scripts/soak.sh [CYCLES]        (default 2000; scripts/test.sh runs 200)
# VESK_BUILD_DIR chooses the build (default ./build); VESK_SOAK_KEEP=DIR keeps the day's files.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$here/build}"
cycles="${1:-2000}"
program="$build/app/VeskCapture"
[ -x "$program" ] || { echo "soak: $program is not built (scripts/build.sh)" >&2; exit 1; }
keep=()
[ -n "${VESK_SOAK_KEEP:-}" ] && keep=(--keep "$VESK_SOAK_KEEP")
exec xvfb-run -a -s "-screen 0 1280x800x24" "$here/cmake/run-isolated.sh" --pulseaudio -- \
    /usr/bin/python3 "$here/scripts/soak.py" --program "$program" --cycles "$cycles" "${keep[@]}"
