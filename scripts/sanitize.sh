#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/
# and runs the whole test suite there. The first finding stops the test that made it
# (halt_on_error), so the run fails on any memory error, leak or undefined behaviour in our code;
# a finding in a program that a test starts fails the run as well (see the reports below).
#   scripts/sanitize.sh [ctest arguments, e.g. -R tst_take]
# VESK_SANITIZE_BUILD_DIR chooses the build directory, VESK_JOBS the parallel jobs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/sanitizer-common.sh
. "$here/scripts/sanitizer-common.sh"
build="${VESK_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
jobs="${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
mkdir -p "$build"

# detect_odr_violation=1: the programs that embed Python export the binding, and VeskApp.so holds
# the same code, so the dynamic linker makes each of its globals one object with the program's;
# a global defined twice with different sizes is still reported.
# Every report goes to a file of its own (asan.<program>.<pid>, ubsan.<program>.<pid>), also
# those of programs a test starts and whose output it does not show; the run fails when any was
# written, and prints them all at the end.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Findings that belong to system libraries: see scripts/asan.supp.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_odr_violation=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:suppressions=$here/scripts/asan.supp:log_path=$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan:log_exe_name=1"
# Leaks the interpreter and system libraries keep on purpose; see the file.
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"

# The plain Python interpreter loads the instrumented VeskApp module (the API page of the
# build, the Python tests): the sanitizer runtime has to be loaded first. The interpreter is
# not instrumented and frees little at exit, so its leaks are not looked for; the programs that
# embed it are checked in full.
# The C++ runtime goes with it, as the interpreter does not load one before the module: the
# sanitizer must find the real exception functions when it starts. So does libcrypt: the
# sanitizer looks up the real crypt() when it starts, and Python's crypt module (imported by the
# publishing tests' FTP peer) would otherwise call a null function.
runtime="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libstdc++.so.6)"
for library in /lib/*/libcrypt.so.1 /usr/lib/*/libcrypt.so.1; do
    if [ -e "$library" ]; then
        runtime="$runtime:$library"
        break
    fi
done
python="$build/python3-sanitized"
cat > "$python" <<WRAPPER
#!/bin/sh
LD_PRELOAD="$runtime\${LD_PRELOAD:+:\$LD_PRELOAD}" ASAN_OPTIONS="\$ASAN_OPTIONS:detect_leaks=0" exec /usr/bin/python3 "\$@"
WRAPPER
chmod +x "$python"

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
sanitizer_configure "$here" "$build" "$flags" "$python"
cmake --build "$build" -j "$jobs"
cd "$build"
status=0
# Everything runs several times slower under the sanitizers.
ctest --output-on-failure -j "$jobs" --timeout 1800 "$@" || status=$?
sanitizer_exit "$reports" "AddressSanitizer / UndefinedBehaviorSanitizer" "$status"
