# SPDX-License-Identifier: MIT
"""The Linux download: unpacked into an empty folder, it holds the six
programs, their manual pages, README.txt and LICENSE.txt, and each program
runs its dialogue there with no library of the machine's: the same bytes
as the build's own program. Each is a hardened static PIE.

  DIALOGUE_DOWNLOAD  the download (console-dialogues-NAME-linux-ARCH.tar.gz)
"""

import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from harness import command, program_path, unpack
from programs import for_each_program

DOWNLOAD = os.environ.get("DIALOGUE_DOWNLOAD", "")
RUNS = for_each_program({"payslip": b"1000\n", "elemenu": b"3\n", "monthyear": b"Ana\n12\n2014\n",
                         "agestage": b"Ana\n20\n", "railtrip": b"400\n10\n", "degclass": b"90\n"},
                        "RUNS in tests/test_download.py")


@unittest.skipUnless(os.path.isfile(DOWNLOAD), "DIALOGUE_DOWNLOAD names no download")
class LinuxDownload(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder], check=True)
        with tarfile.open(DOWNLOAD) as download:
            unpack(download, self.folder)
        self.name = os.path.basename(DOWNLOAD)[:-len(".tar.gz")]

    def test_it_holds_the_programs_their_pages_the_readme_and_the_licence(self):
        self.assertEqual(os.listdir(self.folder), [self.name])
        expected = {"README.txt", "LICENSE.txt", "console-dialogues.7",
                    *RUNS, *(program + ".1" for program in RUNS)}
        self.assertEqual(set(os.listdir(os.path.join(self.folder, self.name))), expected)
        with open(os.path.join(self.folder, self.name, "README.txt")) as readme:
            self.assertIn(f"{self.name}), open a terminal", " ".join(readme.read().split()))

    def test_each_program_runs_its_dialogue_with_nothing_of_the_machine(self):
        folder = os.path.join(self.folder, self.name)
        for program, answers in RUNS.items():
            with self.subTest(program=program):
                path = os.path.join(folder, program)
                headers = subprocess.run(["readelf", "-lW", path], capture_output=True,
                                         text=True, check=True).stdout
                self.assertNotIn("INTERP", headers, "it asks for a dynamic loader")
                # An empty environment, the download's folder as the working
                # one, and no controlling terminal.
                ran = subprocess.run([path], input=answers, capture_output=True, cwd=folder,
                                     env={}, start_new_session=True, timeout=60)
                built = subprocess.run(command(program), input=answers, capture_output=True,
                                       start_new_session=True, timeout=60)
                self.assertEqual(ran.returncode, 0)
                self.assertEqual(ran.stdout, built.stdout)
                self.assertNotEqual(ran.stdout, b"")

    def test_each_program_is_a_static_pie_with_the_stack_protector(self):
        folder = os.path.join(self.folder, self.name)
        for program in RUNS:
            with self.subTest(program=program):
                path = os.path.join(folder, program)

                def readelf(*options):
                    return subprocess.run(["readelf", *options, path], capture_output=True,
                                          text=True, check=True).stdout

                # Loaded at a random address, with no dynamic loader; its
                # relocations bound at once and read-only after.
                self.assertRegex(readelf("-h"), r"Type:\s+DYN ")
                self.assertIn("GNU_RELRO", readelf("-lW"))
                self.assertIn("BIND_NOW", readelf("-dW"))
                # The stripped download shows no functions: the build's own
                # program shows the frame's calling the protector's check.
                code = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn",
                                       program_path(program)], capture_output=True, text=True,
                                      check=True).stdout
                checked = set(re.findall(r"^[0-9a-f]+ <(console::[^>(]*)[^\n]*>:$"
                                         r"(?:\n(?![0-9a-f]+ <).*)*?<__stack_chk_fail", code,
                                         re.M))
                self.assertTrue(checked, "no function of the frame has the stack protector")
                # What hardening-check cannot see in a static program: that
                # it is a PIE (it takes it for a shared library), its stack
                # protector (which it looks for among the imports), and the
                # marks of indirect branches, which Debian's static C
                # library does not have.
                if shutil.which("hardening-check"):
                    checked = subprocess.run(["hardening-check", "--nopie", "--nostackprotector",
                                              "--nocfprotection", path], capture_output=True,
                                             text=True, env={"PATH": os.environ["PATH"]})
                    self.assertEqual(checked.returncode, 0, checked.stdout)


if __name__ == "__main__":
    unittest.main()
