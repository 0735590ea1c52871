#!/usr/bin/env bash
# Builds the tests of the code that runs on more than one thread with ThreadSanitizer into
# build-tsan/ and runs them there: the audio recorder and its file writers, the working file's
# writer, the plug-ins' threads calling into the program, the keyring store and the devices. Only
# the targets those tests need are built. Any data race, lock-order inversion or other finding
# fails the run, in a test program or in a program it starts.
#   scripts/tsan.sh [ctest arguments, e.g. -R tst_binding]
# VESK_TSAN_BUILD_DIR chooses the build directory, VESK_JOBS the parallel jobs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/sanitizer-common.sh
. "$here/scripts/sanitizer-common.sh"
build="${VESK_TSAN_BUILD_DIR:-$here/build-tsan}"
jobs="${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
mkdir -p "$build"

# The tests, and the targets that build them (the keyring runs use tst_secretstore).
tests=(
    # audio: the recorder's thread, libpulse's thread, the take files' writer threads
    tst_audiorecorder tst_audiodeviceutil
    # the working file: saves and large reads on the writer's pool (not the crash test, which
    # counts on the saves of a killed program being fast)
    tst_workingfile
    # plug-in threads calling into the program
    tst_pythonhost tst_binding tst_veskpython tst_formdialog tst_scriptwidget tst_pythonexit
    # the keyring store (Qt's D-Bus thread)
    tst_secretstore tst_secretstore_unlocked tst_secretstore_locked
    # devices: the package's device plug-ins and their peers on their own threads, with the take
    # panel as the window wires it (the whole window's tests would need the whole program built)
    tst_devices_taketable
)
targets=(
    tst_audiorecorder tst_audiodeviceutil
    tst_workingfile
    tst_pythonhost tst_binding tst_veskpython tst_formdialog tst_scriptwidget tst_pythonexit
    tst_secretstore
    tst_devices_taketable
)

# Every report goes to a file of its own (tsan.<program>.<pid>), also those of programs a test
# starts and whose output it does not show; the run fails when any was written, and prints them
# all at the end.
reports="$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Qt, PulseAudio and the interpreter are not instrumented: the sanitizer sees none of their own
# memory accesses and not the futexes Qt's locks, semaphores and thread pools wait on, only the
# memory copies they call. ignore_noninstrumented_modules leaves those copies unchecked too, so
# that Qt's image threads, its thread pools' queues and the like are not reported as racing;
# every access of our own code is still checked. What else is suppressed, and why: see the file.
# die_after_fork=0: QProcess and libpulse start programs from threaded processes; the child only
# runs until it executes the program.
export TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=$here/scripts/tsan.supp:log_path=$reports/tsan:log_exe_name=1"

# The build writes the Python API page with the plain interpreter, which imports the instrumented
# VeskApp module: the sanitizer runtime has to be loaded first (and the C++ runtime with it, as
# the interpreter loads none before the module).
runtime="$(gcc -print-file-name=libtsan.so):$(gcc -print-file-name=libstdc++.so.6)"
python="$build/python3-tsan"
cat > "$python" <<WRAPPER
#!/bin/sh
LD_PRELOAD="$runtime\${LD_PRELOAD:+:\$LD_PRELOAD}" exec /usr/bin/python3 "\$@"
WRAPPER
chmod +x "$python"

flags="-fsanitize=thread -fno-omit-frame-pointer"
sanitizer_configure "$here" "$build" "$flags" "$python"
# The build runs programs of its own (the icon maker paints with Qt's image threads): they are
# not what is checked here, and their findings do not stop it.
TSAN_OPTIONS="report_bugs=0:exitcode=0" cmake --build "$build" -j "$jobs" --target "${targets[@]}"

cd "$build"
regex="^($(IFS='|'; echo "${tests[*]}"))\$"
status=0
# Everything runs several times slower under the sanitizer.
ctest --output-on-failure -j "$jobs" --timeout 1800 -R "$regex" "$@" || status=$?
sanitizer_exit "$reports" "ThreadSanitizer" "$status"
