#!/usr/bin/env bash
# Builds one fuzz target with clang's libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer
# on our code) and runs it for a number of seconds, starting from the inputs kept in
# tests/fuzz/<target>/.
#   scripts/fuzz.sh TARGET SECONDS [extra libFuzzer options...]
# TARGET is one of: timecode takeformat takelog_json shotlist_json.
# The build goes to build-fuzz/ (VESK_FUZZ_BUILD_DIR), the growing corpus to
# build-fuzz/corpus/TARGET, failing inputs to build-fuzz/artifacts/TARGET. Copy a failing input
# into tests/fuzz/TARGET/ once it is fixed, so that the ordinary tests replay it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
targets="timecode takeformat takelog_json shotlist_json"
if [ $# -lt 2 ] || ! [[ " $targets " == *" $1 "* ]] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 TARGET SECONDS [libFuzzer options...]   (TARGET: $targets)" >&2
    exit 2
fi
target=$1
seconds=$2
shift 2
"$here/scripts/install-deps.sh" --fuzz
build="${VESK_FUZZ_BUILD_DIR:-$here/build-fuzz}"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
cmake -S "$here" -B "$build" -DVESK_FUZZ=ON -DVESK_BUILD_BENCHMARKS=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DPython3_EXECUTABLE=/usr/bin/python3 "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${VESK_JOBS:-2}" --target "fuzz_$target"

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"

# A private home: the shot list keeps column widths in the user's settings.
home=$(mktemp -d "${TMPDIR:-/tmp}/vesk-fuzz.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
    "$build/fuzz/fuzz_$target" "$corpus" "$here/tests/fuzz/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$@"
