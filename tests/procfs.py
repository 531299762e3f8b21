# SPDX-License-Identifier: MIT
"""What /proc tells of the programs under test: their state, their
signals, the bytes they have read, the processes of a session. The tests
wait on these, never on a time window."""

import os
import signal
import time

from harness import EMULATOR

WAIT = 10.0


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


def bytes_read(pid):
    """How many bytes the process has read so far, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/io") as io:
            return int(dict(line.split(":", 1) for line in io)["rchar"])
    except OSError:
        return None


# A signal that the key wait lets in while it sleeps, and that no test
# blocks at the start.
PROBE = signal.SIGALRM


def settled(pid):
    """Whether the program sleeps in the key wait with no signal left to act
    on: asleep with the caught signals let in (they are blocked everywhere
    else in the wait), and every signal sent to it so far taken, or blocked
    since the start."""
    try:
        with open(f"/proc/{pid}/status") as status:
            fields = dict(line.split(":", 1) for line in status)
    except OSError:
        return False
    blocked = int(fields["SigBlk"], 16)
    pending = int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)
    return (fields["State"].split()[0] == "S" and not blocked & 1 << (PROBE - 1)
            and pending & ~blocked == 0)


def wait_until_settled(pid):
    wait_until(lambda: settled(pid), "the key wait never settled")


def files_open(pid, lowest=0):
    """What the process's open descriptors numbered `lowest` or more are open
    on (their links in /proc), by the number of the descriptor."""
    numbers = sorted(number for number in map(int, os.listdir(f"/proc/{pid}/fd"))
                     if number >= lowest)
    return [os.readlink(f"/proc/{pid}/fd/{number}") for number in numbers]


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
