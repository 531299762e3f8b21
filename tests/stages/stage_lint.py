# SPDX-License-Identifier: MIT
"""The sources are clean under clang-format, every source file names its
licence, and the sources are clean under clang-tidy in every build that
compiles them, each configured in a folder of the test's own with its own
flags: the default build, the UTF-8 build, the faults build (for its shim),
the web build (for the WebAssembly target with Emscripten's headers) and
the Windows build (for the MinGW target with its own headers)."""

import concurrent.futures
import json
import os
import re
import subprocess
import unittest

from stagework import SOURCE, folder, jobs, run

# The files that must name their licence.
LICENSED = ["*.c", "*.cpp", "*.hpp", "*.py", "*.cmake", "*.cmake.in", "*.js", "*.html", "*.css",
            "*.sh", "CMakeLists.txt", "*/CMakeLists.txt", "man/*.1.in", "tests/run-all",
            "tests/setup-machine", "bench/run", ".ci/run"]
# The lines that clang-tidy prints of itself, not of the sources.
COUNTS = re.compile(r"^\d+ warnings? generated\.$|^Suppressed \d+ warnings|^Use -header-filter")


def tracked(*patterns):
    listed = subprocess.run(["git", "ls-files", "-z", "--", *patterns], cwd=SOURCE,
                            capture_output=True, check=True).stdout
    return [name for name in listed.decode().split("\0") if name]


class Lint(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(os.path.join(SOURCE, ".git")):
            raise unittest.SkipTest(f"{SOURCE} is no git checkout: no list of its sources")

    def test_clang_format(self):
        run(self, ["clang-format", "--dry-run", "--Werror", *tracked("*.c", "*.cpp", "*.hpp")],
            SOURCE)

    def test_every_source_file_names_its_licence(self):
        unlabelled = []
        for name in tracked(*LICENSED):
            with open(os.path.join(SOURCE, name), encoding="utf-8") as source:
                if "SPDX-License-Identifier: MIT" not in source.read():
                    unlabelled.append(name)
        self.assertEqual(unlabelled, [], "files without SPDX-License-Identifier: MIT")

    def tidy(self, preset, *arguments):
        """clang-tidy over the C and C++ sources that the preset compiles,
        with that build's flags."""
        build = os.path.join(folder(self, f"lint-{preset}-"), "build")
        run(self, ["cmake", "--preset", preset, "-B", build], SOURCE)
        with open(os.path.join(build, "compile_commands.json")) as commands:
            files = sorted({entry["file"] for entry in json.load(commands)
                            if entry["file"].endswith((".c", ".cpp", ".hpp"))})
        # One clang-tidy a file, each with pipes of its own: its messages
        # are written in pieces, which runs side by side on one pipe mix.
        def tidied(file):
            return subprocess.run(["clang-tidy", "--quiet", "-p", build, *arguments, file],
                                  cwd=SOURCE, capture_output=True)
        with concurrent.futures.ThreadPoolExecutor(jobs()) as pool:
            done = list(pool.map(tidied, files))
        status = max(each.returncode for each in done)
        printed = [line for each in done
                   for line in (each.stdout + each.stderr).decode(errors="replace").splitlines()]
        findings = [line for line in printed if line.strip() and not COUNTS.match(line)]
        if status != 0 or findings:
            self.fail(f"clang-tidy over the {preset} build, expected nothing, ended with status "
                      f"{status}: " + " | ".join(findings[:8]))

    def test_clang_tidy_default(self):
        self.tidy("default")

    def test_clang_tidy_utf8(self):
        self.tidy("utf8")

    def test_clang_tidy_faults(self):
        self.tidy("faults")

    def test_clang_tidy_web(self):
        sysroot = "/usr/share/emscripten/cache/sysroot"
        self.tidy("web", "--extra-arg=--target=wasm32-unknown-emscripten",
                  f"--extra-arg=--sysroot={sysroot}", "--extra-arg=-D__EMSCRIPTEN__",
                  "--extra-arg=-Xclang", "--extra-arg=-iwithsysroot/include/compat")

    def test_clang_tidy_windows(self):
        target = "i686-w64-mingw32"
        # The MinGW compiler's C++ and system headers; clang keeps its own
        # built-in ones.
        searched = subprocess.run([f"{target}-g++", "-std=c++20", "-x", "c++", "-E", "-v",
                                   os.devnull], capture_output=True, text=True).stderr
        listed = searched.split("#include <...> search starts here:")[1].split("End of search list")[0]
        headers = [line.strip() for line in listed.splitlines()
                   if "/c++" in line or line.strip().endswith(f"/{target}/include")]
        self.tidy("windows", f"--extra-arg=--target={target}",
                  *(f"--extra-arg=-isystem{header}" for header in headers))


if __name__ == "__main__":
    unittest.main()
