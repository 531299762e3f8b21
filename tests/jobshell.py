# SPDX-License-Identifier: MIT
"""A small job-control shell for the tests, run as the leader of a session
whose controlling terminal is the test's pseudo-terminal.

Unlike bash, it never touches the terminal's settings: whatever a program
leaves there stays for the test to see. It takes one command a line on
standard input and answers each with one line on standard output:

  start [bg] [block=SIG,...] [ignore=SIG,...] [preload=LIB:...] FILE PROGRAM...
                               start the program as a job of its own, with
                               FILE as its standard input, in the foreground
                               (or in the background), with those signals
                               blocked or ignored, and those libraries
                               preloaded: "pid N"
  wait                         wait until the job stops or ends, and take the
                               terminal back: "stopped SIG", "exited N" or
                               "signaled SIG"
  fg                           give the job the terminal and continue it: "ok"
  bg                           continue the job, keeping the terminal: "ok"
  take                         take the terminal back while the job runs: "ok"
"""

import errno
import os
import signal
import sys

TERMINAL = 2  # standard error is the terminal


def start(words):
    background = "bg" in words[:2]
    if background:
        words.remove("bg")
    signals = {"block": set(), "ignore": set()}
    preload = None
    while words[0].split("=")[0] in (*signals, "preload"):
        option, value = words.pop(0).split("=", 1)
        if option == "preload":
            preload = value
        else:
            signals[option] = {int(number) for number in value.split(",")}
    answers, program = words[0], words[1:]
    job = os.fork()
    if job == 0:
        # Both sides put the job in its group and, in the foreground, give it
        # the terminal, whichever of them runs first.
        os.setpgid(0, 0)
        if not background:
            os.tcsetpgrp(TERMINAL, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        signal.signal(signal.SIGHUP, signal.SIG_DFL)
        for number in signals["ignore"]:
            signal.signal(number, signal.SIG_IGN)
        signal.pthread_sigmask(signal.SIG_SETMASK, signals["block"])
        os.dup2(os.open(answers, os.O_RDONLY), 0)
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        if preload:
            os.environ["LD_PRELOAD"] = preload
        os.execvp(program[0], program)
    try:
        os.setpgid(job, job)
    except OSError as error:
        # The job has already run exec, after it put itself in its group.
        if error.errno != errno.EACCES:
            raise
    if not background:
        os.tcsetpgrp(TERMINAL, job)
    return job


def main():
    # A shell that gives the terminal away and takes it back is not stopped
    # for doing so from the background; it outlives a hangup of its
    # terminal, as a supervisor would.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    job = None
    for line in sys.stdin:
        words = line.split()
        if words[0] == "start":
            job = start(words[1:])
            answer = f"pid {job}"
        elif words[0] == "wait":
            _, status = os.waitpid(job, os.WUNTRACED)
            try:
                os.tcsetpgrp(TERMINAL, os.getpgrp())
            except OSError as error:
                # A terminal that was hung up is nobody's.
                if error.errno not in (errno.EIO, errno.ENOTTY):
                    raise
            if os.WIFSTOPPED(status):
                answer = f"stopped {os.WSTOPSIG(status)}"
            elif os.WIFSIGNALED(status):
                answer = f"signaled {os.WTERMSIG(status)}"
            else:
                answer = f"exited {os.WEXITSTATUS(status)}"
        elif words[0] == "fg":
            os.tcsetpgrp(TERMINAL, job)
            os.killpg(job, signal.SIGCONT)
            answer = "ok"
        elif words[0] == "bg":
            os.killpg(job, signal.SIGCONT)
            answer = "ok"
        elif words[0] == "take":
            os.tcsetpgrp(TERMINAL, os.getpgrp())
            answer = "ok"
        else:
            answer = f"unknown {words[0]}"
        print(answer, flush=True)


if __name__ == "__main__":
    main()
