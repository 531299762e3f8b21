# SPDX-License-Identifier: MIT
"""Hostile input and broken standard streams.

Whatever arrives on standard input, and whatever standard output is, every
program ends with status 0 after a defined dialogue, in memory that does not
grow with the input.
"""

import os
import subprocess
import threading
import time
import unittest

from harness import EMULATOR, command, expected, require_bin, run
from procfs import process_state
from programs import PROGRAMS, for_each_program

BIG = 100 * 1000 * 1000  # 100 MB
# The sanitizers' shadow memory is beyond any small limit, and so is the
# address space that an emulator reserves for the program it runs.
UNLIMITED = "ASAN_OPTIONS" in os.environ or bool(EMULATOR)


def run_in_8_mib(program, typed):
    """Runs a program whose whole address space may not pass 8 MiB, so its
    peak memory cannot either: memory that grew with the input would fail."""
    if UNLIMITED:
        return run(program, typed)
    return subprocess.run(["sh", "-c", 'ulimit -v 8192 && exec "$0" "$@"', *command(program)],
                          input=typed, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          start_new_session=True, timeout=600)


class HugeInput(unittest.TestCase):
    """Inputs of 100 MB, in at most 8 MiB of memory."""

    def check_run(self, program, typed, output):
        result = run_in_8_mib(program, typed)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout, output)

    def test_blanks_before_a_number(self):
        self.check_run("degclass", b" " * BIG + b"\n\t90\n",
                       expected("\nEscribe el angulo:", "angulo recto"))

    def test_numbers_of_100_mb_of_digits(self):
        digits = b"0" * BIG
        right = expected("\nEscribe el angulo:", "angulo recto")
        obtuse = expected("\nEscribe el angulo:", "angulo obtuso")
        table = [
            (b"9" + digits + b"e-%d\n" % (BIG - 1), right),
            (b"0." + digits + b"9e%d\n" % (BIG + 2), right),
            (b"89." + b"9" * BIG + b"\n", right),
            (b"90." + digits + b"1\n", right),
            (b"90.0000077" + digits + b"\n", obtuse),
            (b"1e" + b"9" * BIG + b"\n", expected("\nEscribe el angulo:",
                                                  "El valor introducido no es un numero\n")),
        ]
        for typed, output in table:
            with self.subTest(typed=typed[:12]):
                self.check_run("degclass", typed, output)

    def test_whole_numbers_of_100_mb_of_digits(self):
        menu_length = len(run("elemenu", b"2\n").stdout)
        result = run_in_8_mib("elemenu", b"0" * BIG + b"3\n")
        self.assertIn(b"Lutecio", result.stdout[menu_length:])
        result = run_in_8_mib("elemenu", b"1" * BIG + b"\n")
        self.assertEqual(result.stdout[menu_length:],
                         expected("El valor introducido no es un numero\n"))

    def test_name_line_of_100_mb(self):
        self.check_run("monthyear", b"N" * BIG + b"\n3\n",
                       expected("Escribe tu nombre", b"N" * 39, "\n",
                                "\xbfEn que mes te encuentras?", b"N" * 39,
                                "El mes en que estas es Marzo"))


class OddBytes(unittest.TestCase):
    """NUL bytes and bytes above 0x7F at every prompt."""

    def test_every_program_takes_them_and_ends_with_status_0(self):
        odd = [b"\x00", b"\xff", b"\x80\x00\xbf", b"\xe9"]
        for program in PROGRAMS:
            for junk in odd:
                for typed in (junk + b"\n", b"Ana\n" + junk + b"12\n", junk + b"\n" + junk):
                    with self.subTest(program=program, typed=typed):
                        result = run(program, typed)
                        self.assertEqual(result.returncode, 0)
                        self.assertEqual(result.stderr, b"")

    def test_a_name_with_odd_bytes_is_written_back_whole(self):
        name = b"A\x00B\xff\x80"
        result = run("monthyear", name + b"\n3\n")
        self.assertEqual(result.stdout, expected(
            "Escribe tu nombre", name, "\n", "\xbfEn que mes te encuentras?", name,
            "El mes en que estas es Marzo"))


class BrokenStreams(unittest.TestCase):
    """Standard input or output missing, full or gone: still status 0."""

    def shell(self, program, redirections, typed=b"300\n"):
        return subprocess.run(["sh", "-c", f'exec "$0" "$@" {redirections}', *command(program)],
                              input=typed, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              start_new_session=True, timeout=60)

    def test_closed_and_full_streams(self):
        for program in PROGRAMS:
            for redirections in ("<&-", ">&-", "<&- >&-", ">/dev/full", "</dev/null >/dev/full"):
                with self.subTest(program=program, redirections=redirections):
                    result = self.shell(program, redirections, b"Ana\n12\n2014\n")
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(result.stderr, b"")

    def test_standard_output_a_pipe_whose_reader_has_gone(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    result = subprocess.run(command(program), input=b"Ana\n1000\n7\n",
                                            stdout=writer, stderr=subprocess.PIPE,
                                            start_new_session=True, timeout=60)
                finally:
                    os.close(writer)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")


class LateInput(unittest.TestCase):
    """Standard input handed over in non-blocking mode, with the answers
    arriving a while apart: a read that finds nothing yet waits for them."""

    ANSWERS = for_each_program({
        "payslip": [b"300\n"],
        "elemenu": [b"3\n"],
        "monthyear": [b"Ana\n", b"12\n", b"2014\n"],
        "agestage": [b"Ana\n", b"20\n"],
        "railtrip": [b"400\n", b"10\n"],
        "degclass": [b"90\n"],
    }, "LateInput.ANSWERS in tests/test_hostile_input.py")

    def run_late(self, program, answers):
        reader, writer = os.pipe()
        os.set_blocking(reader, False)
        process = subprocess.Popen(command(program), stdin=reader,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
        os.close(reader)

        def type_slowly():
            for answer in answers:
                time.sleep(0.3)
                os.write(writer, answer)
            os.close(writer)

        typist = threading.Thread(target=type_slowly)
        typist.start()
        stdout, stderr = process.communicate(timeout=60)
        typist.join()
        return process.returncode, stdout, stderr

    def test_same_dialogue_as_from_a_plain_pipe(self):
        for program, answers in self.ANSWERS.items():
            with self.subTest(program=program):
                plain = run(program, b"".join(answers))
                self.assertEqual(self.run_late(program, answers), (0, plain.stdout, b""))

    def test_a_full_non_blocking_output_pipe_is_waited_for(self):
        # Standard output is a non-blocking pipe that is already full: the
        # program sleeps until the reader takes some, then writes it all.
        for program, answers in self.ANSWERS.items():
            with self.subTest(program=program):
                plain = run(program, b"".join(answers))
                reader, writer = os.pipe()
                os.set_blocking(writer, False)
                filled = 0
                try:
                    while True:
                        filled += os.write(writer, b"x" * 4096)
                except BlockingIOError:
                    pass
                process = subprocess.Popen(command(program), stdin=subprocess.PIPE,
                                           stdout=writer, stderr=subprocess.PIPE,
                                           start_new_session=True)
                os.close(writer)
                process.stdin.write(b"".join(answers))
                process.stdin.close()
                deadline = time.monotonic() + 30
                while process_state(process.pid) != "S":
                    self.assertLess(time.monotonic(), deadline, "it never waited for the pipe")
                    time.sleep(0.01)
                with os.fdopen(reader, "rb") as output:
                    written = output.read()
                self.assertEqual(process.wait(timeout=60), 0)
                process.stderr.close()
                self.assertEqual(written, b"x" * filled + plain.stdout)


if __name__ == "__main__":
    require_bin()
    unittest.main()
