# SPDX-License-Identifier: MIT
"""What each program of cmake/programs.cmake needs besides its name there:
its folder with its main.cpp, its manual page with its examples and the
others in its SEE ALSO, its
dialogue table, a row in every table of the suites that has one for each
program, and its line in the README's table and in console-dialogues(7).
Each failure names the program and what it lacks; a part that stands for
a program that is not listed fails too.
"""

import glob
import importlib
import os
import unittest

import test_dialogues
from programs import PROGRAMS, ROOT, TABLES, missing_rows


def dialogue_tables():
    """The programs that tests/test_dialogues.py has a dialogue table for."""
    return {case.program for case in vars(test_dialogues).values()
            if isinstance(case, type) and issubclass(case, test_dialogues.DialogueTest)
            and case.program}


def text(*path):
    with open(os.path.join(ROOT, *path), encoding="utf-8") as file:
        return file.read()


class Parts(unittest.TestCase):
    def test_each_listed_program_has_its_parts(self):
        tables = dialogue_tables()
        readme = text("README.md")
        overview = text("man", "console-dialogues.7.in")
        # How each download's README names a program.
        downloads = [("linux", "  {} "), ("windows", "  {}.exe "), ("web", "#{}")]
        for program in PROGRAMS:
            with self.subTest(program=program):
                lacks = []
                if not os.path.isfile(os.path.join(ROOT, program, "main.cpp")):
                    lacks.append(f"{program} has no folder {program}/ with its main.cpp")
                page = os.path.join(ROOT, "man", program + ".1.in")
                if not os.path.isfile(page):
                    lacks.append(f"{program} has no manual page man/{program}.1.in")
                else:
                    if ".SH EXAMPLES" not in text(page):
                        lacks.append(f"{program} has no EXAMPLES in man/{program}.1.in")
                    lacks += [f"man/{program}.1.in does not name {other} in its SEE ALSO"
                              for other in PROGRAMS
                              if other != program and f".BR {other} (1)" not in text(page)]
                if program not in tables:
                    lacks.append(f"{program} has no dialogue table in tests/test_dialogues.py")
                if f"| `{program}` |" not in readme:
                    lacks.append(f"{program} has no row in the README's table of the programs")
                if f".BR {program} (1)" not in overview:
                    lacks.append(f"{program} is not named in man/console-dialogues.7.in")
                for platform, named in downloads:
                    if named.format(program) not in text("packaging", platform, "README.txt"):
                        lacks.append(f"{program} is not named in packaging/{platform}/README.txt")
                self.assertEqual(lacks, [])

    def test_nothing_stands_for_a_program_that_is_not_listed(self):
        folders = {os.path.basename(os.path.dirname(path))
                   for path in glob.glob(os.path.join(ROOT, "*", "main.cpp"))}
        pages = {os.path.basename(path)[:-len(".1.in")]
                 for path in glob.glob(os.path.join(ROOT, "man", "*.1.in"))}
        for part, names in [("a folder with a main.cpp", folders), ("a manual page", pages),
                            ("a dialogue table", dialogue_tables())]:
            with self.subTest(part=part):
                self.assertEqual(sorted(names - set(PROGRAMS)), [],
                                 f"{part} for a program not listed in cmake/programs.cmake")

    def test_every_table_of_the_suites_has_a_row_for_each_program(self):
        # The suites that cannot be loaded here (a tool or a build that the
        # machine lacks) have their tables checked where they run.
        for path in sorted(glob.glob(os.path.join(ROOT, "tests", "test_*.py"))):
            module = os.path.basename(path)[:-len(".py")]
            try:
                importlib.import_module(module)
            except (ImportError, OSError) as error:
                with self.subTest(module=module):
                    self.skipTest(f"{module} cannot be loaded here: {error}")
        self.assertNotEqual(TABLES, [])
        for table, where in TABLES:
            with self.subTest(table=where):
                self.assertEqual(missing_rows(table, where), [])


if __name__ == "__main__":
    unittest.main()
