# SPDX-License-Identifier: MIT
"""Runs test cases the way `python3 -m unittest -v NAME...` does, with
their modules looked up in the current folder, and ends with the status
that CTest reads: 0 when they passed, 1 when one failed, and 77 (the
tests' SKIP_RETURN_CODE) when none of them ran, every one skipped for the
reason it printed. A case whose subtests are skipped in part passed; a
name that holds no test fails."""

import os
import sys
import unittest

SKIPPED = 77


class Result(unittest.TextTestResult):
    """Counts what ran to an end other than skipped."""

    ran = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.ran += 1

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is None:
            self.ran += 1


def main():
    sys.path.insert(0, os.getcwd())
    runner = unittest.TextTestRunner(verbosity=2, resultclass=Result)
    result = unittest.main(module=None, argv=[sys.argv[0], *sys.argv[1:]], testRunner=runner,
                           exit=False).result
    if not result.wasSuccessful():
        return 1
    if result.ran == 0 and not result.skipped:
        print("no test ran: the name holds none")
        return 1
    if result.ran == 0:
        reasons = sorted({reason for _, reason in result.skipped})
        print(f"skipped, none ran: {'; '.join(reasons)}")
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
