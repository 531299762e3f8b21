# SPDX-License-Identifier: MIT
"""The sample sessions of the README and of the manual pages' EXAMPLES are
what the programs show.

Each session is run on a pseudo-terminal of its own, with the answers typed
when the program has asked for them and a key pressed at the wait; the
screen, with the shell's prompt around it, must be the sample's. The
samples show the build for UTF-8 terminals, so these runs are made against
that build (tests/samples.py reads the samples).

python3 test_readme.py --print prints the README's blocks as they should
stand.
"""

import sys
import unittest

from harness import VARIANT, require_bin
from programs import for_each_program
from samples import manual_sample, readme_samples
from terminal import Terminal

# The answers typed in each sample, the README's and the manual pages'.
README_ANSWERS = {
    "payslip": ["1000"],
    "monthyear": ["Ana", "12", "2014"],
}
MANUAL_ANSWERS = for_each_program({
    "payslip": ["50"],
    "elemenu": ["1"],
    "monthyear": ["Ana", "12", "2014"],
    "agestage": ["Ana", "20"],
    "railtrip": ["400", "8"],
    "degclass": ["45"],
}, "MANUAL_ANSWERS in tests/test_readme.py")


def screen_of(program, steps, key):
    """The session as a terminal shows it: tabs expanded, and no blanks at
    the end of a line. `steps` are (what the program shows before the
    answer, the answer)."""
    terminal = Terminal(program)
    try:
        seen = 0
        for prompt, answer in steps:
            for text in (prompt.encode(), answer.encode() + b"\r\n"):
                seen += terminal.read_until(text, start=seen).index(text) + len(text)
                if text == prompt.encode():
                    terminal.type(answer.encode() + b"\n")
        terminal.wait_for_raw_mode()
        terminal.type(key.encode())
        if terminal.finish() != 0:
            raise AssertionError(f"{program} did not end with status 0")
    finally:
        terminal.close()
    text = terminal.screen.decode("utf-8").replace("\r\n", "\n")
    return "\n".join(line.expandtabs(8).rstrip() for line in text.split("\n"))


def block(program, steps, key):
    return f"$ {program}\n{screen_of(program, steps, key)}$\n"


@unittest.skipUnless(VARIANT == "utf8", "the samples show the build for UTF-8 terminals")
class SampleSessions(unittest.TestCase):
    def check(self, sample, answers):
        steps, key = sample.steps(answers)
        shown = screen_of(sample.program, steps, key)
        self.assertEqual(sample.screen, shown, f"{sample.where} should show:\n{shown}")

    def test_the_readme_shows_what_the_programs_show(self):
        samples = readme_samples()
        self.assertEqual(sorted(sample.program for sample in samples), sorted(README_ANSWERS),
                         "the README's sessions, and those that README_ANSWERS has answers for")
        for sample in samples:
            with self.subTest(program=sample.program):
                self.check(sample, README_ANSWERS[sample.program])

    def test_the_manual_pages_show_what_the_programs_show(self):
        for program, answers in MANUAL_ANSWERS.items():
            with self.subTest(program=program):
                self.check(manual_sample(program), answers)


if __name__ == "__main__":
    require_bin()
    if sys.argv[1:] == ["--print"]:
        for sample in readme_samples():
            print("```console")
            print(block(sample.program, *sample.steps(README_ANSWERS[sample.program])), end="")
            print("```")
    else:
        unittest.main()
