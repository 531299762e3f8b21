# SPDX-License-Identifier: MIT
"""The programs, as cmake/programs.cmake lists them (CONSOLE_PROGRAMS), for
the suites, the stages and the benchmarks; and the suites' tables that hold
a row for each program, which tests/test_programs.py checks against the
list. `python3 tests/programs.py` prints the names, one a line.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = os.path.join(ROOT, "cmake", "programs.cmake")


def listed(path=LIST):
    """The names of `set(CONSOLE_PROGRAMS NAME...)` in the CMake file."""
    with open(path) as cmake:
        found = re.search(r"^set\(CONSOLE_PROGRAMS\s+([^)]*)\)", cmake.read(), re.MULTILINE)
    if not found:
        raise LookupError(f"{path} sets no CONSOLE_PROGRAMS")
    return found.group(1).split()


PROGRAMS = listed()

# Every table made by for_each_program: (its table, where it stands).
TABLES = []


def for_each_program(table, where):
    """A table of a suite keyed by the programs' names, kept so that
    tests/test_programs.py can tell a program that has no row in it, or a
    row of a program that is not listed; `where` names it ("HOSTILE in
    tests/test_memcheck.py"). Its rows stand in the list's order."""
    TABLES.append((table, where))
    return {program: table[program] for program in PROGRAMS if program in table} | table


def missing_rows(table, where):
    """What a table lacks or has beyond the list, each said in a line that
    names the program."""
    said = [f"{program} has no row in {where}" for program in PROGRAMS if program not in table]
    said += [f"{name} has a row in {where} but is not listed in cmake/programs.cmake"
             for name in table if name not in PROGRAMS]
    return said


if __name__ == "__main__":
    sys.stdout.write("".join(program + "\n" for program in PROGRAMS))
