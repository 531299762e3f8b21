# SPDX-License-Identifier: MIT
"""The first build on a machine with nothing but CMake and a compiler, in a
folder of its own that holds the tracked files as they are: the README's
commands with CMAKE_GENERATOR=Ninja set, no GoogleTest, which configuring
says in one line, and no date program that configuring could use; the
UTF-8 preset's suite with none of what tests/setup-machine adds, which
passes and reports skipped what needs it; a plain configuring, which gives
what a distribution ships; a linker that takes neither -static nor
--gc-sections, with which the programs still build and pass their tables."""

import os
import re
import subprocess
import sys
import unittest

from stagework import PROGRAMS, SOURCE, folder, run, tracked_files


# The programs that tests/setup-machine may add, and those a build may find
# without being asked (clang, Ninja).
ADDED = re.compile(r"(git|dash|tmux|valgrind|gdb|ninja|clang.*|lintian|dpkg.*|dh.*|wine.*|qemu-.*"
                   r"|node|nodejs|npm|em.*|chromium.*|chromedriver|man|python.*|pyenv)$")


class BareBuild(unittest.TestCase):
    def checkout(self):
        top = folder(self, "bare-build-")
        checkout = os.path.join(top, "checkout")
        tracked_files(self, checkout)
        return top, checkout

    def test_with_ninja_no_googletest_and_no_date(self):
        top, checkout = self.checkout()
        # Configuring needs no date program (the one of macOS and the BSDs
        # has no -d): here one that refuses every use comes first on PATH.
        tools = os.path.join(top, "tools")
        os.mkdir(tools)
        with open(os.path.join(tools, "date"), "w") as date:
            date.write('#!/bin/sh\necho "date: refused" >&2\nexit 1\n')
        os.chmod(os.path.join(tools, "date"), 0o755)
        env = dict(os.environ, CMAKE_GENERATOR="Ninja",
                   PATH=tools + os.pathsep + os.environ["PATH"])
        log = run(self, ["cmake", "--preset", "default", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"],
                  checkout, env)
        self.assertEqual(log.count("GoogleTest not found"), 1, "lines that say so")
        with open(os.path.join(checkout, "build", "CMakeCache.txt")) as cache:
            self.assertIn("CMAKE_GENERATOR:INTERNAL=Ninja", cache.read())
        run(self, ["cmake", "--build", "--preset", "default"], checkout, env)
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(checkout, "build", "bin", program), os.X_OK),
                            program)
        self.assertFalse(os.path.exists(os.path.join(checkout, "build", "bin", "frame_test")))
        shown = subprocess.run(["setsid", os.path.join(checkout, "build", "bin", "degclass")],
                               input=b"90\n", capture_output=True).stdout
        self.assertEqual(shown, b"\nEscribe el angulo:angulo recto")

    def test_a_plain_build_is_dynamic_and_writes_utf8(self):
        _, checkout = self.checkout()
        run(self, ["cmake", "-S", ".", "-B", "build-plain", "-DBUILD_TESTING=OFF"], checkout)
        run(self, ["cmake", "--build", "build-plain"], checkout)
        plain = os.path.join(checkout, "build-plain")
        self.assertFalse(os.path.exists(os.path.join(plain, "CTestTestfile.cmake")))
        dynamic = run(self, ["readelf", "-dW", os.path.join(plain, "bin", "payslip")], checkout)
        self.assertRegex(dynamic, r"\(NEEDED\).*libc\.so")
        shown = subprocess.run(["setsid", os.path.join(plain, "bin", "monthyear")],
                               input=b"Ana\n3\n", capture_output=True).stdout
        self.assertEqual(shown[21:23], "¿".encode())
        # The project maps no folder out of a plain build: that is the
        # distribution's to ask for.
        with open(os.path.join(plain, "CMakeCache.txt")) as cache:
            self.assertIn("CONSOLE_MAP_PATHS:BOOL=OFF", cache.read())

    def test_only_cmake_a_compiler_and_python(self):
        # The UTF-8 preset's suite where the machine has none of what
        # tests/setup-machine adds: what needs it is skipped, with the
        # reason, and the rest passes.
        top, checkout = self.checkout()
        tools = os.path.join(top, "tools")
        os.mkdir(tools)
        for directory in os.environ["PATH"].split(os.pathsep):
            if not os.path.isdir(directory):
                continue
            for name in os.listdir(directory):
                path = os.path.join(directory, name)
                if (not os.path.exists(os.path.join(tools, name)) and os.access(path, os.X_OK)
                        and not os.path.isdir(path) and not ADDED.match(name)):
                    os.symlink(path, os.path.join(tools, name))
        for name in ("python3", "python"):
            if os.path.lexists(os.path.join(tools, name)):
                os.remove(os.path.join(tools, name))
        os.symlink(sys.executable, os.path.join(tools, "python3"))
        env = dict(os.environ, PATH=tools)
        # CMake looks in the system's folders too: there git and GoogleTest
        # are taken away by their packages.
        run(self, ["cmake", "--preset", "utf8", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                   "-DCMAKE_DISABLE_FIND_PACKAGE_Git=ON"], checkout, env)
        run(self, ["cmake", "--build", "--preset", "utf8"], checkout, env)
        log = run(self, ["ctest", "--preset", "utf8", "--verbose"], checkout, env)
        skipped = set(re.findall(r"Test +#\d+: (\S+) \.+\*+Skipped", log))
        self.assertLessEqual({"frame_test", "ReleaseVersion.SnapshotNames", "SourceTree.after"},
                             skipped)
        self.assertIn("skipped 'no dash on PATH", log)
        self.assertIn("100% tests passed", log)

    def test_a_linker_without_static_links_dynamically(self):
        _, checkout = self.checkout()
        picky = os.path.join(SOURCE, "tests", "picky-linker", "c++")
        log = run(self, ["cmake", "-S", ".", "-B", "build-picky", f"-DCMAKE_CXX_COMPILER={picky}",
                         "-DCONSOLE_STATIC=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"], checkout)
        self.assertIn("CONSOLE_STATIC is ON, but the linker makes no static programs", log)
        run(self, ["cmake", "--build", "build-picky"], checkout)
        run(self, ["ctest", "--test-dir", "build-picky", "--output-on-failure", "-R",
                   "test_dialogues"], checkout)


if __name__ == "__main__":
    unittest.main()
