# SPDX-License-Identifier: MIT
"""Every program under valgrind memcheck, for inputs that end or fail at each
question, and at a key wait on a terminal: no read of a value that was
never set, no invalid access."""

import signal
import subprocess
import tempfile
import termios
import unittest

from harness import program_path, require_bin
from procfs import wait_until
from programs import for_each_program
from terminal import Terminal

LONG = b"L" * 5000

# For each program, inputs that fail or end at every one of its questions.
HOSTILE = for_each_program({
    "payslip": [b"", b"x\n", b"1e400\n", b"300", b"1000\n", b"1e39\n"],
    "elemenu": [b"", b"x\n", b"2147483648\n", b"1", b"3\n"],
    "monthyear": [b"", LONG, LONG + b"\n", b"Ana\n", b"Ana\nx\n", b"Ana\n12\n", b"Ana\n12\nx\n",
                  b"Ana\n2.5", b"Ana\n12\n2014"],
    "agestage": [b"", LONG + b"\n20\n", b"Ana\n", b"Ana\nx\n", b"Ana\n99999999999\n",
                 b"Ana\n0"],
    "railtrip": [b"", b"x\n", b"400\n", b"400\nx\n", b"400 10"],
    "degclass": [b"", b"x\n", b"1e-400\n", b"90"],
}, "HOSTILE in tests/test_memcheck.py")


MEMCHECK = ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--track-origins=yes",
            "--leak-check=full", "--errors-for-leak-kinds=definite", "-q"]


def left_open(log):
    """What valgrind's --track-fds report in the log names as opened by the
    program and still open at its end, and the log without that report's
    lines of descriptors that were inherited from the parent."""
    lines = [line.split(" ", 1)[1] if line.startswith("==") and " " in line else line
             for line in log.splitlines()]
    opened = []
    rest = []
    for line, following in zip(lines, [*lines[1:], ""]):
        if line.startswith("Open file descriptor"):
            if "<inherited from parent>" not in following:
                opened.append(line)
        elif not (line.startswith("FILE DESCRIPTORS:") or "<inherited from parent>" in line or
                  not line.strip()):
            rest.append(line)
    return opened, rest


class Memcheck(unittest.TestCase):
    def test_the_key_wait_on_a_terminal(self):
        # A key, and a signal that ends the wait (under valgrind the signal's
        # status is valgrind's own report of it). Ended by the key, it
        # leaves no descriptor of its own open.
        for how in ("key", "signal"):
            with self.subTest(how=how), tempfile.NamedTemporaryFile("r") as log:
                tracked = ["--track-fds=yes"] if how == "key" else []
                terminal = Terminal([*MEMCHECK, *tracked, f"--log-file={log.name}",
                                     program_path("railtrip")], b"400\n10\n")
                self.addCleanup(terminal.close)
                # Under valgrind the program takes long to start.
                wait_until(lambda: not termios.tcgetattr(terminal.slave)[3] & termios.ICANON,
                           "the key wait never began", timeout=120)
                if how == "key":
                    terminal.type(b"\x1b[A")
                    self.assertEqual(terminal.process.wait(timeout=120), 0)
                else:
                    terminal.process.send_signal(signal.SIGTERM)
                    self.assertEqual(terminal.process.wait(timeout=120), -signal.SIGTERM)
                self.assertEqual(terminal.settings(), terminal.settings_before)
                self.assertEqual(left_open(log.read()), ([], []))

    def test_hostile_inputs(self):
        for program, inputs in HOSTILE.items():
            for typed in inputs:
                with self.subTest(program=program, typed=typed[:20]):
                    result = subprocess.run(
                        [*MEMCHECK, program_path(program)],
                        input=typed, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                        start_new_session=True, timeout=300)
                    self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                    self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    require_bin()
    unittest.main()
