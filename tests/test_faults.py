# SPDX-License-Identifier: MIT
"""The programs under system calls that behave in ways POSIX allows: short
reads and writes, interrupted calls, descriptors that are not ready, a write
that takes nothing, and a terminal whose open and settings calls are
interrupted once (shims/faults.c, preloaded into the dynamically linked
programs).

  DIALOGUE_FAULTS_SHIM  the built shim
"""

import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import program_path
from procfs import settled, wait_until, wait_until_settled
from programs import for_each_program
from terminal import Terminal, raw_mode

SHIM = os.environ.get("DIALOGUE_FAULTS_SHIM", "")

RUNS = for_each_program({
    "payslip": b"300\n",
    "elemenu": b"3\n",
    "monthyear": b"Pe\xf1a\n12\n2014\n",
    "agestage": b"Ana\n20\n",
    "railtrip": b"400\n10\n",
    "degclass": b"abc\n",
}, "RUNS in tests/test_faults.py")
# The faults of the standard streams; with no controlling terminal the
# terminal's calls are never made.
STREAM_FAULTS = ["short", "eintr", "eagain", "short,eintr", "short,eagain"]
TERMINAL_FAULTS = STREAM_FAULTS + ["open", "tcsetattr", "terminal"]
# CPU time a run may take; a program that spins on a failing call takes it all.
CPU_LIMIT = 0.5


def faulty(faults):
    return dict(os.environ, LD_PRELOAD=SHIM, FAULTS=faults)


def logged(path):
    """The lines that the shim has logged so far (FAULTS=log)."""
    try:
        with open(path) as file:
            return file.read().split("\n")[:-1]
    except FileNotFoundError:
        return []


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(program, stdin, env=None):
    return subprocess.run([program_path(program)], input=stdin, capture_output=True,
                          start_new_session=True, timeout=60, env=env)


@unittest.skipUnless(SHIM, "DIALOGUE_FAULTS_SHIM names no shim")
class Faults(unittest.TestCase):
    def test_dialogues_in_pipes(self):
        for program, stdin in RUNS.items():
            plain = run(program, stdin)
            for faults in STREAM_FAULTS:
                with self.subTest(program=program, faults=faults):
                    before = children_cpu()
                    result = run(program, stdin, faulty(faults))
                    self.assertLess(children_cpu() - before, CPU_LIMIT)
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(result.stdout, plain.stdout)
                    self.assertEqual(result.stderr, b"")

    def test_a_write_that_takes_nothing_ends_the_write(self):
        for program, stdin in RUNS.items():
            with self.subTest(program=program):
                before = children_cpu()
                result = run(program, stdin, faulty("write0"))
                self.assertLess(children_cpu() - before, CPU_LIMIT)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, b"")

    def test_the_key_wait_on_a_terminal(self):
        keys = {b"k": b"k", b"\xc3\xb1": b"\xc3\xb1", b"\x1b[A": b"", b"ab": b"a"}
        plain = run("railtrip", RUNS["railtrip"]).stdout
        for faults in TERMINAL_FAULTS:
            for key, echo in keys.items():
                with self.subTest(faults=faults, key=key):
                    terminal = Terminal("railtrip", RUNS["railtrip"], faulty(faults))
                    self.addCleanup(terminal.close)
                    before = children_cpu()
                    terminal.wait_for_raw_mode()
                    # Asleep, not spinning on a call that fails.
                    wait_until_settled(terminal.process.pid)
                    terminal.type(key)
                    self.assertEqual(terminal.finish(), 0)
                    self.assertLess(children_cpu() - before, CPU_LIMIT)
                    self.assertEqual(terminal.process.stdout.read(), plain)
                    self.assertEqual(terminal.screen, echo)
                    self.assertEqual(terminal.pending_input(), 0)
                    self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_each_call_of_the_terminal_failing_in_turn(self):
        # The calls of a plain run, counted; then each one fails in its own
        # run. The program ends with status 0, and the settings come back
        # whenever the failed call leaves the terminal as it can be used:
        # every call but the one that would put them back. The key is taken
        # unless the call that failed was one that enters the raw mode: a
        # failed look at the foreground process group leaves it to the read.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        log = os.path.join(folder, "calls")
        terminal = Terminal("degclass", b"45\n", dict(faulty("log"), FAULTS_LOG=log))
        self.addCleanup(terminal.close)
        terminal.wait_for_raw_mode()
        wait_until_settled(terminal.process.pid)
        terminal.type(b"k")
        self.assertEqual(terminal.finish(), 0)
        calls = logged(log)
        self.assertIn("tcsetattr back", calls)
        entering = {calls.index("tcgetattr") + 1, calls.index("tcsetattr") + 1}
        for number, call in enumerate(calls, start=1):
            with self.subTest(call=number, name=call):
                terminal = Terminal("degclass", b"45\n", faulty(f"call={number}"))
                self.addCleanup(terminal.close)
                wait_until(lambda: terminal.process.poll() is not None
                           or (raw_mode(terminal.settings()) and settled(terminal.process.pid)),
                           "neither waiting nor ended")
                terminal.type(b"k")
                self.assertEqual(terminal.finish(), 0)
                if call == "tcsetattr back":
                    continue
                self.assertEqual(terminal.settings(), terminal.settings_before)
                # Back in line mode, the terminal holds the line that Enter
                # ends: with the key in it where the wait did not take it.
                terminal.type(b"\n")
                left = 2 if number in entering else 1
                wait_until(lambda: terminal.pending_input() >= left, "the line was never held")
                self.assertEqual(terminal.pending_input(), left)

    def test_a_key_echo_that_is_not_taken(self):
        terminal = Terminal("degclass", b"45\n", faulty("write0"))
        self.addCleanup(terminal.close)
        wait_until(lambda: raw_mode(terminal.settings()), "the key wait never began")
        terminal.type(b"k")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.screen, b"")
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_key_taken_by_another_reader_before_the_wait_reads_it(self):
        # On /dev/tty and on a standard descriptor that the wait borrows (in
        # blocking mode): the wait goes on, and a signal still ends it. The
        # shim logs when it has taken the key.
        for how, faults in (("/dev/tty", "stolen"), ("borrowed", "stolen,no-tty")):
            with self.subTest(how=how), tempfile.TemporaryDirectory() as folder:
                log = os.path.join(folder, "calls")
                terminal = Terminal("degclass", b"45\n",
                                    dict(faulty(f"{faults},log"), FAULTS_LOG=log))
                self.addCleanup(terminal.close)
                terminal.wait_for_raw_mode()
                wait_until_settled(terminal.process.pid)
                terminal.type(b"k")
                wait_until(lambda: "stolen" in logged(log), "the key was never taken")
                wait_until_settled(terminal.process.pid)
                terminal.process.send_signal(signal.SIGTERM)
                self.assertEqual(terminal.finish(), -signal.SIGTERM)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_fault_of_the_program_at_the_wait_ends_it_at_once(self):
        # The fault's own signal, by its default action: the handler that
        # takes the same signal sent by another process does not hold it.
        terminal = Terminal("degclass", b"45\n", faulty("segv"))
        self.addCleanup(terminal.close)
        self.assertEqual(terminal.finish(), -signal.SIGSEGV)


if __name__ == "__main__":
    unittest.main()
