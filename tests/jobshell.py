"""A small job-control shell for the tests, run as the leader of a session
whose controlling terminal is the test's pseudo-terminal.

Unlike bash, it never touches the terminal's settings: whatever a program
leaves there stays for the test to see. It takes one command a line on
standard input and answers each with one line on standard output:

  start [bg] FILE PROGRAM...   start the program as a job of its own, with
                               FILE as its standard input, in the foreground
                               (or in the background): "pid N"
  wait                         wait until the job stops or ends, and take the
                               terminal back: "stopped SIG", "exited N" or
                               "signaled SIG"
  fg                           give the job the terminal and continue it: "ok"
"""

import os
import signal
import sys

TERMINAL = 2  # standard error is the terminal


def main():
    # A shell that gives the terminal away and takes it back is not stopped
    # for doing so from the background.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    job = None
    for line in sys.stdin:
        words = line.split()
        if words[0] == "start":
            background = words[1] == "bg"
            if background:
                words.pop(1)
            answers, program = words[1], words[2:]
            job = os.fork()
            if job == 0:
                os.setpgid(0, 0)
                if not background:
                    os.tcsetpgrp(TERMINAL, os.getpid())
                signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                os.dup2(os.open(answers, os.O_RDONLY), 0)
                os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
                os.execv(program[0], program)
            os.setpgid(job, job)
            if not background:
                os.tcsetpgrp(TERMINAL, job)
            answer = f"pid {job}"
        elif words[0] == "wait":
            _, status = os.waitpid(job, os.WUNTRACED)
            os.tcsetpgrp(TERMINAL, os.getpgrp())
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
        else:
            answer = f"unknown {words[0]}"
        print(answer, flush=True)


if __name__ == "__main__":
    main()
