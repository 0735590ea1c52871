"""Runs unittest discovery as `python -m unittest discover` does, and exits with 77 when every
test that ran passed but some were skipped, so that ctest shows the program as skipped
(SKIP_RETURN_CODE) rather than passed. A failure keeps status 1: a skip never hides it.

    rununittest.py [discover options: -s DIR -p PATTERN ...]
"""
import sys
import unittest

SKIPPED = 77


def main(argv):
    program = unittest.main(module=None, argv=["rununittest", "discover", "-v", *argv], exit=False)
    result = program.result
    if not result.wasSuccessful():
        return 1
    if result.testsRun == 0:
        print("rununittest: no tests found", file=sys.stderr)
        return 1
    if result.skipped:
        print(f"rununittest: {len(result.skipped)} test(s) skipped; the rest passed")
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
