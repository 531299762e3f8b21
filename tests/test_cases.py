# SPDX-License-Identifier: MIT
"""tests/cases.py ends with the status that CTest reads: a case that
passed, in part or whole, is a pass; one whose every test (or subtest) was
skipped is a skip, with the reasons printed; a failure beside a skip, and
a name that holds no test, are failures."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STATUS = {
    "Passes": 0,
    "PartlySkipped": 0,
    "SubtestsPartlySkipped": 0,
    "AllSkipped": 77,
    "SubtestsAllSkipped": 77,
    "ClassSkipped": 77,
    "SetUpClassSkipped": 77,
    "FailsBesideASkip": 1,
    "Empty": 1,
}


class Status(unittest.TestCase):
    def test_each_ending(self):
        for case, status in STATUS.items():
            with self.subTest(case=case):
                done = subprocess.run([sys.executable, os.path.join(HERE, "cases.py"),
                                       f"cases_fixture.{case}"], cwd=HERE, capture_output=True,
                                      text=True)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                if status == 77:
                    self.assertRegex(done.stdout, r"skipped, none ran: .*not here")
