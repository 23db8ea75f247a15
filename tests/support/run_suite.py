"""Runs end-to-end test modules for ctest, like `python3 -m unittest -v`, and also fails when no
test ran: a suite in which every test skipped has tested nothing."""

import os
import sys
import unittest


def main(names):
    # As `python3 -m unittest` does: the modules are found in the working directory.
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    # A class whose set-up skipped counts as one skip but as no test run.
    skipped = sum(1 for test, _ in result.skipped if isinstance(test, unittest.TestCase))
    ran = result.testsRun - skipped
    if not result.wasSuccessful():
        return 1
    if ran == 0:
        reasons = sorted({reason for _, reason in result.skipped})
        print(f"FAILED: no test ran ({len(result.skipped)} skipped: {'; '.join(reasons)})",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
