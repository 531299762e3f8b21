# SPDX-License-Identifier: MIT
"""The key wait on a real terminal: a pseudo-terminal that the test makes
each program's controlling terminal, as a person's console would be.
"""

import ctypes
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from harness import EMULATOR, VARIANT, command, expected, program_path, require_bin, shell_command
from procfs import (WAIT, bytes_read, files_open, process_state, programs_of_session, settled,
                    wait_until, wait_until_settled)
from terminal import (ECHO_LOCKED, LOW_DESCRIPTORS_TAKEN, Shell, Terminal, answers_file,
                      job_shell, key_ends_the_wait, raw_mode, loads_libraries, on_screen,
                      preloaded, settings_may_be_locked, standard_descriptors, start_at_the_wait)

# DIALOGUE_BUSY_CORES=N keeps N cores busy while the tests run, as on a
# loaded machine.
BUSY_CORES = int(os.environ.get("DIALOGUE_BUSY_CORES", "0"))
busy = []


def setUpModule():
    for _ in range(BUSY_CORES):
        busy.append(subprocess.Popen([sys.executable, "-c", "while True: pass"]))


def tearDownModule():
    for process in busy:
        process.kill()
        process.wait()


# The signals that end a program by default and can come from outside.
ENDING_SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1,
                  signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
                  signal.SIGXCPU, signal.SIGXFSZ, signal.SIGPWR, signal.SIGIO, signal.SIGSTKFLT,
                  signal.SIGRTMIN, signal.SIGRTMIN + 7, signal.SIGRTMAX, signal.SIGABRT]
# Those that a fault of the program raises, here sent by another process.
FAULT_SIGNALS = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP,
                 signal.SIGSYS]
SANITIZER_SIGNALS = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE]
if EMULATOR:
    # qemu's user-mode emulation hands these on as no signal of the program
    # (its own translation of signal numbers): it keeps the machine's first
    # real-time signal for itself, and a MIPS program has no SIGSTKFLT. The
    # signals of faults it takes for faults of its own translation: one
    # that is sent is lost, or ends qemu itself with another signal.
    ENDING_SIGNALS.remove(signal.SIGRTMIN)
    if any("mips" in word for word in EMULATOR):
        ENDING_SIGNALS.remove(signal.SIGSTKFLT)
elif os.environ.get("DIALOGUE_SANITIZED"):
    # The sanitizers' runtime handles these before the program's code runs:
    # the wait leaves them to it, and it reports them as a crash.
    ENDING_SIGNALS += [number for number in FAULT_SIGNALS if number not in SANITIZER_SIGNALS]
else:
    ENDING_SIGNALS += FAULT_SIGNALS


# What comes at the wait where no signal is sent: the terminal's window is
# resized.
RESIZED = "resized"


def key_read(pid, before):
    """Whether the program has read more than the `before` bytes that it had
    read when a key was typed at its wait, or has ended since."""
    now = bytes_read(pid)
    return now is None or now > before or process_state(pid) in (None, "Z")


def slow_put_back(test):
    """The environment in which the slow put-back (tests/shims/slowputback.c),
    once preloaded, logs; and a function that waits until it has logged its
    line ("put back" or "mask") that many times."""
    folder = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, folder)
    log = os.path.join(folder, "log")

    def wait_for(line, times=1):
        def logged():
            try:
                with open(log) as lines:
                    return lines.read().split("\n").count(line) >= times
            except FileNotFoundError:
                return False
        wait_until(logged, f"the slow put-back never logged {line!r}")

    return {"SLOW_PUT_BACK_LOG": log}, wait_for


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
        terminal.wait_for_raw_mode()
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
        terminal.wait_for_raw_mode()
        self.assertTrue(terminal.still_waiting())
        terminal.type(b" ")
        self.assertEqual(terminal.finish(), 0)

    def test_key_echoes_on_the_terminal_and_never_on_standard_output(self):
        terminal = self.start("degclass", piped=b"45\n")
        terminal.wait_for_raw_mode()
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
                terminal.wait_for_raw_mode()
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
            b"\xf0\x9f\x98\x80": b"\xf0\x9f\x98\x80",  # beyond the first plane
            b"\xc2\xa0": b"\xc2\xa0",  # no-break space
            b"\xc2\x85": b"",  # the C1 controls U+0085 and U+009B (CSI)
            b"\xc2\x9b": b"",
            b"\x9b": b"",  # CSI as one byte, and an arrow key behind it
            b"\x9b" b"A": b"",
            b"\x7f": b"",  # DEL
            b"\x85": b"",  # a C1 byte
            b"q": b"q",
        }
        # Bytes that make no UTF-8 character: the Latin-1 build echoes the
        # first as its Latin-1 character, the UTF-8 build nothing.
        for key in (b"\xff", b"\xc0\x80", b"\xe0\x80\x80", b"\xed\xa0\x80",
                    b"\xf4\x90\x80\x80", b"\xa0"):
            keys[key] = b"" if VARIANT == "utf8" else key[:1]
        self.check_keys(keys)

    def test_keys_typed_together(self):
        # One read that brings several keys ends the wait: the first key's
        # character is echoed and the rest is taken, as of a paste.
        keys = {
            b"ab": b"a",
            b"\xc3\xb1x": b"\xc3\xb1",
            b"\xe2\x82\xac\xc3\xb1": b"\xe2\x82\xac",
            b"\x03q": b"",
            # No UTF-8 character: the Latin-1 build's byte, nothing in the
            # UTF-8 build.
            b"\xc3x": b"" if VARIANT == "utf8" else b"\xc3",
            b"paste " * 200: b"p",
        }
        self.check_keys(keys)

    def test_a_key_alone_ends_the_wait_at_once(self):
        # Nothing can follow a character: the wait does not sleep on after
        # its echo.
        for key in (b"k", b"\xc3\xb1"):
            with self.subTest(key=key):
                terminal, _ = start_at_the_wait(self)
                terminal.type(key)
                terminal.read_until(key)
                self.assertFalse(terminal.still_waiting())
                self.assertEqual(terminal.finish(), 0)

    def test_a_mode_that_another_program_sets_during_the_wait_stays(self):
        # Another program puts the terminal back in line mode while the
        # program waits; a signal that it ignores wakes the wait, which
        # leaves that mode alone, and a line then ends it.
        terminal, _ = start_at_the_wait(self, ignored=(signal.SIGUSR1,))
        termios.tcsetattr(terminal.slave, termios.TCSANOW, terminal.settings_before)
        terminal.process.send_signal(signal.SIGUSR1)
        self.assertTrue(terminal.still_waiting())
        self.assertEqual(terminal.settings(), terminal.settings_before)
        terminal.type(b"j\n")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_signal_during_the_wait_restores_the_terminal(self):
        # Every signal that ends a program by default and can come from
        # outside, the real-time ones too; it ends it as that signal.
        for signal_number in ENDING_SIGNALS:
            with self.subTest(signal=signal_number):
                terminal = self.start("elemenu", piped=b"2\n")
                terminal.wait_for_raw_mode()
                terminal.process.send_signal(signal_number)
                self.assertEqual(terminal.finish(), -signal_number)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_signals_that_leave_it_waiting(self):
        # (what comes at the wait: signals, or the window resized; the
        # signals ignored at the start; those blocked there). Each leaves it
        # waiting in its raw mode, and a key then ends it with its echo and
        # the settings as before. Ending signals ignored or blocked at the
        # start; a stop that the kernel discards (a session leader's process
        # group is orphaned); the signals ignored by default: a window
        # resized (SIGWINCH, to the terminal's foreground group), a child's
        # end, urgent data on a socket.
        ending = (signal.SIGUSR1, signal.SIGHUP)
        cases = [(ending, ending, ()), (ending, (), ending), ((signal.SIGTSTP,), (), ()),
                 ((RESIZED,), (), ()), ((signal.SIGWINCH,), (), ()), ((signal.SIGCHLD,), (), ()),
                 ((signal.SIGURG,), (), ())]
        for comes, ignored, blocked in cases:
            with self.subTest(comes=comes, ignored=ignored, blocked=blocked):
                terminal, pid = start_at_the_wait(self, ignored=ignored, blocked=blocked)
                for what in comes:
                    if what == RESIZED:
                        rows, columns = terminal.window_size()
                        terminal.set_window_size(rows + 1, columns + 10)
                    else:
                        os.kill(pid, what)
                self.assertTrue(terminal.still_waiting())
                self.assertTrue(raw_mode(terminal.settings()))
                key_ends_the_wait(self, terminal)
                self.assertEqual(terminal.screen, b"k")

    def test_an_echo_that_the_terminal_holds_up_does_not_hold_up_a_signal(self):
        # With the terminal's output stopped the echo cannot be written; the
        # wait still takes a signal that ends it, or stops it.
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGALRM):
            with self.subTest(signal=signal_number):
                terminal = self.start("degclass", piped=b"45\n")
                self.addCleanup(termios.tcflow, terminal.slave, termios.TCOON)
                terminal.wait_for_raw_mode()
                termios.tcflow(terminal.slave, termios.TCOOFF)
                terminal.type(b"k")
                wait_until(lambda: terminal.pending_input() == 0, "the key was never read")
                wait_until_settled(terminal.process.pid)
                terminal.process.send_signal(signal_number)
                self.assertEqual(terminal.finish(), -signal_number)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_lone_first_byte_of_a_character_is_given_up(self):
        # The rest never comes within a tenth of a second: the byte is taken,
        # the program ends, and what comes later is left for the next reader.
        terminal, _ = start_at_the_wait(self)
        terminal.type(b"\xc3")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.screen, b"" if VARIANT == "utf8" else b"\xc3")
        # Back in line mode, the terminal holds a line once it is ended.
        terminal.type(b"\xb1\n")
        wait_until(lambda: terminal.pending_input() == 2, "the rest was taken")
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_keys_that_keep_coming_end_the_wait_all_the_same(self):
        # A byte every 20 ms, each within a tenth of a second of the one
        # before: the wait ends about a second after the key. A run in which
        # the machine held up a byte past the tenth of a second proves
        # nothing, and is made again.
        for _ in range(5):
            terminal, _ = start_at_the_wait(self)
            terminal.type(b"\x1b")
            key = last = time.monotonic()
            longest_gap = 0.0
            while terminal.process.poll() is None and last - key < 8:
                time.sleep(0.02)
                now = time.monotonic()
                longest_gap = max(longest_gap, now - last)
                terminal.type(b"x")
                last = now
            self.assertIsNotNone(terminal.process.poll(), "the keys kept the program waiting")
            self.assertEqual(terminal.finish(), 0)
            self.assertEqual(terminal.settings(), terminal.settings_before)
            if longest_gap < 0.09:
                self.assertGreater(last - key, 0.9)
                self.assertLess(last - key, 3)
                return
        self.skipTest("the machine held up every run's keys past a tenth of a second")

    def test_two_waits_in_one_process_group_leave_the_terminal_as_it_was(self):
        # A script that starts one program in the background and, once that
        # one has set its raw mode, another in the foreground: no job
        # control, so both share the terminal.
        # The shell writes down which program is the first: two programs
        # started in one clock tick cannot be told apart by their start times.
        degclass = program_path("degclass")
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        first_pid = os.path.join(folder, "first")
        script = (f"printf '45\\n' | {shell_command('degclass')} >/dev/null & "
                  f"echo $! >{shlex.quote(first_pid)}; "
                  "while stty -a | grep -q ' icanon'; do sleep 0.01; done; "
                  f"printf '45\\n' | {shell_command('degclass')} >/dev/null; wait")
        terminal = Terminal(["/bin/sh", "-c", script])
        self.addCleanup(terminal.close)
        session = terminal.process.pid

        def waiting():
            return [pid for pid in programs_of_session(session, degclass) if settled(pid)]

        wait_until(lambda: len(waiting()) == 2, "the two programs never both waited")
        # The first one ends, putting back the settings from before it; the
        # second one, which took the first one's raw mode for the settings
        # before it, now waits on the terminal in line mode, and must leave
        # it so.
        with open(first_pid) as written:
            first = int(written.read())
        self.assertIn(first, waiting())
        os.kill(first, signal.SIGTERM)
        wait_until(lambda: len(programs_of_session(session, degclass)) == 1,
                   "the signal did not end the first program")
        self.assertEqual(terminal.settings(), terminal.settings_before)
        terminal.type(b"j\n")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_every_program_waits_for_a_key(self):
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
                terminal, _ = start_at_the_wait(self, program, typed)
                key_ends_the_wait(self, terminal, key=b"z")

    def test_a_character_whose_bytes_come_apart(self):
        # (the pieces, the time between two pieces): each byte within a tenth
        # of a second of the one before, though not the whole character. A
        # run in which a piece came later than that proves nothing, and is
        # made again.
        cases = [([b"\xc3", b"\xb1"], 0), ([b"\xe2", b"\x82\xac"], 0),
                 ([b"\xe2", b"\x82", b"\xac"], 0), ([b"\xe2", b"\x82", b"\xac"], 0.06),
                 # An arrow key behind Esc, and behind the control sequence
                 # introducer of an 8-bit terminal, as one byte and as the
                 # UTF-8 character U+009B: no echo, nothing left behind.
                 ([b"\x1b", b"[A"], 0.02), ([b"\x9b", b"A"], 0.02), ([b"\xc2\x9b", b"A"], 0.02)]
        for pieces, gap in cases:
            with self.subTest(pieces=pieces, gap=gap):
                for _ in range(5):
                    terminal, _ = start_at_the_wait(self, "railtrip", b"100\n3\n")
                    typed = time.monotonic()
                    longest_gap = 0.0
                    for index, piece in enumerate(pieces):
                        if index > 0:
                            time.sleep(gap)
                        now = time.monotonic()
                        longest_gap = max(longest_gap, now - typed)
                        terminal.type(piece)
                        typed = now
                        wait_until(lambda: terminal.pending_input() == 0, "the key was never read")
                    self.assertEqual(terminal.finish(), 0)
                    self.assertEqual(terminal.pending_input(), 0)
                    if longest_gap < 0.09:
                        echo = b"" if pieces[0] in (b"\x1b", b"\x9b", b"\xc2\x9b") else pieces
                        self.assertEqual(terminal.screen, b"".join(echo))
                        break
                else:
                    self.skipTest("the machine held up every run's pieces past a tenth of a second")

    def test_a_continuation_while_the_rest_of_a_key_is_taken(self):
        for key in (b"\x1b", b"\x1b[A", b"ab"):
            with self.subTest(key=key):
                terminal, pid = start_at_the_wait(self)
                before = bytes_read(pid)
                terminal.type(key)
                wait_until(lambda: key_read(pid, before), "the key was never read")
                terminal.process.send_signal(signal.SIGCONT)
                self.assertEqual(terminal.finish(), 0)
                self.assertEqual(terminal.settings(), terminal.settings_before)
                self.assertEqual(terminal.pending_input(), 0)

SANE = {b"icanon", b"echo", b"isig"}


class JobControl(unittest.TestCase):
    """The key wait as a job: stopped, continued, started in the background
    and ended while stopped. The terminal's settings are checked under the
    tests' own shell and under dash, neither of which puts them right after
    a job; bash (which does) is used for the key, its echo and the status."""

    def setUp(self):
        self.answers = answers_file(self)
        self.command = f"{shell_command('degclass')} <{self.answers} >/dev/null"

    def key_ends_the_wait(self, harness, pid):
        key_ends_the_wait(self, harness, pid)
        self.assertTrue(harness.screen.endswith(b"k"), harness.screen)

    def test_stopped_at_the_wait_and_continued(self):
        # Each stopping signal stops it with the terminal as it was, by that
        # same signal.
        for stop in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=stop):
                harness, pid = start_at_the_wait(self, job=True)
                os.kill(pid, stop)
                self.assertEqual(harness.wait(), f"stopped {stop}")
                self.assertEqual(harness.settings(), harness.settings_before)
                # Stopped again as soon as it is continued, before it has set
                # its raw mode again: still stopped with the terminal as it was.
                harness.fg()
                os.kill(pid, stop)
                self.assertEqual(harness.wait(), f"stopped {stop}")
                self.assertEqual(harness.settings(), harness.settings_before)
                harness.fg()
                self.key_ends_the_wait(harness, pid)

    def test_an_ending_signal_after_a_stop_and_a_continuation_puts_the_settings_back(self):
        # Continued, it catches the ending signals again.
        harness, pid = start_at_the_wait(self, job=True)
        os.kill(pid, signal.SIGTSTP)
        self.assertEqual(harness.wait(), f"stopped {signal.SIGTSTP}")
        harness.fg()
        harness.wait_for_the_key_wait(pid)
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(harness.wait(), f"signaled {signal.SIGTERM}")
        self.assertEqual(harness.settings(), harness.settings_before)

    def test_the_settings_are_put_back_when_the_group_has_lost_the_terminal(self):
        # The shell has taken the terminal back while the program waits in
        # raw mode: ended or stopped, it puts the settings back all the same.
        # A key typed for the shell then stops it as a read from the
        # background would (SIGTTIN); brought back to the foreground, it
        # takes that key.
        for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGTSTP,
                              signal.SIGTTIN):
            with self.subTest(signal=signal_number):
                harness, pid = start_at_the_wait(self, job=True)
                harness.take()
                self.assertTrue(raw_mode(harness.settings()))
                if signal_number == signal.SIGTTIN:
                    harness.type(b"x")
                else:
                    os.kill(pid, signal_number)
                stops = signal_number in (signal.SIGTSTP, signal.SIGTTIN)
                ending = "stopped" if stops else "signaled"
                self.assertEqual(harness.wait(), f"{ending} {signal_number}")
                self.assertEqual(harness.settings(), harness.settings_before)
                if signal_number == signal.SIGTTIN:
                    harness.fg()
                    self.assertEqual(harness.finish(), 0)
                    self.assertTrue(harness.screen.endswith(b"x"), harness.screen)
                    self.assertEqual(harness.settings(), harness.settings_before)

    def test_started_in_the_background(self):
        # (the signals ignored at the start, those blocked there, whether
        # another program has the terminal in a mode of its own meanwhile,
        # what comes of it). It "stops" for the terminal (SIGTTOU) before it
        # sets its mode, leaving the terminal's settings as they are; continued
        # in the background it stops again rather than taking the wait as
        # over, also with SIGCONT blocked, which continues it all the same.
        # The other program puts the terminal back before the job comes to
        # the foreground, and the job must restore those settings, not the
        # other program's; a key then ends it. Where the terminal would not
        # stop it for setting its settings (SIGTTOU ignored or blocked), it
        # leaves them alone and "ends" without a key, as on a read that fails.
        cases = [(ignored, blocked, other_mode, outcome)
                 for ignored, blocked, outcome in (((), (), "stops"),
                                                   ((), (signal.SIGCONT,), "stops"),
                                                   ((signal.SIGTTOU,), (), "ends"),
                                                   ((), (signal.SIGTTOU,), "ends"))
                 for other_mode in (False, True)]
        for ignored, blocked, other_mode, outcome in cases:
            with self.subTest(ignored=ignored, blocked=blocked, other_mode=other_mode):
                harness = job_shell(self)
                if other_mode:
                    other = harness.settings()
                    other[3] &= ~(termios.ICANON | termios.ECHO)
                    termios.tcsetattr(harness.slave, termios.TCSANOW, other)
                at_the_start = harness.settings()
                pid = harness.start(background=True, ignored=ignored, blocked=blocked)
                if outcome == "ends":
                    self.assertEqual(harness.wait(), "exited 0")
                    self.assertEqual(harness.settings(), at_the_start)
                else:
                    # At the start, then each of two times continued in the
                    # background.
                    for stop in range(3):
                        if stop > 0:
                            harness.bg()
                        self.assertEqual(harness.wait(), f"stopped {signal.SIGTTOU}")
                        self.assertEqual(harness.settings(), at_the_start)
                    termios.tcsetattr(harness.slave, termios.TCSANOW, harness.settings_before)
                    harness.fg()
                    self.key_ends_the_wait(harness, pid)

    def test_continued_in_the_background_it_leaves_another_programs_settings(self):
        # Stopped at the wait, then continued in the background while
        # another program has set the same mode as the key wait's: the
        # program stops for the terminal and leaves that mode as it is.
        harness, pid = start_at_the_wait(self, job=True)
        os.kill(pid, signal.SIGTSTP)
        self.assertEqual(harness.wait(), f"stopped {signal.SIGTSTP}")
        other = harness.settings()
        other[0] &= ~termios.IXON
        other[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN)
        other[6][termios.VMIN] = other[6][termios.VTIME] = 0
        termios.tcsetattr(harness.slave, termios.TCSANOW, other)
        other = harness.settings()
        harness.bg()
        self.assertEqual(harness.wait(), f"stopped {signal.SIGTTOU}")
        self.assertEqual(harness.settings(), other)
        termios.tcsetattr(harness.slave, termios.TCSANOW, harness.settings_before)
        harness.fg()
        self.key_ends_the_wait(harness, pid)

    def test_stopped_by_sigstop_it_sets_its_mode_again_when_continued(self):
        # SIGSTOP cannot be caught: the shell puts its own settings back
        # while the program is stopped, and the continuation alone tells the
        # wait to set its mode again.
        harness, pid = start_at_the_wait(self, job=True)
        os.kill(pid, signal.SIGSTOP)
        self.assertEqual(harness.wait(), f"stopped {signal.SIGSTOP}")
        termios.tcsetattr(harness.slave, termios.TCSANOW, harness.settings_before)
        harness.fg()
        self.key_ends_the_wait(harness, pid)

    def test_a_signal_blocked_at_start_stays_blocked_while_stopped(self):
        harness, pid = start_at_the_wait(self, job=True, blocked=(signal.SIGTERM,))
        os.kill(pid, signal.SIGTSTP)
        self.assertEqual(harness.wait(), f"stopped {signal.SIGTSTP}")
        os.kill(pid, signal.SIGTERM)
        harness.fg()
        self.key_ends_the_wait(harness, pid)

    def test_a_stopped_job_can_be_ended(self):
        for background in (False, True):
            for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                with self.subTest(background=background, signal=signal_number):
                    if background:
                        harness = job_shell(self)
                        pid = harness.start(background=True)
                        self.assertEqual(harness.wait(), f"stopped {signal.SIGTTOU}")
                    else:
                        harness, pid = start_at_the_wait(self, job=True)
                        os.kill(pid, signal.SIGTSTP)
                        self.assertEqual(harness.wait(), f"stopped {signal.SIGTSTP}")
                    # As a shell ends a stopped job: the signal, then a
                    # continuation, which must not stop it again.
                    os.kill(pid, signal_number)
                    os.kill(pid, signal.SIGCONT)
                    self.assertEqual(harness.wait(), f"signaled {signal_number}")
                    self.assertEqual(harness.settings(), harness.settings_before)

    def shell(self, name):
        terminal = Shell(name)
        self.addCleanup(terminal.close)
        return terminal

    def key_ends_the_wait_after_fg(self, shell):
        start = len(shell.screen)
        shell.type(b"fg\n")
        shell.read_until(b"/dev/null\r\n", start=start)
        shell.wait_for_the_key_wait(shell.child("degclass"))
        shell.type(b"k")
        shown = shell.read_until(Shell.PROMPT, start=start)
        self.assertTrue(shown.endswith(b"k" + Shell.PROMPT), shown)
        self.assertEqual(shell.run("echo status=$?").strip(), b"status=0")

    def signal_at_the_wait(self, shell, signal_number):
        """Runs degclass in the shell, sends it the signal once it waits, and
        returns once the shell's prompt is back."""
        start = len(shell.screen)
        shell.type(self.command.encode() + b"\n")
        pid = shell.wait_for_the_key_wait(shell.child("degclass"))
        os.kill(pid, signal_number)
        shell.read_until(Shell.PROMPT, start=start + len(self.command))

    def test_signals_at_the_wait_under_the_shells(self):
        # (the signal, the status that the shell reports once the program
        # has ended, or None for a stop, after which fg and a key end it
        # with status 0). dash leaves the settings as the program left them.
        cases = [(signal.SIGTSTP, None), (signal.SIGTERM, 143), (signal.SIGINT, 130),
                 (signal.SIGHUP, 129), (signal.SIGUSR1, 138), (signal.SIGABRT, 134)]
        for name in ("dash", "bash"):
            for signal_number, status in cases:
                with self.subTest(shell=name, signal=signal_number):
                    shell = self.shell(name)
                    self.signal_at_the_wait(shell, signal_number)
                    if status is not None:
                        self.assertEqual(shell.run("echo status=$?").strip(),
                                         f"status={status}".encode())
                    self.assertTrue(SANE <= shell.stty_flags())
                    if status is None:
                        self.key_ends_the_wait_after_fg(shell)
                        self.assertTrue(SANE <= shell.stty_flags())

    def test_timeout_ends_a_waiting_program(self):
        shell = self.shell("dash")
        shown = shell.run(f"printf '300\\n' | timeout 3 {shell_command('payslip')} >/dev/null;"
                          " echo status=$?", timeout=3 * WAIT)
        self.assertIn(b"status=124", shown)
        self.assertTrue(SANE <= shell.stty_flags())


# The si_code of a signal sent by sigqueue, which Python does not name.
SI_QUEUE = -1

# Linux's input flag for UTF-8 line editing, which Python does not name.
IUTF8 = getattr(termios, "IUTF8", 0o40000)


class WaysOut(unittest.TestCase):
    """The key wait's ways out where the process, the terminal or the
    signals are not as a plain start has them."""

    def test_as_process_1_an_ending_signal_ends_it_with_the_status_a_shell_reports(self):
        # The kernel ignores a signal at its default action for the first
        # process of a PID namespace, as in a container.
        # A user who is not root gets one inside a user namespace of its own.
        for unshare in (["unshare", "--pid", "--fork"],
                        ["unshare", "--user", "--map-root-user", "--pid", "--fork"]):
            probe = subprocess.run([*unshare, "true"], capture_output=True)
            if probe.returncode == 0:
                break
        else:
            self.skipTest("no PID namespace here: " + probe.stderr.decode().strip())
        signals = [signal.SIGTERM, signal.SIGABRT, signal.SIGSEGV]
        if os.environ.get("DIALOGUE_SANITIZED"):
            signals.remove(signal.SIGSEGV)
        for signal_number in signals:
            with self.subTest(signal=signal_number):
                terminal = Terminal([*unshare, *command("degclass")], b"45\n")
                self.addCleanup(terminal.close)
                session = terminal.process.pid
                wait_until(lambda: programs_of_session(session, program_path("degclass")),
                           "degclass never started")
                pid = terminal.wait_for_the_key_wait(
                    programs_of_session(session, program_path("degclass"))[0])
                os.kill(pid, signal_number)
                self.assertEqual(terminal.finish(), 128 + signal_number)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_handler_there_before_the_wait_runs_and_the_wait_goes_on(self):
        # The library's handlers of SIGUSR1 and SIGCONT each write a line.
        # The SIGCONT handler comes in both forms, with a siginfo_t or not.
        preload = preloaded(self, "DIALOGUE_PREHANDLER")
        for signal_number, line, form in (
                (signal.SIGUSR1, b"handled by the library", {}),
                (signal.SIGCONT, b"continued, says the library", {}),
                (signal.SIGCONT, b"continued, says the library",
                 {"PREHANDLER_CONTINUE_WITH_SIGINFO": "1"})):
            with self.subTest(signal=signal_number, form=form):
                terminal, _ = start_at_the_wait(self, env=form, preload=preload)
                terminal.process.send_signal(signal_number)
                terminal.read_until(line)
                self.assertTrue(raw_mode(terminal.settings()))
                key_ends_the_wait(self, terminal)
                # The wait put the library's actions back as it found them.
                self.assertIn(b"the library's handlers at the end", terminal.screen)

    def test_a_continuation_handler_that_a_blocked_sigcont_defers_does_not_run(self):
        # SIGCONT blocked when the program started: the continuation still
        # reaches the wait, but not the library's handler.
        terminal, _ = start_at_the_wait(self, preload=preloaded(self, "DIALOGUE_PREHANDLER"),
                                        blocked=(signal.SIGCONT,))
        terminal.process.send_signal(signal.SIGCONT)
        terminal.process.send_signal(signal.SIGUSR1)
        terminal.read_until(b"handled by the library")
        key_ends_the_wait(self, terminal)
        self.assertNotIn(b"continued, says the library", terminal.screen)

    def test_a_queued_signal_reaches_a_handler_there_before_the_wait_as_it_was_sent(self):
        # The library's handler of SIGRTMIN+1 takes a siginfo_t: it must see
        # that the signal was queued, by whom and with which value.
        terminal, pid = start_at_the_wait(self, preload=preloaded(self, "DIALOGUE_PREHANDLER"))
        libc = ctypes.CDLL(None, use_errno=True)
        libc.sigqueue.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        self.assertEqual(libc.sigqueue(pid, signal.SIGRTMIN + 1, 1234), 0,
                         os.strerror(ctypes.get_errno()))
        line = f"queued: code {SI_QUEUE} from {os.getpid()} with 1234".encode()
        terminal.read_until(line)
        self.assertTrue(raw_mode(terminal.settings()))
        key_ends_the_wait(self, terminal)

    def test_a_library_thread_that_the_signals_may_go_to_takes_none_of_them(self):
        # A preloaded library's thread sleeps beside the wait with no signal
        # blocked. A signal sent at the wait acts as it would without that
        # thread (and one sent while the wait has the signals blocked:
        # test_a_signal_while_the_settings_are_put_back).
        sleeper = preloaded(self, "DIALOGUE_SLEEPER")
        for signal_number, outcome in ((signal.SIGTERM, "signaled"), (signal.SIGHUP, "signaled"),
                                       (signal.SIGTSTP, "stopped")):
            with self.subTest(signal=signal_number):
                harness, pid = start_at_the_wait(self, job=True, preload=sleeper)
                os.kill(pid, signal_number)
                self.assertEqual(harness.wait(), f"{outcome} {signal_number}")
                self.assertEqual(harness.settings(), harness.settings_before)
                if outcome == "stopped":
                    harness.fg()
                    key_ends_the_wait(self, harness, pid)

    def test_a_continuation_handler_there_before_the_wait_runs_after_a_stop(self):
        harness, pid = start_at_the_wait(self, job=True,
                                         preload=preloaded(self, "DIALOGUE_PREHANDLER"))
        os.kill(pid, signal.SIGTSTP)
        self.assertEqual(harness.wait(), f"stopped {signal.SIGTSTP}")
        self.assertEqual(harness.settings(), harness.settings_before)
        harness.fg()
        harness.read_until(b"continued, says the library")
        key_ends_the_wait(self, harness, pid)

    def test_a_stop_that_comes_right_after_a_continuation_stops_it(self):
        # Stopped by SIGTTIN, then continued: the library's SIGCONT handler
        # raises SIGTSTP, which comes in right behind the continuation. The
        # stop is the later of the two, and counts.
        preload = preloaded(self, "DIALOGUE_PREHANDLER")
        harness, pid = start_at_the_wait(self, job=True, preload=preload,
                                         env={"PREHANDLER_STOP_WHEN_CONTINUED": "1"})
        os.kill(pid, signal.SIGTTIN)
        self.assertEqual(harness.wait(), f"stopped {signal.SIGTTIN}")
        harness.fg()
        self.assertEqual(harness.wait(), f"stopped {signal.SIGTSTP}")
        self.assertEqual(harness.settings(), harness.settings_before)
        harness.fg()
        key_ends_the_wait(self, harness, pid)

    def test_a_hangup_under_a_leader_that_outlives_it_ends_the_wait(self):
        # The session's leader (the tests' job shell) ignores SIGHUP and
        # stays; the terminal is hung up while the program waits in the
        # foreground. Its settings are gone with it: nothing to put back.
        # Also while it waits for the rest of a character whose first byte
        # it has read (it sleeps with a timeout then): it waits 0.1 s after
        # that byte, by the monotonic clock, so a hangup within 0.1 s of
        # typing it comes in that wait for certain. A machine too busy for
        # that gets further tries.
        for typed in (b"", b"\xc3"):
            with self.subTest(typed=typed):
                for _ in range(20):
                    harness, pid = start_at_the_wait(self, job=True)
                    before = bytes_read(pid)
                    typed_at = time.monotonic()
                    harness.type(typed)
                    if typed:
                        wait_until(lambda: key_read(pid, before), "the byte was never read")
                    harness.hang_up()
                    in_time = time.monotonic() - typed_at < 0.1
                    self.assertEqual(harness.wait(), "exited 0")
                    if not typed or in_time:
                        break
                else:
                    self.skipTest("never hung up within 0.1 s of the byte on this machine")

    def test_a_change_made_by_another_program_during_the_wait_stays(self):
        # The line speed and IUTF8 change while it waits: the raw mode's
        # fields come back as they were, and those changes stay.
        terminal, _ = start_at_the_wait(self)
        changed = terminal.settings()
        changed[0] ^= IUTF8
        changed[4] = changed[5] = termios.B9600 if changed[4] != termios.B9600 else termios.B4800
        termios.tcsetattr(terminal.slave, termios.TCSANOW, changed)
        # Linux keeps the speed in the control flags too.
        changed = terminal.settings()
        terminal.type(b"k")
        self.assertEqual(terminal.finish(), 0)
        expected_settings = list(terminal.settings_before)
        expected_settings[0] ^= IUTF8
        expected_settings[2] = changed[2]
        expected_settings[4:6] = changed[4:6]
        self.assertEqual(terminal.settings(), expected_settings)

    def without_dev_tty(self):
        """A command prefix and an environment with which degclass cannot
        open /dev/tty: no descriptor left to open (three at most, which a
        program that loads libraries cannot even start with), or no such
        node (the fault shim takes it away)."""
        if loads_libraries(program_path("degclass")):
            return [], dict(os.environ, LD_PRELOAD=preloaded(self, "DIALOGUE_FAULTS_SHIM"),
                            FAULTS="no-tty")
        return ["prlimit", "--nofile=3"], None

    def test_with_no_descriptor_for_the_terminal_it_waits_on_a_standard_one(self):
        # /dev/tty cannot be opened: none left (three descriptors at most,
        # which a program that loads libraries cannot even start with), or
        # no such node (a preloaded library takes it away); standard error
        # is the terminal.
        start, env = self.without_dev_tty()
        terminal, _ = start_at_the_wait(self, prefix=start, env=env)
        key_ends_the_wait(self, terminal)
        self.assertEqual(terminal.screen, b"k")

    def test_with_no_descriptor_for_the_terminal_it_reads_and_echoes_as_each_standard_one_allows(self):
        # No /dev/tty, and the standard descriptors on the terminal open
        # only for reading or only for writing: the key is read from one
        # open for reading, and echoed to one open for writing, the one open
        # for both where there is one; a descriptor that is no terminal (the
        # pipe of answers) is none of them. (The answers come from a pipe
        # unless standard input is the terminal.)
        for modes, answers in (("-,w,rw", b""), ("-,w,r", b""), ("r,w,w", b"45\n"),
                               ("r,rw,w", b"45\n")):
            with self.subTest(modes=modes):
                start, env = self.without_dev_tty()
                piped = None if answers else b"45\n"
                terminal = Terminal([*standard_descriptors(modes), *start, *command("degclass")],
                                    piped, env=env)
                self.addCleanup(terminal.close)
                if answers:
                    terminal.read_until(b"angulo:")
                    terminal.type(answers)
                key_ends_the_wait(self, terminal)
                self.assertTrue(terminal.screen.endswith(b"k"), terminal.screen)
                self.assertEqual(terminal.pending_input(), 0)

    def test_with_no_standard_descriptor_on_the_terminal_it_waits_on_it_all_the_same(self):
        # Answers from a pipe, the output into a pipe, errors thrown away:
        # the key comes from the controlling terminal, and its echo goes
        # there.
        terminal, _ = start_at_the_wait(self, prefix=["sh", "-c", 'exec "$@" 2>/dev/null', "sh"])
        key_ends_the_wait(self, terminal)
        self.assertEqual(terminal.screen, b"k")

    def test_with_every_low_descriptor_taken_it_waits_on_the_terminal_above_them(self):
        terminal, pid = start_at_the_wait(self, prefix=LOW_DESCRIPTORS_TAKEN)
        self.assertIn("/dev/tty", files_open(pid, 1024))
        key_ends_the_wait(self, terminal)
        self.assertEqual(terminal.screen, b"k")

    def test_a_signal_while_the_settings_are_put_back(self):
        # (the libraries preloaded beside the slow put-back, what comes at
        # the wait, where the program is held up, the signal sent there,
        # what comes of it). The slow put-back (tests/shims/slowputback.c) holds the
        # program up while it puts the settings back ("put back": after the
        # key, or before a stop) or once it has blocked the signals again
        # after a stop ("mask": stopped, then brought back to the
        # foreground). The signal sent then is not lost: the program is
        # "signaled" by it (once the wait is over, after the key), or
        # "stopped" by it, the settings put back, and brought back a key
        # ends it; or, a continuation before the stop, it is not left
        # stopped and goes on "waiting", three times over, until a key ends
        # it. Also with a library's thread that the signals may go to, and
        # with a library's handler of SIGCONT there before the wait.
        cases = [((), b"k", "put back", signal.SIGTERM, "signaled"),
                 ((), signal.SIGTSTP, "put back", signal.SIGTERM, "signaled"),
                 (("DIALOGUE_SLEEPER",), signal.SIGTSTP, "put back", signal.SIGTERM, "signaled"),
                 (("DIALOGUE_PREHANDLER",), signal.SIGTSTP, "put back", signal.SIGTERM,
                  "signaled"),
                 ((), signal.SIGTSTP, "put back", signal.SIGCONT, "waiting"),
                 (("DIALOGUE_SLEEPER",), signal.SIGTSTP, "put back", signal.SIGCONT, "waiting"),
                 (("DIALOGUE_PREHANDLER",), signal.SIGTSTP, "put back", signal.SIGCONT,
                  "waiting"),
                 ((), signal.SIGTSTP, "mask", signal.SIGTSTP, "stopped"),
                 ((), signal.SIGTSTP, "mask", signal.SIGTERM, "signaled")]
        for libraries, first, held_at, second, outcome in cases:
            with self.subTest(libraries=libraries, first=first, held_at=held_at, second=second):
                log, wait_for = slow_put_back(self)
                preload = preloaded(self, *libraries, "DIALOGUE_SLOW_PUT_BACK")
                harness, pid = start_at_the_wait(self, job=True, env=log, preload=preload)
                for held in range(1, 4 if outcome == "waiting" else 2):
                    if held > 1:
                        harness.wait_for_the_key_wait(pid)
                    if isinstance(first, bytes):
                        harness.type(first)
                    else:
                        os.kill(pid, first)
                    if held_at == "mask":
                        self.assertEqual(harness.wait(), f"stopped {first}")
                        harness.fg()
                    wait_for(held_at, held)
                    os.kill(pid, second)
                if outcome != "waiting":
                    self.assertEqual(harness.wait(), f"{outcome} {second}")
                    self.assertEqual(harness.settings(), harness.settings_before)
                if outcome == "stopped":
                    harness.fg()
                if outcome != "signaled":
                    key_ends_the_wait(self, harness, pid)



def namespaces(test, *options):
    """unshare with the options (--pid, --mount), and --fork with --pid: as
    root, or else in a user namespace of its own, as a container's runtime
    starts a user who is not root. The test is skipped where neither may be
    made."""
    fork = ["--fork"] if "--pid" in options else []
    for user in ([], ["--user", "--map-root-user"]):
        unshare = ["unshare", *user, *options, *fork]
        probe = subprocess.run([*unshare, "true"], capture_output=True)
        if probe.returncode == 0:
            return unshare
    test.skipTest("no such namespace here: " + probe.stderr.decode().strip())


class Sandboxed(unittest.TestCase):
    """The key wait in containers and sandboxes, and under libraries, limits
    and terminals that users have."""

    def under(self, how):
        """The command prefix that starts the program so."""
        if how == "process 1 of a PID namespace":
            return namespaces(self, "--pid")
        if how == "/dev/null bound over /dev/tty":
            return [*namespaces(self, "--mount"), "sh", "-c",
                    'mount --bind /dev/null /dev/tty && exec "$@"', "sh"]
        if how == "no room for a queued signal":
            return ["prlimit", "--sigpending=0"]
        if how == "ECHO locked":
            if not settings_may_be_locked():
                self.skipTest("locking a terminal's settings takes CAP_SYS_ADMIN, not given here")
            return ECHO_LOCKED
        return []

    def preloading(self, libraries):
        """The environment that preloads the libraries (the variables that
        name them) with their settings, and a function that waits for a
        line of the slow put-back's log."""
        env, logged = dict(os.environ), None
        preloads = []
        for variable, settings in libraries.items():
            if variable == "DIALOGUE_SLOW_PUT_BACK":
                slow, logged = slow_put_back(self)
                env["SLOW_PUT_BACK_LOG"] = slow["SLOW_PUT_BACK_LOG"]
            preloads.append(preloaded(self, variable))
            env.update(settings)
        if preloads:
            env["LD_PRELOAD"] = " ".join(preloads)
        return env, logged

    def test_ways_out_end_it_as_they_should(self):
        # (how the program is started; the libraries preloaded into it,
        # with their settings; what is done at the wait, in turn: a signal
        # sent, a text waited for on the screen, a line waited for in the
        # slow put-back's log, a file that the program must not hold open
        # at the wait, a key typed; its status at the end). Each
        # ends with the terminal's settings as they were before.
        queued = signal.SIGRTMIN + 7
        cases = [
            # A library's handler that hands the signal back to its default
            # action: the signal comes again at the wait.
            ("", {"DIALOGUE_PREHANDLER": {"PREHANDLER_RESETHAND": "1"}},
             [("signal", signal.SIGUSR1), ("shown", b"handled by the library"),
              ("signal", signal.SIGUSR1)], -signal.SIGUSR1),
            ("ECHO locked", {}, [("key", b"k")], 0),
            # A real-time signal sent while there is no room for a queued
            # one, at the wait, and as the wait ends, where a library's
            # thread takes it.
            ("no room for a queued signal", {}, [("signal", queued)], -queued),
            ("no room for a queued signal", {"DIALOGUE_SLEEPER": {}, "DIALOGUE_SLOW_PUT_BACK": {}},
             [("key", b"k"), ("logged", "put back"), ("signal", queued)], -queued),
            # Ended while a stop is prepared, by a signal that the kernel
            # would discard at its default action there.
            ("process 1 of a PID namespace", {"DIALOGUE_SLOW_PUT_BACK": {}},
             [("signal", signal.SIGTSTP), ("logged", "put back"), ("signal", signal.SIGTERM)],
             128 + signal.SIGTERM),
            # The controlling terminal is standard error's all the same, and
            # what /dev/tty opened is not kept open.
            ("/dev/null bound over /dev/tty", {},
             [("not open", "/dev/tty"), ("key", b"k")], 0),
        ]
        degclass = program_path("degclass")
        for how, libraries, steps, status in cases:
            with self.subTest(how=how, libraries=list(libraries), steps=steps):
                prefix = self.under(how)
                env, logged = self.preloading(libraries)
                terminal = Terminal([*prefix, *command("degclass")], b"45\n", env=env)
                self.addCleanup(terminal.close)
                session = terminal.process.pid
                wait_until(lambda: programs_of_session(session, degclass), "it never started")
                pid = programs_of_session(session, degclass)[0]
                terminal.wait_for_raw_mode()
                wait_until_settled(pid)
                for what, step in steps:
                    if what == "signal":
                        os.kill(pid, step)
                    elif what == "shown":
                        terminal.read_until(step)
                        wait_until_settled(pid)
                    elif what == "logged":
                        logged(step)
                    elif what == "not open":
                        self.assertNotIn(step, files_open(pid, 3))
                    else:
                        terminal.type(step)
                self.assertEqual(terminal.finish(), status)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_started_in_the_background_as_process_1_of_a_pid_namespace(self):
        # As unshare --pid --fork starts it with & (and bwrap --unshare-pid
        # without --new-session): neither the job's process group nor the
        # shell's is of the namespace, and no stop stops the namespace's
        # process 1. The stop stops the rest of its group (unshare) and the
        # program ends, leaving the terminal alone: the shell is still
        # there, with the settings as they were.
        unshare = " ".join(namespaces(self, "--pid"))
        answers = answers_file(self)
        degclass = program_path("degclass")
        for name in ("dash", "bash"):
            with self.subTest(shell=name):
                shell = Shell(name)
                self.addCleanup(shell.close)
                shown = shell.run(f"{unshare} {shell_command('degclass')} <{answers} >/dev/null &"
                                  " echo job=$!")
                job = int(shown.split(b"job=")[1].split()[0])
                self.addCleanup(lambda job=job: process_state(job) and os.kill(job, signal.SIGKILL))
                wait_until(lambda: process_state(job) in (None, "Z", "T") and
                           not programs_of_session(shell.process.pid, degclass),
                           "the program kept waiting from the background")
                # (The shell may report the stopped job behind the line.)
                self.assertEqual(shell.run("echo alive").split(b"\r\n")[0], b"alive")
                self.assertTrue(SANE <= shell.stty_flags())


if __name__ == "__main__":
    require_bin()
    unittest.main()
