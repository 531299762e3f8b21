# SPDX-License-Identifier: MIT
"""The sample sessions of the README are what the programs show.

Each session is run on a pseudo-terminal of its own, with the answers typed
when the program has asked for them and a key pressed at the wait; the
screen, with the shell's prompt around it, must stand in the README as one
block. The README shows the build for UTF-8 terminals, so these runs are
made against that build.

python3 test_readme.py --print prints the blocks as they should stand.
"""

import os
import sys
import unittest

from harness import VARIANT, require_bin
from terminal import Terminal

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")

# (program, [(what the program shows before the answer, the typed answer)],
# the key pressed at the end)
SESSIONS = [
    ("payslip", [("numero-", "1000")], "k"),
    ("monthyear", [("nombre", "Ana"), ("encuentras?", "12"), ("encuentras?", "2014")], "x"),
]


def screen_of(program, answers, key):
    """The session as a terminal shows it: tabs expanded, and no blanks at
    the end of a line."""
    terminal = Terminal(program)
    try:
        seen = 0
        for prompt, answer in answers:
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


def block(program, answers, key):
    return f"$ {program}\n{screen_of(program, answers, key)}$\n"


def readme_blocks():
    """The contents of the README's fenced code blocks."""
    with open(README, encoding="utf-8") as readme:
        text = readme.read()
    return [part.split("\n", 1)[1] for part in text.split("```")[1::2]]


@unittest.skipUnless(VARIANT == "utf8", "the README shows the build for UTF-8 terminals")
class SampleSessions(unittest.TestCase):
    def test_the_readme_shows_what_the_programs_show(self):
        blocks = readme_blocks()
        for program, answers, key in SESSIONS:
            with self.subTest(program=program):
                shown = block(program, answers, key)
                self.assertIn(shown, blocks, "the README should hold this block:\n" + shown)


if __name__ == "__main__":
    require_bin()
    if sys.argv[1:] == ["--print"]:
        for session in SESSIONS:
            print("```console")
            print(block(*session), end="")
            print("```")
    else:
        unittest.main()
