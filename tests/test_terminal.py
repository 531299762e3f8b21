"""The programs on a real terminal: a pseudo-terminal that the test makes
each program's controlling terminal, as a person's console would be.
"""

import errno
import fcntl
import os
import re
import shutil
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from harness import expected, program_path, require_bin

WAIT = 10.0


class Terminal:
    """A program started on a fresh pseudo-terminal.

    With `piped` input, standard input is a pipe that holds those bytes and
    standard output is a pipe too; the terminal is then only the controlling
    terminal, where the key wait reads and echoes.
    """

    def __init__(self, program, piped=None):
        self.open_terminal()
        self.start_process(
            [program_path(program)],
            stdin=subprocess.PIPE if piped is not None else self.slave,
            stdout=subprocess.PIPE if piped is not None else self.slave,
        )
        if piped is not None:
            self.process.stdin.write(piped)
            self.process.stdin.close()

    def open_terminal(self):
        self.master, self.slave = os.openpty()
        self.settings_before = termios.tcgetattr(self.slave)
        self.screen = b""

    def start_process(self, command, stdin, stdout, env=None):
        """Starts the command in a new session whose controlling terminal is
        this one."""
        slave = self.slave

        def make_controlling_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            command, stdin=stdin, stdout=stdout, stderr=slave, start_new_session=True,
            preexec_fn=make_controlling_terminal, pass_fds=(slave,), env=env,
        )

    def type(self, keys):
        os.write(self.master, keys)

    def read_until(self, text, timeout=WAIT, start=0):
        """Reads what the terminal shows until `text` is on it after its first
        `start` bytes, and returns what it shows after those."""
        deadline = time.monotonic() + timeout
        while text not in self.screen[start:]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{text!r} never shown; the screen: {self.screen!r}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.screen += os.read(self.master, 4096)
                except OSError as error:
                    if error.errno != errno.EIO:
                        raise
                    time.sleep(0.01)
        return self.screen[start:]

    def drain(self, seconds=0.2):
        """Reads whatever the terminal shows within a short while."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                break
            try:
                self.screen += os.read(self.master, 4096)
            except OSError:
                break
        return self.screen

    def wait_for_key_mode(self):
        """Waits until the program has put the terminal into its key mode."""
        deadline = time.monotonic() + WAIT
        while termios.tcgetattr(self.slave)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise AssertionError("the key wait never began")
            time.sleep(0.01)

    def still_waiting(self, seconds=0.3):
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return True
        return False

    def finish(self):
        status = self.process.wait(timeout=WAIT)
        self.drain(0.05)
        return status

    def pending_input(self):
        """How many typed bytes the terminal still holds for a reader."""
        count = fcntl.ioctl(self.slave, termios.FIONREAD, struct.pack("i", 0))
        return struct.unpack("i", count)[0]

    def settings(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()
        os.close(self.master)
        os.close(self.slave)


def on_screen(*parts):
    """The fixed texts as the terminal shows them: each newline as CR LF."""
    return expected(*parts).replace(b"\n", b"\r\n")


class KeyWait(unittest.TestCase):
    def start(self, program, piped=None):
        terminal = Terminal(program, piped)
        self.addCleanup(terminal.close)
        return terminal

    def test_prompt_shows_before_input_and_the_key_echoes_behind_the_last_text(self):
        terminal = self.start("payslip")
        terminal.read_until(on_screen("Escribe tu salario mensual -solo numero-\t\t\n"))
        terminal.type(b"300\n")
        terminal.read_until(b"Tu salario total es de: 264")
        terminal.wait_for_key_mode()
        self.assertTrue(terminal.still_waiting())
        terminal.type(b"k")
        self.assertEqual(terminal.finish(), 0)
        self.assertTrue(terminal.screen.endswith(b"Tu salario total es de: 264k"))
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_text_left_on_standard_input_does_not_end_the_wait(self):
        terminal = self.start("payslip")
        terminal.read_until(b"numero-")
        terminal.type(b"12abc def\n")
        terminal.read_until(b"Tu salario total es de: 10.56")
        terminal.wait_for_key_mode()
        self.assertTrue(terminal.still_waiting(0.5))
        terminal.type(b" ")
        self.assertEqual(terminal.finish(), 0)

    def test_key_echoes_on_the_terminal_and_never_on_standard_output(self):
        terminal = self.start("degclass", piped=b"45\n")
        terminal.wait_for_key_mode()
        terminal.type(b"x")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.process.stdout.read(),
                         expected("\nEscribe el angulo:", "Angulo agudo"))
        self.assertEqual(terminal.screen, b"x")

    def check_keys(self, keys):
        """Each of the keys, typed at the wait, ends it with its echo, and
        leaves the terminal as it was, with nothing queued."""
        for key, echo in keys.items():
            with self.subTest(key=key[:12]):
                terminal = self.start("railtrip", piped=b"100\n3\n")
                terminal.wait_for_key_mode()
                terminal.type(key)
                self.assertEqual(terminal.finish(), 0)
                self.assertEqual(terminal.screen, echo)
                self.assertEqual(terminal.pending_input(), 0)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_keys_that_end_the_wait(self):
        # Keys of several bytes echo nothing and leave nothing behind; the
        # control keys that would signal the process are plain keys here.
        keys = {
            b"\x1b[A": b"",  # arrow up
            b"\x1b[15~": b"",  # F5
            b"\x1b": b"",  # Esc
            b"\x03": b"",  # Ctrl+C
            b"\x1a": b"",  # Ctrl+Z
            b"\x1c": b"",  # Ctrl+\
            b"\x13": b"",  # Ctrl+S
            b"\r": b"",  # Enter
            b"\xc3\xb1": b"\xc3\xb1",  # one UTF-8 character
            b"q": b"q",
        }
        self.check_keys(keys)

    def test_keys_typed_together(self):
        # One read that brings several keys ends the wait: the first key's
        # character is echoed and the rest is taken, as of a paste.
        keys = {
            b"ab": b"a",
            b"\xc3\xb1x": b"\xc3\xb1",
            b"\xe2\x82\xac\xc3\xb1": b"\xe2\x82\xac",
            b"\x03q": b"",
            b"\xc3x": b"\xc3",  # no UTF-8 character: the Latin-1 byte
            b"paste " * 200: b"p",
        }
        self.check_keys(keys)

    def test_a_signal_during_the_wait_restores_the_terminal(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=signal_number):
                terminal = self.start("elemenu", piped=b"2\n")
                terminal.wait_for_key_mode()
                self.assertNotEqual(terminal.settings(), terminal.settings_before)
                terminal.process.send_signal(signal_number)
                self.assertEqual(terminal.finish(), -signal_number)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_every_program_waits_for_a_key_on_every_path(self):
        runs = {
            "payslip": b"-5\n",
            "elemenu": b"x\n",
            "monthyear": b"Ana\n3\n",
            "agestage": b"Ana\n20\n",
            "railtrip": b"",
            "degclass": b"90\n",
        }
        for program, typed in runs.items():
            with self.subTest(program=program):
                terminal = self.start(program, piped=typed)
                terminal.wait_for_key_mode()
                self.assertTrue(terminal.still_waiting(0.2))
                terminal.type(b"z")
                self.assertEqual(terminal.finish(), 0)
                self.assertEqual(terminal.settings(), terminal.settings_before)


class Shell(Terminal):
    """An interactive job-control shell on a fresh pseudo-terminal, as a
    person would have it: its prompt is "$ "."""

    PROMPT = b"$ "

    def __init__(self, shell):
        self.open_terminal()
        # Wide enough that no command line wraps.
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 250, 0, 0))
        arguments = {"bash": ["--norc", "--noprofile", "-i"], "dash": ["-i"]}[shell]
        env = {"PATH": os.environ["PATH"], "PS1": "$ ", "TERM": "dumb", "LANG": "C.UTF-8"}
        self.start_process([shutil.which(shell), *arguments], self.slave, self.slave, env)
        self.read_until(self.PROMPT)

    def run(self, line):
        """Types a command line and returns what the terminal showed between
        its echo and the next prompt."""
        start = len(self.screen)
        self.type(line.encode() + b"\n")
        echo = line.encode() + b"\r\n"
        echoed = self.read_until(echo, start=start).index(echo) + len(echo)
        shown = self.read_until(self.PROMPT, start=start + echoed)
        return shown[: shown.index(self.PROMPT)]

    def stty_flags(self):
        """The local flags that `stty -a` run in the shell reports."""
        return set(re.findall(rb"-?[a-z]+", self.run("stty -a")))

    def child(self, program):
        """The process id of the shell's child that runs the program."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open(f"/proc/{entry}/stat", "rb") as stat:
                        fields = stat.read().rsplit(b")", 1)[1].split()
                    executable = os.readlink(f"/proc/{entry}/exe")
                except OSError:
                    continue
                if int(fields[1]) == self.process.pid and executable == os.path.realpath(
                        program_path(program)):
                    return int(entry)
            time.sleep(0.01)
        raise AssertionError(f"{program} never started")


SANE = {b"icanon", b"echo", b"isig"}


class JobControl(unittest.TestCase):
    """The key wait under a real job-control shell: stopped, continued in the
    foreground or started in the background."""

    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        self.answers = os.path.join(folder, "answers")
        with open(self.answers, "wb") as answers:
            answers.write(b"45\n")
        self.command = f"{program_path('degclass')} <{self.answers} >/dev/null"

    def start(self, shell):
        terminal = Shell(shell)
        self.addCleanup(terminal.close)
        return terminal

    def key_ends_the_wait_after_fg(self, shell):
        start = len(shell.screen)
        shell.type(b"fg\n")
        shell.read_until(b"/dev/null\r\n", start=start)
        shell.wait_for_key_mode()
        shell.type(b"k")
        shown = shell.read_until(Shell.PROMPT, start=start)
        self.assertTrue(shown.endswith(b"k" + Shell.PROMPT), shown)
        self.assertEqual(shell.run("echo status=$?").strip(), b"status=0")
        self.assertTrue(SANE <= shell.stty_flags())

    def test_stopped_during_the_wait_and_brought_back(self):
        for name in ("dash", "bash"):
            with self.subTest(shell=name):
                shell = self.start(name)
                start = len(shell.screen)
                shell.type(self.command.encode() + b"\n")
                shell.wait_for_key_mode()
                os.kill(shell.child("degclass"), signal.SIGTSTP)
                shell.read_until(Shell.PROMPT, start=start + len(self.command))
                flags = shell.stty_flags()
                self.assertTrue(SANE <= flags, flags)
                self.key_ends_the_wait_after_fg(shell)

    def test_started_in_the_background(self):
        for name in ("dash", "bash"):
            with self.subTest(shell=name):
                shell = self.start(name)
                shell.run(self.command + " &")
                # It stops at the key wait, before it changes the terminal.
                time.sleep(0.3)
                self.assertTrue(SANE <= shell.stty_flags())
                self.key_ends_the_wait_after_fg(shell)


if __name__ == "__main__":
    require_bin()
    unittest.main()
