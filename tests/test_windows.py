"""The Windows builds import nothing but the system's own libraries."""

import os
import subprocess
import unittest

PROGRAMS = ["payslip", "elemenu", "monthyear", "agestage", "railtrip", "degclass"]
BUILDS = {
    # build folder: (objdump of its cross tools, the object format)
    "build-windows": ("i686-w64-mingw32-objdump", "pei-i386"),
    "build-windows64": ("x86_64-w64-mingw32-objdump", "pei-x86-64"),
}
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Imports(unittest.TestCase):
    def test_only_kernel32_and_msvcrt(self):
        for build, (objdump, object_format) in BUILDS.items():
            for program in PROGRAMS:
                with self.subTest(build=build, program=program):
                    path = os.path.join(ROOT, build, "bin", program + ".exe")
                    headers = subprocess.run([objdump, "-p", path], check=True,
                                             capture_output=True, text=True).stdout
                    self.assertIn(f"file format {object_format}", headers)
                    dlls = {line.split(":", 1)[1].strip() for line in headers.splitlines()
                            if "DLL Name:" in line}
                    self.assertEqual(dlls, {"KERNEL32.dll", "msvcrt.dll"})


if __name__ == "__main__":
    unittest.main()
