# SPDX-License-Identifier: MIT
"""Counts the instructions of one whole run of a program with callgrind:
its answers on standard input from a pipe, and with --terminal a
pseudo-terminal as its controlling terminal, on which one key is pressed
once the program has set the terminal for the key wait.

  python3 bench/instructions.py [--terminal] ANSWERS PROGRAM
"""

import os
import re
import subprocess
import sys
import tempfile
import termios
import time


def count(program, answers, terminal):
    with tempfile.NamedTemporaryFile("r", suffix=".log") as log:
        command = ["valgrind", "--tool=callgrind", os.environ.get("CALLGRIND_OUT", "--callgrind-out-file=/dev/null"),
                   f"--log-file={log.name}", program]
        if not terminal:
            subprocess.run(command, input=answers, stdout=subprocess.DEVNULL,
                           start_new_session=True, check=True)
        else:
            main, secondary = os.openpty()
            settings = termios.tcgetattr(secondary)

            def controlling_terminal():
                os.setsid()
                os.close(os.open(os.ttyname(secondary), os.O_RDWR))

            process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       preexec_fn=controlling_terminal)
            process.stdin.write(answers)
            process.stdin.close()
            deadline = time.monotonic() + 120
            while termios.tcgetattr(secondary)[3] == settings[3]:
                if time.monotonic() > deadline or process.poll() is not None:
                    raise SystemExit(f"{program} never waited for a key")
                time.sleep(0.01)
            os.write(main, b"k")
            process.wait(timeout=120)
            os.close(main)
            os.close(secondary)
        return int(re.search(r"Collected : (\d+)", log.read()).group(1))


if __name__ == "__main__":
    arguments = sys.argv[1:]
    on_terminal = arguments[:1] == ["--terminal"]
    if on_terminal:
        arguments = arguments[1:]
    answers, program = arguments
    print(count(program, answers.encode().decode("unicode_escape").encode("latin-1"), on_terminal))
