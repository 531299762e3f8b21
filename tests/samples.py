# SPDX-License-Identifier: MIT
"""The sample sessions that the project's texts show: the README's fenced
blocks, the manual pages' EXAMPLES, the downloads' README.txt. A session
is a command line that starts a program, the screen that the program
shows, with the answers typed and the key pressed at the end, and the
shell's prompt behind it. Each is held by a test that runs the program
and compares its screen with the sample; the answers are given to the test,
and what the program shows before each of them, where it is waited for, and
the key are read from the sample itself.
"""

import os
import re

from programs import PROGRAMS, ROOT

# The roff escapes that the manual pages' examples use, as the characters
# that a terminal shows.
ROFF = {"\\-": "-", "\\e": "\\", "\\&": "", "\\[r?]": "¿", "\\[r!]": "¡", "\\[~n]": "ñ",
        "\\[~N]": "Ñ", "\\['a]": "á", "\\['e]": "é", "\\['i]": "í", "\\['o]": "ó",
        "\\['u]": "ú", "\\['A]": "Á", "\\['E]": "É", "\\['I]": "Í", "\\['O]": "Ó",
        "\\['U]": "Ú", "\\[:u]": "ü"}


class Sample:
    """One session: `program`, the `screen` between its command line and the
    prompt that follows (the key's echo in it, the last line ending where
    the prompt begins), and where it stands."""

    def __init__(self, program, screen, where):
        self.program, self.screen, self.where = program, screen, where

    def steps(self, answers):
        """Each answer with the text that the program shows before it (the
        last line of the screen before the answer, which the run waits for),
        and the key pressed at the end (what the screen shows last)."""
        steps = []
        at = 0
        for answer in answers:
            found = self.screen.find(answer + "\n", at)
            if found < 0:
                raise AssertionError(f"{self.where} shows no answer {answer!r} after "
                                     f"{self.screen[:at]!r}")
            shown = self.screen[:found].rstrip(" \t\n").rsplit("\n", 1)[-1]
            if not shown.strip():
                raise AssertionError(f"{self.where} shows nothing before the answer {answer!r}")
            steps.append((shown.strip(), answer))
            at = found + len(answer) + 1
        if not self.screen[at:]:
            raise AssertionError(f"{self.where} shows no key pressed at the end")
        return steps, self.screen[-1]


def text(*path):
    with open(os.path.join(ROOT, *path), encoding="utf-8") as file:
        return file.read()


def readme_samples():
    """The README's fenced blocks that begin with "$ PROGRAM" and end with
    the prompt "$"."""
    samples = []
    for block in text("README.md").split("```")[1::2]:
        lines = block.split("\n", 1)[1].split("\n")
        command = lines[0][2:] if lines[0].startswith("$ ") else None
        if command in PROGRAMS and lines[-2].endswith("$") and lines[-1] == "":
            screen = "\n".join(lines[1:-1])[:-1]
            samples.append(Sample(command, screen, f"the README's session of {command}"))
    return samples


def unroff(line, where):
    """A line of a manual page's example as a terminal shows it."""
    shown = re.sub(r"\\\[[^]]*\]|\\.", lambda escape: ROFF.get(escape.group(0), escape.group(0)),
                   line)
    left = re.search(r"\\(\[[^]]*\]|.)", shown)
    if left or line.startswith("."):
        raise AssertionError(f"{where}: {line!r} holds what the test cannot read")
    return shown


def manual_sample(program):
    """The session of the program's manual page (man/PROGRAM.1.in), the
    block between .EX and .EE of its EXAMPLES."""
    where = f"the EXAMPLES of man/{program}.1.in"
    page = text("man", program + ".1.in")
    found = re.search(r"^\.SH EXAMPLES\n.*?^\.EX\n(.*?)^\.EE$", page, re.MULTILINE | re.DOTALL)
    if not found:
        raise AssertionError(f"{where}: no session between .EX and .EE")
    lines = [unroff(line, where) for line in found.group(1).split("\n")[:-1]]
    if lines[0] != f"$ {program}" or not lines[-1].endswith("$"):
        raise AssertionError(f"{where}: no session of {program} that ends at the prompt")
    return Sample(program, "\n".join(lines[1:])[:-1], where)


def download_samples(platform, prompt):
    """The sessions of a download's README.txt (packaging/PLATFORM/README.txt):
    the blocks indented by two blanks that begin with the prompt and a
    program's name, and end with the prompt."""
    samples = []
    readme = text("packaging", platform, "README.txt")
    for block in re.findall(r"(?:^  .*\n|^\n)+", readme, re.MULTILINE):
        lines = [line[2:] for line in block.strip("\n").split("\n")]
        command = lines[0][len(prompt):]
        if lines[0].startswith(prompt) and command in PROGRAMS and lines[-1] == prompt:
            samples.append(Sample(command, "\n".join(lines[1:-1]),
                                  f"the session of {command} in packaging/{platform}/README.txt"))
    return samples
