"""The programs on a real terminal: a pseudo-terminal that the test makes
each program's controlling terminal, as a person's console would be.
"""

import errno
import fcntl
import os
import re
import resource
import shutil
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from harness import EMULATOR, VARIANT, command, expected, program_path, require_bin, shell_command

WAIT = 10.0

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


class Terminal:
    """A program started on a fresh pseudo-terminal.

    With `piped` input, standard input is a pipe that holds those bytes and
    standard output is a pipe too; the terminal is then only the controlling
    terminal, where the key wait reads and echoes.
    """

    def __init__(self, program, piped=None, env=None, ignored=(), blocked=()):
        """`program` is a program of the build, or a whole command line; it
        starts with the `ignored` signals ignored and the `blocked` ones
        blocked."""
        self.open_terminal()
        self.start_process(
            command(program) if isinstance(program, str) else program,
            stdin=subprocess.PIPE if piped is not None else self.slave,
            stdout=subprocess.PIPE if piped is not None else self.slave,
            env=env, ignored=ignored, blocked=blocked,
        )
        if piped is not None:
            self.process.stdin.write(piped)
            self.process.stdin.close()

    def open_terminal(self):
        self.master, self.slave = os.openpty()
        self.settings_before = termios.tcgetattr(self.slave)
        self.screen = b""

    def start_process(self, command, stdin, stdout, env=None, ignored=(), blocked=()):
        """Starts the command in a new session whose controlling terminal is
        this one."""
        slave = self.slave

        def make_controlling_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            # The signals that end a program with a core dump leave none.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            for signal_number in ignored:
                signal.signal(signal_number, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, blocked)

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

    def still_waiting(self):
        """Whether the program, once it sleeps with nothing left to act on,
        is still there: waiting for a key."""
        wait_until(lambda: self.process.poll() is not None or settled(self.process.pid),
                   "the program never settled")
        return self.process.poll() is None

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


# The system calls that a program sleeps in while it waits for a key: read,
# poll, select, pselect6 and ppoll.
SLEEPING_CALLS = {"x86_64": {0, 7, 23, 270, 271}, "aarch64": {63, 72, 73}}[os.uname().machine]


def process_state(pid):
    """The state letter of the process (S, T, Z...), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0].decode()
    except OSError:
        return None


def wait_until(condition, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(what)
        time.sleep(0.005)


# The system calls of a sleep: nanosleep and clock_nanosleep.
NANOSLEEP_CALLS = {"x86_64": {35, 230}, "aarch64": {101, 115}}[os.uname().machine]


def system_call(pid):
    """The number of the system call that the process is in, or None: while
    it runs ("running"), or is neither running nor in a call (-1)."""
    try:
        with open(f"/proc/{pid}/syscall") as syscall:
            call = syscall.read().split()[0]
    except (OSError, IndexError):
        return None
    return int(call) if call.isdigit() else None


def settled(pid):
    """Whether the program sleeps in the key wait with no signal left to act
    on: every signal sent to it so far has been taken and acted on, or stays
    blocked."""
    try:
        with open(f"/proc/{pid}/status") as status:
            fields = dict(line.split(":", 1) for line in status)
    except OSError:
        return False
    call = system_call(pid)
    if call is None:
        return False
    # A signal that stays blocked while it sleeps is not for it to act on.
    pending = int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)
    return (fields["State"].split()[0] == "S" and pending & ~int(fields["SigBlk"], 16) == 0
            and call in SLEEPING_CALLS)


def runs(pid, executable):
    """Whether the process runs the executable, itself or under the emulator
    (whose command line then names it)."""
    if not EMULATOR:
        return os.readlink(f"/proc/{pid}/exe") == os.path.realpath(executable)
    with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
        arguments = cmdline.read().split(b"\0")
    return os.fsencode(executable) in arguments[1:]


def processes_running(executable):
    """(pid, the fields of /proc/PID/stat after the name) of each live
    process that runs the executable."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
            if not runs(entry, executable):
                continue
        except OSError:
            continue
        if fields[0] != b"Z":
            yield int(entry), fields


def programs_of_session(session, executable):
    """The live processes of the session that run the executable."""
    return [pid for pid, fields in processes_running(executable) if int(fields[3]) == session]


def start_time(pid):
    with open(f"/proc/{pid}/stat", "rb") as stat:
        return int(stat.read().rsplit(b")", 1)[1].split()[19])


# The signals that end a program by default and can come from outside.
ENDING_SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1,
                  signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
                  signal.SIGXCPU, signal.SIGXFSZ, signal.SIGPWR, signal.SIGIO, signal.SIGSTKFLT,
                  signal.SIGRTMIN, signal.SIGRTMIN + 7, signal.SIGRTMAX]
if EMULATOR:
    # qemu's user-mode emulation hands these on as no signal of the program
    # (its own translation of signal numbers): it keeps the machine's first
    # real-time signal for itself, and a MIPS program has no SIGSTKFLT.
    ENDING_SIGNALS.remove(signal.SIGRTMIN)
    if any("mips" in word for word in EMULATOR):
        ENDING_SIGNALS.remove(signal.SIGSTKFLT)


def wait_until_settled(pid):
    wait_until(lambda: settled(pid), "the key wait never settled")


def key_mode(settings):
    return not settings[3] & (termios.ICANON | termios.ECHO | termios.ISIG)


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
        self.assertTrue(terminal.still_waiting())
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
            b"\xf0\x9f\x98\x80": b"\xf0\x9f\x98\x80",  # beyond the first plane
            b"\xc2\xa0": b"\xc2\xa0",  # no-break space
            b"\xc2\x85": b"",  # the C1 controls U+0085 and U+009B (CSI)
            b"\xc2\x9b": b"",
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

    def test_a_signal_during_the_wait_restores_the_terminal(self):
        # Every signal that ends a program by default and can come from
        # outside, the real-time ones too; it ends it as that signal.
        for signal_number in ENDING_SIGNALS:
            with self.subTest(signal=signal_number):
                terminal = self.start("elemenu", piped=b"2\n")
                terminal.wait_for_key_mode()
                self.assertNotEqual(terminal.settings(), terminal.settings_before)
                terminal.process.send_signal(signal_number)
                self.assertEqual(terminal.finish(), -signal_number)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_signal_ignored_or_blocked_at_start_does_not_end_the_wait(self):
        for how in ("ignored", "blocked"):
            with self.subTest(how=how):
                signals = {how: (signal.SIGUSR1, signal.SIGHUP)}
                terminal = Terminal("degclass", b"45\n", **signals)
                self.addCleanup(terminal.close)
                terminal.wait_for_key_mode()
                terminal.process.send_signal(signal.SIGUSR1)
                terminal.process.send_signal(signal.SIGHUP)
                self.assertTrue(terminal.still_waiting())
                self.assertTrue(key_mode(terminal.settings()))
                terminal.type(b"k")
                self.assertEqual(terminal.finish(), 0)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_an_echo_that_the_terminal_holds_up_does_not_hold_up_a_signal(self):
        # With the terminal's output stopped the echo cannot be written; the
        # wait still takes a signal that ends it, or stops it.
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGALRM):
            with self.subTest(signal=signal_number):
                terminal = self.start("degclass", piped=b"45\n")
                self.addCleanup(termios.tcflow, terminal.slave, termios.TCOON)
                terminal.wait_for_key_mode()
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
        terminal = self.start("degclass", piped=b"45\n")
        terminal.wait_for_key_mode()
        wait_until_settled(terminal.process.pid)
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
            terminal = self.start("degclass", piped=b"45\n")
            terminal.wait_for_key_mode()
            wait_until_settled(terminal.process.pid)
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
        # one has set its key mode, another in the foreground: no job
        # control, so both share the terminal.
        degclass = program_path("degclass")
        script = (f"printf '45\\n' | {shell_command('degclass')} >/dev/null & "
                  "while stty -a | grep -q ' icanon'; do sleep 0.01; done; "
                  f"printf '45\\n' | {shell_command('degclass')} >/dev/null; wait")
        terminal = Terminal(["/bin/sh", "-c", script])
        self.addCleanup(terminal.close)
        session = terminal.process.pid

        def waiting():
            return [pid for pid in programs_of_session(session, degclass) if settled(pid)]

        wait_until(lambda: len(waiting()) == 2, "the two programs never both waited")
        # The first one ends, putting back the settings from before it; the
        # second one, which took the first one's key mode for the settings
        # before it, now waits on the terminal in line mode, and must leave
        # it so.
        first = min(waiting(), key=lambda pid: (start_time(pid), pid))
        os.kill(first, signal.SIGTERM)
        wait_until(lambda: len(programs_of_session(session, degclass)) == 1,
                   "the signal did not end the first program")
        self.assertEqual(terminal.settings(), terminal.settings_before)
        terminal.type(b"j\n")
        self.assertEqual(terminal.finish(), 0)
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
                self.assertTrue(terminal.still_waiting())
                terminal.type(b"z")
                self.assertEqual(terminal.finish(), 0)
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_stop_that_the_kernel_discards(self):
        # A session leader's process group is orphaned: the stop does not
        # happen, and the wait goes on in key mode.
        terminal = self.start("degclass", piped=b"45\n")
        terminal.wait_for_key_mode()
        wait_until_settled(terminal.process.pid)
        terminal.process.send_signal(signal.SIGTSTP)
        wait_until_settled(terminal.process.pid)
        self.assertTrue(key_mode(terminal.settings()))
        terminal.type(b"k")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.screen, b"k")
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_character_whose_bytes_come_apart(self):
        # (the pieces, the time between two pieces): each byte within a tenth
        # of a second of the one before, though not the whole character. A
        # run in which a piece came later than that proves nothing, and is
        # made again.
        cases = [([b"\xc3", b"\xb1"], 0), ([b"\xe2", b"\x82\xac"], 0),
                 ([b"\xe2", b"\x82", b"\xac"], 0), ([b"\xe2", b"\x82", b"\xac"], 0.06)]
        for pieces, gap in cases:
            with self.subTest(pieces=pieces, gap=gap):
                for _ in range(5):
                    terminal = self.start("railtrip", piped=b"100\n3\n")
                    terminal.wait_for_key_mode()
                    wait_until_settled(terminal.process.pid)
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
                        self.assertEqual(terminal.screen, b"".join(pieces))
                        break
                else:
                    self.skipTest("the machine held up every run's pieces past a tenth of a second")

    def test_a_continuation_while_the_rest_of_a_key_is_taken(self):
        for key in (b"\x1b", b"\x1b[A", b"ab"):
            with self.subTest(key=key):
                terminal = self.start("degclass", piped=b"45\n")
                terminal.wait_for_key_mode()
                wait_until_settled(terminal.process.pid)
                terminal.type(key)
                wait_until(lambda: terminal.pending_input() == 0, "the key was never read")
                terminal.process.send_signal(signal.SIGCONT)
                self.assertEqual(terminal.finish(), 0)
                self.assertEqual(terminal.settings(), terminal.settings_before)
                self.assertEqual(terminal.pending_input(), 0)

class Harness(Terminal):
    """The tests' own job-control shell (jobshell.py) on a fresh
    pseudo-terminal: it starts a program as a job, stops and continues it,
    and never touches the terminal's settings."""

    def __init__(self):
        self.job = None
        self.open_terminal()
        shell = os.path.join(os.path.dirname(os.path.abspath(__file__)), "jobshell.py")
        self.start_process([sys.executable, shell], subprocess.PIPE, subprocess.PIPE)

    def ask(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        ready, _, _ = select.select([self.process.stdout], [], [], WAIT)
        if not ready:
            raise AssertionError(f"no answer to {line!r}: the job never stopped or ended")
        return self.process.stdout.readline().decode().strip()

    def start(self, program, answers, background=False, blocked=(), ignored=(), preload=None):
        options = "bg " if background else ""
        if preload:
            options += f"preload={preload.replace(' ', ':')} "
        if blocked:
            options += "block=" + ",".join(str(int(number)) for number in blocked) + " "
        if ignored:
            options += "ignore=" + ",".join(str(int(number)) for number in ignored) + " "
        self.job = int(self.ask(f"start {options}{answers} {' '.join(command(program))}").split()[1])
        return self.job

    def take(self):
        """Takes the terminal back from the job while it runs."""
        self.ask("take")

    def wait(self):
        return self.ask("wait")

    def fg(self):
        self.ask("fg")

    def close(self):
        self.process.stdin.close()
        if self.job is not None and process_state(self.job) not in (None, "Z"):
            os.kill(self.job, signal.SIGKILL)
        super().close()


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

    def run(self, line, timeout=WAIT):
        """Types a command line and returns what the terminal showed between
        its echo and the next prompt."""
        start = len(self.screen)
        self.type(line.encode() + b"\n")
        echo = line.encode() + b"\r\n"
        echoed = self.read_until(echo, start=start).index(echo) + len(echo)
        shown = self.read_until(self.PROMPT, timeout=timeout, start=start + echoed)
        return shown[: shown.index(self.PROMPT)]

    def stty_flags(self):
        """The local flags that `stty -a` run in the shell reports."""
        return set(re.findall(rb"-?[a-z]+", self.run("stty -a")))

    def child(self, program):
        """The process id of the shell's child that runs the program."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            for pid, fields in processes_running(program_path(program)):
                if int(fields[1]) == self.process.pid:
                    return pid
            time.sleep(0.01)
        raise AssertionError(f"{program} never started")


SANE = {b"icanon", b"echo", b"isig"}


class JobControl(unittest.TestCase):
    """The key wait as a job: stopped, continued, started in the background
    and ended while stopped. The terminal's settings are checked under the
    tests' own shell and under dash, neither of which puts them right after
    a job; bash (which does) is used for the key, its echo and the status."""

    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        self.answers = os.path.join(folder, "answers")
        with open(self.answers, "wb") as answers:
            answers.write(b"45\n")
        self.command = f"{shell_command('degclass')} <{self.answers} >/dev/null"

    def harness(self):
        terminal = Harness()
        self.addCleanup(terminal.close)
        return terminal

    def at_the_wait(self, harness, blocked=()):
        pid = harness.start("degclass", self.answers, blocked=blocked)
        harness.wait_for_key_mode()
        wait_until_settled(pid)
        return pid

    def key_ends_the_wait(self, harness, pid):
        harness.wait_for_key_mode()
        wait_until_settled(pid)
        harness.type(b"k")
        self.assertEqual(harness.wait(), "exited 0")
        self.assertTrue(harness.drain().endswith(b"k"), harness.screen)
        self.assertEqual(harness.settings(), harness.settings_before)

    def test_stopped_at_the_wait_and_continued(self):
        # Each stopping signal stops it with the terminal as it was, by that
        # same signal.
        for stop in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=stop):
                harness = self.harness()
                pid = self.at_the_wait(harness)
                os.kill(pid, stop)
                self.assertEqual(harness.wait(), f"stopped {stop}")
                self.assertEqual(harness.settings(), harness.settings_before)
                # Stopped again as soon as it is continued, before it has set
                # its key mode again: still stopped with the terminal as it was.
                harness.fg()
                os.kill(pid, stop)
                self.assertEqual(harness.wait(), f"stopped {stop}")
                self.assertEqual(harness.settings(), harness.settings_before)
                harness.fg()
                self.key_ends_the_wait(harness, pid)

    def test_the_settings_are_put_back_when_the_group_has_lost_the_terminal(self):
        # The shell has taken the terminal back while the program waits in
        # key mode: ended or stopped, it puts the settings back all the same.
        for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGTSTP):
            with self.subTest(signal=signal_number):
                harness = self.harness()
                pid = self.at_the_wait(harness)
                harness.take()
                self.assertTrue(key_mode(harness.settings()))
                os.kill(pid, signal_number)
                ending = "stopped" if signal_number == signal.SIGTSTP else "signaled"
                self.assertEqual(harness.wait(), f"{ending} {signal_number}")
                self.assertEqual(harness.settings(), harness.settings_before)

    def test_a_signal_blocked_at_start_stays_blocked_while_stopped(self):
        harness = self.harness()
        pid = self.at_the_wait(harness, blocked=(signal.SIGTERM,))
        os.kill(pid, signal.SIGTSTP)
        self.assertEqual(harness.wait(), f"stopped {signal.SIGTSTP}")
        os.kill(pid, signal.SIGTERM)
        harness.fg()
        self.key_ends_the_wait(harness, pid)

    def test_started_in_the_background_it_waits_for_the_terminal(self):
        # Another program has the terminal in a mode of its own while the
        # job starts; it puts the terminal back before the job comes to the
        # foreground, and the job must restore those settings, not the other
        # program's.
        harness = self.harness()
        other = termios.tcgetattr(harness.slave)
        other[3] &= ~(termios.ICANON | termios.ECHO)
        termios.tcsetattr(harness.slave, termios.TCSANOW, other)
        other = harness.settings()
        pid = harness.start("degclass", self.answers, background=True)
        self.assertEqual(harness.wait(), f"stopped {signal.SIGTTOU}")
        self.assertEqual(harness.settings(), other)
        termios.tcsetattr(harness.slave, termios.TCSANOW, harness.settings_before)
        harness.fg()
        self.key_ends_the_wait(harness, pid)

    def test_a_stopped_job_can_be_ended(self):
        for background in (False, True):
            for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                with self.subTest(background=background, signal=signal_number):
                    harness = self.harness()
                    if background:
                        pid = harness.start("degclass", self.answers, background=True)
                        self.assertEqual(harness.wait(), f"stopped {signal.SIGTTOU}")
                    else:
                        pid = self.at_the_wait(harness)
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
        shell.wait_for_key_mode()
        wait_until_settled(shell.child("degclass"))
        shell.type(b"k")
        shown = shell.read_until(Shell.PROMPT, start=start)
        self.assertTrue(shown.endswith(b"k" + Shell.PROMPT), shown)
        self.assertEqual(shell.run("echo status=$?").strip(), b"status=0")

    def stop_at_the_wait(self, shell):
        start = len(shell.screen)
        shell.type(self.command.encode() + b"\n")
        shell.wait_for_key_mode()
        pid = shell.child("degclass")
        wait_until_settled(pid)
        os.kill(pid, signal.SIGTSTP)
        shell.read_until(Shell.PROMPT, start=start + len(self.command))
        return pid

    def test_stopped_and_brought_back_under_the_shells(self):
        for name in ("dash", "bash"):
            with self.subTest(shell=name):
                shell = self.shell(name)
                self.stop_at_the_wait(shell)
                if name == "dash":
                    self.assertTrue(SANE <= shell.stty_flags())
                self.key_ends_the_wait_after_fg(shell)
                if name == "dash":
                    self.assertTrue(SANE <= shell.stty_flags())

    def test_timeout_ends_a_waiting_program(self):
        shell = self.shell("dash")
        shown = shell.run(f"printf '300\\n' | timeout 3 {shell_command('payslip')} >/dev/null;"
                          " echo status=$?", timeout=3 * WAIT)
        self.assertIn(b"status=124", shown)
        self.assertTrue(SANE <= shell.stty_flags())


def loads_libraries(path):
    """Whether the program is linked dynamically, so that it can be given a
    library to preload."""
    headers = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True).stdout
    return "INTERP" in headers


# Linux's input flag for UTF-8 line editing, which Python does not name.
IUTF8 = getattr(termios, "IUTF8", 0o40000)


class WaysOut(unittest.TestCase):
    """The key wait's ways out where the process, the terminal or the
    signals are not as a plain start has them."""

    def job_with_answers(self):
        """The tests' job-control shell, and a file of answers for degclass."""
        harness = Harness()
        self.addCleanup(harness.close)
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        answers = os.path.join(folder, "answers")
        with open(answers, "wb") as file:
            file.write(b"45\n")
        return harness, answers

    def test_as_process_1_an_ending_signal_ends_it_with_the_status_a_shell_reports(self):
        # The kernel ignores a signal at its default action for the first
        # process of a PID namespace, as in a container.
        probe = subprocess.run(["unshare", "--pid", "--fork", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no PID namespace here: " + probe.stderr.decode().strip())
        terminal = Terminal(["unshare", "--pid", "--fork", *command("degclass")], b"45\n")
        self.addCleanup(terminal.close)
        terminal.wait_for_key_mode()
        session = terminal.process.pid
        wait_until(lambda: programs_of_session(session, program_path("degclass")),
                   "degclass never started")
        pid = programs_of_session(session, program_path("degclass"))[0]
        wait_until_settled(pid)
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(terminal.finish(), 128 + signal.SIGTERM)
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_handler_there_before_the_wait_runs_and_the_wait_goes_on(self):
        library = os.environ.get("DIALOGUE_PREHANDLER")
        if not library or not loads_libraries(program_path("degclass")):
            self.skipTest("the programs of this build load no library")
        preload = " ".join(filter(None, [library, os.environ.get("LD_PRELOAD")]))
        terminal = Terminal("degclass", b"45\n", env=dict(os.environ, LD_PRELOAD=preload))
        self.addCleanup(terminal.close)
        terminal.wait_for_key_mode()
        wait_until_settled(terminal.process.pid)
        terminal.process.send_signal(signal.SIGUSR1)
        terminal.read_until(b"handled by the library")
        wait_until_settled(terminal.process.pid)
        self.assertTrue(key_mode(terminal.settings()))
        terminal.type(b"k")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_a_change_made_by_another_program_during_the_wait_stays(self):
        # The line speed and IUTF8 change while it waits: the key mode's
        # fields come back as they were, and those changes stay.
        terminal = Terminal("degclass", b"45\n")
        self.addCleanup(terminal.close)
        terminal.wait_for_key_mode()
        wait_until_settled(terminal.process.pid)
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

    def test_with_no_descriptor_for_the_terminal_it_waits_on_a_standard_one(self):
        # /dev/tty cannot be opened (three descriptors at most, which a
        # program that loads libraries cannot even start with), or only
        # above what select can watch; standard error is the terminal.
        take_low_descriptors = (
            "import os, resource, sys\n"
            "resource.setrlimit(resource.RLIMIT_NOFILE, (2048, 2048))\n"
            "null = os.open(os.devnull, os.O_RDONLY)\n"
            "for descriptor in range(3, 1024):\n"
            "    os.dup2(null, descriptor) if descriptor != null else os.set_inheritable(null, True)\n"
            "os.execvp(sys.argv[1], sys.argv[1:])\n")
        starts = {"every low descriptor taken": [sys.executable, "-c", take_low_descriptors]}
        if not loads_libraries(program_path("degclass")):
            starts["three descriptors at most"] = ["prlimit", "--nofile=3"]
        for how, start in starts.items():
            with self.subTest(how=how):
                terminal = Terminal([*start, *command("degclass")], b"45\n")
                self.addCleanup(terminal.close)
                terminal.wait_for_key_mode()
                terminal.type(b"k")
                self.assertEqual(terminal.finish(), 0)
                self.assertEqual(terminal.screen, b"k")
                self.assertEqual(terminal.settings(), terminal.settings_before)

    def test_started_in_the_background_with_the_stop_ignored_it_ends_without_a_key(self):
        # The terminal would not stop it for setting its settings: it leaves
        # them alone and ends, as it would on a read that fails.
        for ignored, blocked in (((signal.SIGTTOU,), ()), ((), (signal.SIGTTOU,))):
            with self.subTest(ignored=ignored, blocked=blocked):
                harness, answers = self.job_with_answers()
                harness.start("degclass", answers, background=True, ignored=ignored,
                              blocked=blocked)
                self.assertEqual(harness.wait(), "exited 0")
                self.assertEqual(harness.settings(), harness.settings_before)

    def test_a_continuation_while_the_stop_is_prepared_cancels_it(self):
        # The settings are put back slowly before the stop; SIGCONT comes
        # meanwhile: the program is not left stopped, and the key ends it.
        library = os.environ.get("DIALOGUE_SLOW_PUT_BACK")
        if not library or not loads_libraries(program_path("degclass")):
            self.skipTest("the programs of this build load no library")
        harness, answers = self.job_with_answers()
        preload = " ".join(filter(None, [library, os.environ.get("LD_PRELOAD")]))
        pid = harness.start("degclass", answers, preload=preload)
        for _ in range(3):
            harness.wait_for_key_mode()
            wait_until_settled(pid)
            os.kill(pid, signal.SIGTSTP)
            wait_until(lambda: system_call(pid) in NANOSLEEP_CALLS, "the put-back never began")
            os.kill(pid, signal.SIGCONT)
        harness.wait_for_key_mode()
        wait_until_settled(pid)
        harness.type(b"k")
        self.assertEqual(harness.wait(), "exited 0")
        self.assertEqual(harness.settings(), harness.settings_before)

if __name__ == "__main__":
    require_bin()
    unittest.main()
