# SPDX-License-Identifier: MIT
"""The terminals of the end-to-end tests: a fresh pseudo-terminal that is a
program's controlling terminal, as a person's console would be; the tests'
own job-control shell on one (jobshell.py); an interactive shell on one.
"""

import errno
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from harness import command, expected, program_path
from procfs import WAIT, process_state, processes_running, settled, wait_until, wait_until_settled


def raw_mode(settings):
    """Whether the settings are the key wait's: no line editing, no echo, no
    signals from keys."""
    return not settings[3] & (termios.ICANON | termios.ECHO | termios.ISIG)


def on_screen(*parts):
    """The fixed texts as the terminal shows them: each newline as CR LF."""
    return expected(*parts).replace(b"\n", b"\r\n")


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

    def wait_for_raw_mode(self):
        """Waits until the program has put the terminal into its raw mode."""
        deadline = time.monotonic() + WAIT
        while termios.tcgetattr(self.slave)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise AssertionError("the key wait never began")
            time.sleep(0.01)

    def wait_for_the_key_wait(self, pid=None):
        """Waits until the program (the terminal's own process, or the one
        that `pid` names) waits for a key: the terminal in its raw mode, the
        program asleep with nothing left to act on. Returns its process id."""
        pid = pid or self.process.pid
        self.wait_for_raw_mode()
        wait_until_settled(pid)
        return pid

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

    def window_size(self):
        """The terminal's rows and columns."""
        size = fcntl.ioctl(self.slave, termios.TIOCGWINSZ, struct.pack("HHHH", 0, 0, 0, 0))
        return struct.unpack("HHHH", size)[:2]

    def set_window_size(self, rows, columns):
        """Resizes the terminal's window, as a terminal emulator does when its
        window is resized: the terminal's foreground group gets SIGWINCH."""
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def hang_up(self):
        """Closes the terminal's other side, as a terminal emulator closed
        with its window: the terminal is hung up."""
        os.close(self.master)
        self.master = None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()
        if self.master is not None:
            os.close(self.master)
        os.close(self.slave)


class Harness(Terminal):
    """The tests' own job-control shell (jobshell.py) on a fresh
    pseudo-terminal: it starts a program as a job, stops and continues it,
    and never touches the terminal's settings."""

    def __init__(self, env=None):
        """The shell, and each job it starts, has the environment `env`; the
        answers of its jobs are in a folder of its own."""
        self.job = None
        self.folder = tempfile.mkdtemp()
        self.open_terminal()
        shell = os.path.join(os.path.dirname(os.path.abspath(__file__)), "jobshell.py")
        self.start_process([sys.executable, shell], subprocess.PIPE, subprocess.PIPE, env)

    def ask(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        ready, _, _ = select.select([self.process.stdout], [], [], WAIT)
        if not ready:
            raise AssertionError(f"no answer to {line!r}: the job never stopped or ended")
        return self.process.stdout.readline().decode().strip()

    def start(self, program="degclass", answers=b"45\n", background=False, blocked=(), ignored=(),
              preload=None):
        """Starts the program as a job, in the foreground unless `background`,
        with the answers on its standard input (from a file), the `blocked`
        and `ignored` signals so and the `preload` libraries (as LD_PRELOAD
        names them) preloaded. Returns its process id."""
        path = os.path.join(self.folder, "answers")
        with open(path, "wb") as file:
            file.write(answers)
        options = "bg " if background else ""
        if preload:
            options += f"preload={preload.replace(' ', ':')} "
        if blocked:
            options += "block=" + ",".join(str(int(number)) for number in blocked) + " "
        if ignored:
            options += "ignore=" + ",".join(str(int(number)) for number in ignored) + " "
        self.job = int(self.ask(f"start {options}{path} {' '.join(command(program))}").split()[1])
        return self.job

    def take(self):
        """Takes the terminal back from the job while it runs."""
        self.ask("take")

    def wait(self):
        return self.ask("wait")

    def finish(self):
        """Waits until the job ends, with its status as subprocess gives it
        (-N: ended by signal N); a stop fails the test."""
        how, number = self.wait().split()
        if how == "stopped":
            raise AssertionError(f"the job stopped by signal {number}")
        self.drain(0.05)
        return int(number) if how == "exited" else -int(number)

    def fg(self):
        self.ask("fg")

    def bg(self):
        self.ask("bg")

    def close(self):
        self.process.stdin.close()
        if self.job is not None and process_state(self.job) not in (None, "Z"):
            os.kill(self.job, signal.SIGKILL)
        super().close()
        shutil.rmtree(self.folder)


class Shell(Terminal):
    """An interactive job-control shell on a fresh pseudo-terminal, as a
    person would have it: its prompt is "$ "."""

    PROMPT = b"$ "

    def __init__(self, shell):
        path = shutil.which(shell)
        if path is None:
            raise unittest.SkipTest(f"no {shell} on PATH (tests/setup-machine installs it)")
        self.open_terminal()
        # Wide enough that no command line wraps.
        self.set_window_size(24, 250)
        arguments = {"bash": ["--norc", "--noprofile", "-i"], "dash": ["-i"]}[shell]
        env = {"PATH": os.environ["PATH"], "PS1": "$ ", "TERM": "dumb", "LANG": "C.UTF-8"}
        self.start_process([path, *arguments], self.slave, self.slave, env)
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


# A command prefix that starts the program with every descriptor below
# 1024 (select's FD_SETSIZE) taken, so that /dev/tty can be opened only
# above them.
LOW_DESCRIPTORS_TAKEN = [sys.executable, "-c", (
    "import os, resource, sys\n"
    "resource.setrlimit(resource.RLIMIT_NOFILE, (2048, 2048))\n"
    "null = os.open(os.devnull, os.O_RDONLY)\n"
    "for descriptor in range(3, 1024):\n"
    "    os.dup2(null, descriptor) if descriptor != null else os.set_inheritable(null, True)\n"
    "os.execvp(sys.argv[1], sys.argv[1:])\n")]


def standard_descriptors(modes):
    """A command prefix that opens the controlling terminal (standard error's)
    again as each of the standard descriptors, in the access modes given as
    in "-,w,rw": "r", "w" or "rw" for reading, writing or both; "-" leaves
    that one as it is."""
    return [sys.executable, "-c", (
        "import os, sys\n"
        "terminal = os.ttyname(2)\n"
        "flags = {'r': os.O_RDONLY, 'w': os.O_WRONLY, 'rw': os.O_RDWR}\n"
        "for descriptor, mode in enumerate(sys.argv[1].split(',')):\n"
        "    if mode != '-':\n"
        "        opened = os.open(terminal, flags[mode] | os.O_NOCTTY)\n"
        "        os.dup2(opened, descriptor)\n"
        "        os.close(opened)\n"
        "os.execvp(sys.argv[2], sys.argv[2:])\n"), modes]


# The ioctl that sets which of a terminal's settings are locked (Linux),
# which Python does not name, and the kernel's struct termios that it takes:
# four flag words, the line discipline, 19 control characters.
TIOCSLCKTRMIOS = 0x5457
KERNEL_TERMIOS = "4IB19x"

# A command prefix that locks the ECHO flag of the controlling terminal
# (standard error's) as it is, as a supervisor may lock part of a
# terminal's settings.
ECHO_LOCKED = [sys.executable, "-c", (
    "import fcntl, os, struct, sys, termios\n"
    f"locked = struct.pack({KERNEL_TERMIOS!r}, 0, 0, 0, termios.ECHO, 0)\n"
    f"fcntl.ioctl(2, {TIOCSLCKTRMIOS}, locked)\n"
    "os.execvp(sys.argv[1], sys.argv[1:])\n")]


def settings_may_be_locked():
    """Whether this process may lock a terminal's settings (it takes
    CAP_SYS_ADMIN)."""
    master, slave = os.openpty()
    try:
        fcntl.ioctl(slave, TIOCSLCKTRMIOS, struct.pack(KERNEL_TERMIOS, 0, 0, 0, 0, 0))
        return True
    except PermissionError:
        return False
    finally:
        os.close(master)
        os.close(slave)


def loads_libraries(path):
    """Whether the program is linked dynamically, so that it can be given a
    library to preload."""
    headers = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True).stdout
    return "INTERP" in headers


def preloaded(test, *library_variables):
    """LD_PRELOAD with the libraries that the environment variables name put
    first, in that order; the test is skipped where the programs load no
    library."""
    libraries = [os.environ.get(variable) for variable in library_variables]
    if not all(libraries) or not loads_libraries(program_path("degclass")):
        test.skipTest("the programs of this build load no library")
    return " ".join(filter(None, [*libraries, os.environ.get("LD_PRELOAD")]))


def answers_file(test, answers=b"45\n"):
    """A file of answers, removed after the test."""
    folder = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, folder)
    path = os.path.join(folder, "answers")
    with open(path, "wb") as file:
        file.write(answers)
    return path


def key_ends_the_wait(test, terminal, pid=None, key=b"k"):
    """Once the program waits in its raw mode with nothing left to act on,
    the key ends it with status 0 and the settings as they were before."""
    terminal.wait_for_the_key_wait(pid)
    terminal.type(key)
    test.assertEqual(terminal.finish(), 0)
    test.assertEqual(terminal.settings(), terminal.settings_before)


def job_shell(test, env=None):
    """The tests' job-control shell on a terminal of its own, closed after
    the test; `env` adds to the environment of the shell and its jobs."""
    harness = Harness(dict(os.environ, **env) if env else None)
    test.addCleanup(harness.close)
    return harness


def start_at_the_wait(test, program="degclass", answers=b"45\n", job=False, env=None, preload=None,
                      blocked=(), ignored=(), prefix=()):
    """Starts the program with the answers and waits until it waits for a
    key: as the leader of a session whose terminal is a fresh one, the
    answers piped to it and the `prefix` command (which ends in an exec of
    the program) before it; with `job`, as a job of the tests' job-control
    shell (jobshell.py), the answers from a file. `env` adds to its
    environment, `preload` is LD_PRELOAD (as preloaded gives it), and the
    `blocked` and `ignored` signals are so from its start. Returns the
    terminal (a Harness for a job) and the program's process id."""
    if job:
        terminal = job_shell(test, env)
        pid = terminal.start(program, answers, blocked=blocked, ignored=ignored, preload=preload)
    else:
        env = dict(os.environ, **(env or {}))
        if preload:
            env["LD_PRELOAD"] = preload
        terminal = Terminal([*prefix, *command(program)], answers, env=env, blocked=blocked,
                            ignored=ignored)
        test.addCleanup(terminal.close)
        pid = terminal.process.pid
    return terminal, terminal.wait_for_the_key_wait(pid)
