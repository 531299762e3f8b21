# SPDX-License-Identifier: MIT
"""What /proc tells of the programs under test: their state, the system call
each sleeps in, their signals, the processes of a session. The tests wait on
these, never on a time window."""

import os
import time

from harness import EMULATOR

WAIT = 10.0

# The numbers of the system calls that a program sleeps in while it waits
# for a key (read, select, poll, pselect6, ppoll and their 64-bit time
# forms) and of a sleep (nanosleep, clock_nanosleep), by the ELF machine of
# the program's executable: a 32-bit program on a 64-bit kernel reports its
# own numbers, and a program under qemu's emulation the host's.
SYSTEM_CALLS = {
    # x86-64
    (62, 2): {"sleeping": {0, 7, 23, 270, 271}, "nanosleep": {35, 230}, "ppoll": {271}},
    # i386
    (3, 1): {"sleeping": {3, 82, 142, 168, 308, 309, 413, 414}, "nanosleep": {162, 267, 407},
             "ppoll": {309, 414}},
    # 32-bit ARM
    (40, 1): {"sleeping": {3, 142, 168, 335, 336, 413, 414}, "nanosleep": {162, 265, 407},
              "ppoll": {336, 414}},
    # s390x
    (22, 2): {"sleeping": {3, 142, 168, 301, 302}, "nanosleep": {162, 262}, "ppoll": {302}},
    # the generic numbers: AArch64, RISC-V, LoongArch
    (183, 2): {"sleeping": {63, 72, 73}, "nanosleep": {101, 115}, "ppoll": {73}},
    (243, 2): {"sleeping": {63, 72, 73}, "nanosleep": {101, 115}, "ppoll": {73}},
    (258, 2): {"sleeping": {63, 72, 73}, "nanosleep": {101, 115}, "ppoll": {73}},
}


def elf_machine(pid):
    """(e_machine, ELF class) of the executable that the process runs."""
    with open(f"/proc/{pid}/exe", "rb") as executable:
        header = executable.read(20)
    order = "little" if header[5] == 1 else "big"
    return int.from_bytes(header[18:20], order), header[4]


def system_calls(pid, kind):
    """The numbers of that kind of call ("sleeping", "nanosleep" or "ppoll") for the
    process, or None where this machine's numbers are not known here."""
    try:
        table = SYSTEM_CALLS.get(elf_machine(pid))
    except OSError:
        return None
    return table[kind] if table else None


def calls_known(pid):
    return system_calls(pid, "sleeping") is not None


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


def system_call_with_arguments(pid):
    """The number of the system call that the process is in and its
    arguments, or None: while it runs ("running"), or is neither running nor
    in a call (-1)."""
    try:
        with open(f"/proc/{pid}/syscall") as syscall:
            fields = syscall.read().split()
    except OSError:
        return None
    if not fields or not fields[0].isdigit():
        return None
    return int(fields[0]), [int(argument, 16) for argument in fields[1:7]]


def system_call(pid):
    """The number of the system call that the process is in, or None."""
    call = system_call_with_arguments(pid)
    return call[0] if call else None


def in_nanosleep(pid):
    calls = system_calls(pid, "nanosleep")
    return calls is not None and system_call(pid) in calls


def sleeps_until_a_deadline(pid):
    """Whether the process sleeps in ppoll with a timeout, as the key wait
    does once it has read a key's first byte (its first sleep has none);
    None where the machine's call numbers are not known here."""
    calls = system_calls(pid, "ppoll")
    if calls is None:
        return None
    call = system_call_with_arguments(pid)
    # The timeout is ppoll's third argument.
    return call is not None and call[0] in calls and call[1][2] != 0


def settled(pid):
    """Whether the program sleeps in the key wait with no signal left to act
    on: every signal sent to it so far has been taken and acted on, or stays
    blocked. Where the machine's call numbers are not known here, a sleep in
    any call counts."""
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
    sleeping = system_calls(pid, "sleeping")
    return (fields["State"].split()[0] == "S" and pending & ~int(fields["SigBlk"], 16) == 0
            and (sleeping is None or call in sleeping))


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


def start_time(pid):
    with open(f"/proc/{pid}/stat", "rb") as stat:
        return int(stat.read().rsplit(b")", 1)[1].split()[19])
