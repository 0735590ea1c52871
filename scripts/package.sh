#!/usr/bin/env bash
# Makes the Debian package from the build in ./build (configured and built first when needed,
# otherwise only brought up to date), with CPack's DEB generator:
#   scripts/package.sh [output folder]      (default: build/package)
# The package's path is the last line printed. Two runs from the same commit give the same
# package: every time stamp in it is the commit's time (SOURCE_DATE_EPOCH).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$here/build}"
out="${1:-$build/package}"
jobs=$(nproc 2>/dev/null || echo 2)

if [ -f "$build/CMakeCache.txt" ]; then
    cmake --build "$build" -j "$jobs"
else
    "$here/scripts/build.sh"
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 1781395200)
fi
export SOURCE_DATE_EPOCH
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/veskcapture_*.deb
(cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/veskcapture_*.deb)
echo "$deb"
