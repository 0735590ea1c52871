#!/usr/bin/env bash
# Configures and builds everything into ./build (program, extension module, tests, benchmarks).
#   scripts/build.sh [extra cmake arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD_DIR:-$here/build}"
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${VESK_BUILD_TYPE:-RelWithDebInfo}" \
      -DPython3_EXECUTABLE=/usr/bin/python3 "$@"
cmake --build "$build" -j "$jobs"
