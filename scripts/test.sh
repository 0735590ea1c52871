#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless; then makes the Debian package
# from the same build, checks it, installs it, runs the installed program once and removes it
# again (scripts/package-test.sh; the installing part is skipped, and says so, without root or
# sudo). Exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${VESK_BUILD_DIR:-$here/build}"
jobs=$(nproc 2>/dev/null || echo 2)
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
"$here/scripts/package-test.sh"
