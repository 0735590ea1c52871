#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless; then the threaded tests under
# ThreadSanitizer (scripts/tsan.sh); then a short soak of the real program (scripts/soak.sh 200);
# then makes the Debian package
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
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --output-on-failure -j "$jobs" --timeout 600 2>&1 | tee "$log" || status=$?
# ctest counts a skipped test among the passed ones in its summary: count them apart (the
# skipped ones are listed above under "The following tests did not run").
summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
if [ -n "$summary" ]; then
    failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
    skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
    echo "Tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
fi
[ "$status" = 0 ] || exit "$status"
# The code that runs on several threads, under ThreadSanitizer (its own build, only the targets
# those tests need). The whole suite under AddressSanitizer stays a separate run
# (scripts/sanitize.sh): with it, this command would take over an hour on two cores.
"$here/scripts/tsan.sh"
# A short soak: the real program through 200 record/stop cycles (scripts/soak.sh).
"$here/scripts/soak.sh" 200
# The Debian package: built from this tree, checked, installed, run once, removed.
"$here/scripts/package-test.sh"
