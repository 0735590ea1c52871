#!/usr/bin/env bash
# Installs what is missing, builds, and starts VeskCapture.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${VESK_BUILD_DIR:-$here/build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting VeskCapture on a virtual display (xvfb-run)." >&2
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$build/app/VeskCapture" "$@"
fi
exec "$build/app/VeskCapture" "$@"
