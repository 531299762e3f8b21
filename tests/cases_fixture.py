# SPDX-License-Identifier: MIT
"""Test cases for tests/test_cases.py to run through tests/cases.py: each
class ends in one way."""

import unittest


class Passes(unittest.TestCase):
    def test_passes(self):
        pass


class PartlySkipped(unittest.TestCase):
    def test_passes(self):
        pass

    def test_skipped(self):
        self.skipTest("not here")


class SubtestsPartlySkipped(unittest.TestCase):
    def test_subtests(self):
        for case in range(2):
            with self.subTest(case=case):
                if case:
                    self.skipTest("not here")


class AllSkipped(unittest.TestCase):
    def test_skipped(self):
        self.skipTest("not here")

    def test_skipped_too(self):
        self.skipTest("nor here")


class SubtestsAllSkipped(unittest.TestCase):
    def test_subtests(self):
        for case in range(2):
            with self.subTest(case=case):
                self.skipTest("not here")


@unittest.skip("not here")
class ClassSkipped(unittest.TestCase):
    def test_passes(self):
        pass


class SetUpClassSkipped(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raise unittest.SkipTest("not here")

    def test_passes(self):
        pass


class FailsBesideASkip(unittest.TestCase):
    def test_fails(self):
        self.fail("as it should")

    def test_skipped(self):
        self.skipTest("not here")


class Empty(unittest.TestCase):
    pass
