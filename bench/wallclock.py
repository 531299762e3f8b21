# SPDX-License-Identifier: MIT
"""Times whole runs of two programs in pairs, one run of each in turn, so
that whatever else the machine does falls on both alike: its answers on
standard input from a pipe, and with --terminal a pseudo-terminal as its
controlling terminal, on which the key is typed before the program starts
(it waits in line mode until the key wait takes it). Prints the median time
of each, in milliseconds, and the ratio of the second to the first.

  python3 bench/wallclock.py [--terminal] [--runs N] ANSWERS REFERENCE PROGRAM
"""

import os
import statistics
import subprocess
import sys
import time


def run_once(program, answers, terminal):
    if not terminal:
        start = time.perf_counter()
        subprocess.run([program], input=answers, stdout=subprocess.DEVNULL,
                       start_new_session=True, check=True)
        return time.perf_counter() - start
    main, secondary = os.openpty()
    os.write(main, b"k")

    def controlling_terminal():
        os.setsid()
        os.close(os.open(os.ttyname(secondary), os.O_RDWR))

    start = time.perf_counter()
    process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               preexec_fn=controlling_terminal)
    process.communicate(answers, timeout=60)
    elapsed = time.perf_counter() - start
    os.close(main)
    os.close(secondary)
    return elapsed


def main():
    arguments = sys.argv[1:]
    terminal = "--terminal" in arguments
    if terminal:
        arguments.remove("--terminal")
    runs = 200
    if arguments[0] == "--runs":
        runs = int(arguments[1])
        arguments = arguments[2:]
    answers, reference, program = arguments
    answers = answers.encode().decode("unicode_escape").encode("latin-1")
    times = {reference: [], program: []}
    for _ in range(runs):
        for name in (reference, program):
            times[name].append(run_once(name, answers, terminal))
    first = statistics.median(times[reference]) * 1000
    second = statistics.median(times[program]) * 1000
    print(f"{first:.3f} {second:.3f} {second / first:.2f}")


if __name__ == "__main__":
    main()
