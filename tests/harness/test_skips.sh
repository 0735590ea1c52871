#!/usr/bin/env bash
# How a skip reaches ctest: through cmake/run-isolated.sh --qtest for Qt Test programs and
# tests/python/rununittest.py for Python's unittest. A run that skipped and failed nothing ends
# with 77 (ctest's SKIP_RETURN_CODE: shown as skipped); a failure keeps a failing status even
# when something also skipped; a clean run ends with 0.
#   test_skips.sh SKIPPER RUN_ISOLATED PYTHON RUNUNITTEST
set -u
skipper=$1 wrapper=$2 python=$3 rununittest=$4
passed=0
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() {  # expect NAME WANTED STATUS
    if [ "$2" = "$3" ]; then
        echo "PASS   : $1 (status $3)"
        passed=$((passed + 1))
    else
        echo "FAIL!  : $1: status $3, expected $2"
        failures=$((failures + 1))
    fi
}

qt() {  # qt SKIP FAIL: the wrapper's status for the skipper with these requests
    env ${1:+VESK_SKIPPER_SKIP=1} ${2:+VESK_SKIPPER_FAIL=1} "$wrapper" --qtest -- "$skipper" >"$work/out" 2>&1
    echo $?
}
expect "Qt Test: all passed" 0 "$(qt "" "")"
expect "Qt Test: one skipped, the rest passed" 77 "$(qt 1 "")"
expect "Qt Test: one skipped, one failed" 1 "$(qt 1 1)"
expect "Qt Test: one failed" 1 "$(qt "" 1)"
# Without --qtest the program's own status passes through, skips and all.
env VESK_SKIPPER_SKIP=1 "$wrapper" -- "$skipper" >"$work/out" 2>&1
expect "no --qtest: a skip is the program's status 0" 0 $?

py() {  # py SKIP FAIL: rununittest's status for a module with these requests
    local dir="$work/py-$1-$2"
    mkdir -p "$dir"
    {
        echo "import unittest"
        echo "class Case(unittest.TestCase):"
        echo "    def test_passes(self):"
        echo "        self.assertTrue(True)"
        if [ -n "$1" ]; then
            echo "    def test_skips(self):"
            echo "        self.skipTest('asked to skip')"
        fi
        if [ -n "$2" ]; then
            echo "    def test_fails(self):"
            echo "        self.fail('asked to fail')"
        fi
    } >"$dir/test_case.py"
    "$python" "$rununittest" -s "$dir" >"$work/out" 2>&1
    echo $?
}
expect "unittest: all passed" 0 "$(py "" "")"
expect "unittest: one skipped, the rest passed" 77 "$(py 1 "")"
expect "unittest: one skipped, one failed" 1 "$(py 1 1)"
mkdir -p "$work/empty"
"$python" "$rununittest" -s "$work/empty" >"$work/out" 2>&1
expect "unittest: no tests found" 1 $?

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
