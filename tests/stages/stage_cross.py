# SPDX-License-Identifier: MIT
"""A 32-bit x86 program linked dynamically needs the C library alone: no
libgcc_s.so.1 for its 64-bit division. Built with Debian's i686 cross
compiler in a folder of the test's own and run under qemu's user-mode
emulator."""

import os
import re
import subprocess
import unittest

from stagework import PROGRAMS, SOURCE, folder, run


class Cross(unittest.TestCase):
    def test_i386_linked_dynamically_needs_the_c_library_alone(self):
        build = os.path.join(folder(self, "cross-i386-dynamic-"), "build")
        env = dict(os.environ, CROSS_TRIPLE="i686-linux-gnu")
        run(self, ["cmake", "--preset", "cross", "-B", build, "-DCONSOLE_STATIC=OFF",
                   "-DBUILD_TESTING=OFF"], SOURCE, env)
        run(self, ["cmake", "--build", build], SOURCE, env)
        for program in PROGRAMS:
            with self.subTest(program=program):
                dynamic = run(self, ["readelf", "-dW", os.path.join(build, "bin", program)], build)
                self.assertEqual(re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic), ["libc.so.6"])
        shown = subprocess.run(["qemu-i386-static", "-L", "/usr/i686-linux-gnu",
                                os.path.join(build, "bin", "payslip")], input=b"1000\n",
                               capture_output=True, start_new_session=True, timeout=120)
        self.assertEqual(shown.stdout.splitlines()[-1:], [b"Tu salario total es de: 960"])


if __name__ == "__main__":
    unittest.main()
