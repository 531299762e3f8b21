# SPDX-License-Identifier: MIT
"""The release files made twice, from two clones in folders of other names
and depths, under another umask, time zone and locale: the Debian package,
the Windows zip, the web zip, the source tarball and the Linux download are
the same bytes, and each folder's SHA256SUMS lists its release files.

Made.test_twice makes them in STAGE_WORK (CTest runs it first, as the
fixture of the comparisons) and Made.test_removed removes them."""

import difflib
import os
import shutil
import subprocess
import unittest

from stagework import PROGRAMS, clone, run

WORK = os.path.join(os.environ.get("STAGE_WORK", "/nonexistent"), "reproducible")
FIRST = os.path.join(WORK, "release-a", "console-dialogues")
SECOND = os.path.join(WORK, "another-folder-b", "deeper", "checkout")
# Each clone is made under its umask, and its release files under that
# umask, time zone and locale.
MADE_UNDER = [(FIRST, "022", "UTC", "C"), (SECOND, "077", "Pacific/Kiritimati", "C.UTF-8")]
# The commands that make every release file in a clone.
MAKE = """
set -e
(
    . packaging/debian-flags.sh
    cmake --preset deb -DBUILD_TESTING=OFF
    cmake --build --preset deb
)
(cd build-deb && cpack -G DEB)
cmake --preset utf8 -DBUILD_TESTING=OFF
cmake --build --preset utf8 --target linux_download
cmake --preset windows
cmake --build --preset windows
cpack --preset windows
cmake --preset web
cmake --build --preset web
cpack --preset web
cmake --preset default -DBUILD_TESTING=OFF
cmake --build --preset source
"""
# The folders of the release files, each with its SHA256SUMS.
FOLDERS = ["build-deb", "build-windows", "build-web", "build", "build-utf8"]


def version():
    with open(os.path.join(FIRST, "build", "release-version")) as named:
        return named.read().strip()


def architecture():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


def same(first, second):
    with open(first, "rb") as one, open(second, "rb") as other:
        return one.read() == other.read()


class Made(unittest.TestCase):
    def test_twice(self):
        shutil.rmtree(WORK, ignore_errors=True)
        for checkout, umask, zone, locale in MADE_UNDER:
            os.makedirs(os.path.dirname(checkout))
            old = os.umask(int(umask, 8))
            try:
                clone(self, checkout)
            finally:
                os.umask(old)
            env = dict(os.environ, TZ=zone, LC_ALL=locale)
            run(self, ["bash", "-c", f"umask {umask}\n{MAKE}"], checkout, env)

    def test_removed(self):
        shutil.rmtree(WORK, ignore_errors=True)


class SameBytes(unittest.TestCase):
    def compare(self, path, *listing, note=""):
        """The file is the same bytes in both clones; where it is not, the
        failure shows where the listings that the command makes differ."""
        first, second = os.path.join(FIRST, path), os.path.join(SECOND, path)
        for made in (first, second):
            self.assertTrue(os.path.isfile(made), f"not made: {made}")
        if same(first, second):
            return
        shown = [subprocess.run([*listing, os.path.basename(made)], cwd=os.path.dirname(made),
                                capture_output=True, text=True).stdout for made in (first, second)]
        differences = [line for line in difflib.unified_diff(
            shown[0].splitlines(), shown[1].splitlines(), lineterm="", n=0)
            if line[:1] in "+-" and line[:3] not in ("+++", "---")]
        self.fail(f"{path} differs between the two clones{note}: "
                  + " | ".join(differences[:12]))

    def test_debian_package(self):
        built = [f"build-deb/bin/{program}" for program in PROGRAMS]
        differing = [path for path in built
                     if not same(os.path.join(FIRST, path), os.path.join(SECOND, path))]
        self.compare(f"build-deb/console-dialogues_{version()}_{architecture()}.deb",
                     "dpkg-deb", "-c", note=f" (programs that differ as built: {differing})")

    def test_windows_zip(self):
        self.compare(f"build-windows/console-dialogues-{version()}-win32.zip", "unzip", "-lv")

    def test_web_zip(self):
        self.compare(f"build-web/console-dialogues-{version()}-web.zip", "unzip", "-lv")

    def test_source_tarball(self):
        self.compare(f"build/console-dialogues-{version()}.tar.gz", "tar", "tzvf")

    def test_linux_download(self):
        self.compare(f"build-utf8/console-dialogues-{version()}-linux-{os.uname().machine}.tar.gz",
                     "tar", "tzvf")

    def test_each_folders_sums_list_its_release_files(self):
        for build in FOLDERS:
            with self.subTest(folder=build):
                run(self, ["sha256sum", "-c", "SHA256SUMS"], os.path.join(FIRST, build))


if __name__ == "__main__":
    unittest.main()
