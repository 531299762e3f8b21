# SPDX-License-Identifier: MIT
"""The release files made twice by the release workflow, from two clones in
folders of other names and depths, on other file systems, under another
umask, time zone and locale: the Debian package, both Windows zips, the web
zip, the source tarball and the Linux download are the same bytes, the
release folder holds them all with one SHA256SUMS, and each build folder's
SHA256SUMS lists its release files. The first clone is in STAGE_WORK; the
second on tmpfs (/dev/shm), seen through disorderfs, which lists each
folder in another order, where disorderfs is installed and FUSE usable.

Made.test_twice makes them (CTest runs it first, as the fixture of the
comparisons) and Made.test_removed removes them."""

import difflib
import os
import shutil
import subprocess
import tempfile
import unittest

from stagework import PROGRAMS, clone, run

WORK = os.path.join(os.environ.get("STAGE_WORK", "/nonexistent"), "reproducible")
FIRST = os.path.join(WORK, "release-a", "console-dialogues")
# Where the second clone is, and on what, as Made.test_twice wrote it.
PLACE = os.path.join(WORK, "second-clone")
TMPFS = "/dev/shm"
# The command that makes every release file in a clone, in one folder.
MAKE = "cmake --workflow --preset release"
# The folders of the release files, each with its SHA256SUMS.
FOLDERS = ["build-deb", "build-windows", "build-windows64", "build-web", "build-release",
           "build-utf8"]


def second():
    """The second clone, and what it was made on."""
    with open(PLACE) as place:
        _, folder, made_on = place.read().splitlines()
    return folder, made_on


def file_system(path):
    """The type of the file system that holds the path (/proc/self/mounts)."""
    found, kind = "", ""
    with open("/proc/self/mounts") as mounts:
        for line in mounts:
            fields = line.split()
            point = fields[1].replace("\\040", " ")
            if (path == point or path.startswith(point.rstrip("/") + "/")) and len(point) >= len(found):
                found, kind = point, fields[2]
    return kind


def another_file_system():
    """A folder for the second clone on tmpfs, through disorderfs where it
    is installed and FUSE is usable, and what it is; on the disk of the
    first where /dev/shm is no tmpfs that this user can write."""
    if file_system(TMPFS) == "tmpfs" and os.access(TMPFS, os.W_OK):
        top = tempfile.mkdtemp(prefix="console-dialogues-reproducible-", dir=TMPFS)
        made_on = "tmpfs"
    else:
        top = os.path.join(WORK, "another-folder-b")
        os.makedirs(top)
        made_on = f"the first clone's file system ({TMPFS} is no tmpfs that this user can write)"
    if shutil.which("disorderfs") and shutil.which("fusermount") and os.access("/dev/fuse", os.W_OK):
        backing, mounted = os.path.join(top, "backing"), os.path.join(top, "mounted")
        os.makedirs(backing)
        os.makedirs(mounted)
        done = subprocess.run(["disorderfs", "--shuffle-dirents=yes", backing, mounted],
                              capture_output=True, text=True)
        if done.returncode == 0:
            return top, os.path.join(mounted, "deeper", "checkout"), made_on + " through disorderfs"
        made_on += f" (disorderfs could not mount: {done.stderr.strip()})"
    else:
        made_on += " (no disorderfs, or no FUSE: apt-get install disorderfs)"
    return top, os.path.join(top, "deeper", "checkout"), made_on


def removed():
    """The clones gone, the second one's mount and folder too."""
    if os.path.isfile(PLACE):
        with open(PLACE) as place:
            top = place.readline().strip()
        mounted = os.path.join(top, "mounted")
        if os.path.ismount(mounted):
            subprocess.run(["fusermount", "-u", mounted], check=True)
        shutil.rmtree(top, ignore_errors=True)
    shutil.rmtree(WORK, ignore_errors=True)


def version():
    with open(os.path.join(FIRST, "build-release", "release-version")) as named:
        return named.read().strip()


def architecture():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


def same(first, second):
    with open(first, "rb") as one, open(second, "rb") as other:
        return one.read() == other.read()


class Made(unittest.TestCase):
    def test_twice(self):
        removed()
        os.makedirs(WORK)
        top, second_clone, made_on = another_file_system()
        with open(PLACE, "w") as place:
            place.write(f"{top}\n{second_clone}\n{made_on}\n")
        # Each clone is made under its umask, and its release files under
        # that umask, time zone and locale.
        made_under = [(FIRST, "022", "UTC", "C"),
                      (second_clone, "077", "Pacific/Kiritimati", "C.UTF-8")]
        for checkout, umask, zone, locale in made_under:
            os.makedirs(os.path.dirname(checkout))
            old = os.umask(int(umask, 8))
            try:
                clone(self, checkout)
            finally:
                os.umask(old)
            env = dict(os.environ, TZ=zone, LC_ALL=locale)
            run(self, ["bash", "-c", f"umask {umask}\n{MAKE}"], checkout, env)

    def test_removed(self):
        removed()


class SameBytes(unittest.TestCase):
    def compare(self, path, *listing, note=""):
        """The file is the same bytes in both clones; where it is not, the
        failure shows where the listings that the command makes differ."""
        first, other = os.path.join(FIRST, path), os.path.join(second()[0], path)
        for made in (first, other):
            self.assertTrue(os.path.isfile(made), f"not made: {made}")
        if same(first, other):
            return
        shown = [subprocess.run([*listing, os.path.basename(made)], cwd=os.path.dirname(made),
                                capture_output=True, text=True).stdout for made in (first, other)]
        differences = [line for line in difflib.unified_diff(
            shown[0].splitlines(), shown[1].splitlines(), lineterm="", n=0)
            if line[:1] in "+-" and line[:3] not in ("+++", "---")]
        self.fail(f"{path} differs between the two clones{note}: "
                  + " | ".join(differences[:12]))

    def test_debian_package(self):
        built = [f"build-deb/bin/{program}" for program in PROGRAMS]
        differing = [path for path in built
                     if not same(os.path.join(FIRST, path), os.path.join(second()[0], path))]
        self.compare(f"build-deb/console-dialogues_{version()}_{architecture()}.deb",
                     "sh", "-c", 'dpkg-deb -f "$1" && dpkg-deb -c "$1"', "sh",
                     note=f" (programs that differ as built: {differing})")

    def test_windows_zips(self):
        for build, system in (("build-windows", "win32"), ("build-windows64", "win64")):
            with self.subTest(system=system):
                self.compare(f"{build}/console-dialogues-{version()}-{system}.zip", "unzip", "-lv")

    def test_web_zip(self):
        self.compare(f"build-web/console-dialogues-{version()}-web.zip", "unzip", "-lv")

    def test_one_file_page(self):
        self.compare(f"build-web/console-dialogues-{version()}.html", "sha256sum")

    def test_source_tarball(self):
        self.compare(f"build-release/console-dialogues-{version()}.tar.gz", "tar", "tzvf")

    def test_linux_download(self):
        self.compare(f"build-utf8/console-dialogues-{version()}-linux-{os.uname().machine}.tar.gz",
                     "tar", "tzvf")

    def test_the_second_clone_is_on_another_file_system(self):
        _, made_on = second()
        if not made_on.startswith("tmpfs"):
            self.skipTest(f"the second clone is on {made_on}")
        self.assertNotEqual(file_system(os.path.realpath(FIRST)), "tmpfs", made_on)

    def test_the_release_folder_holds_them_all_with_their_sums(self):
        name = f"console-dialogues-{version()}"
        folder = os.path.join("build-release", name)
        expected = {f"{name}.tar.gz", f"console-dialogues_{version()}_{architecture()}.deb",
                    f"{name}-linux-{os.uname().machine}.tar.gz", f"{name}-win32.zip",
                    f"{name}-win64.zip", f"{name}-web.zip", f"{name}.html"}
        self.assertEqual(set(os.listdir(os.path.join(FIRST, folder))), expected | {"SHA256SUMS"})
        listed = run(self, ["sha256sum", "-c", "SHA256SUMS"], os.path.join(FIRST, folder))
        self.assertEqual({line.rsplit(": ", 1)[0] for line in listed.splitlines()}, expected)
        self.compare(os.path.join(folder, "SHA256SUMS"), "cat")

    def test_each_folders_sums_list_its_release_files(self):
        for build in FOLDERS:
            with self.subTest(folder=build):
                run(self, ["sha256sum", "-c", "SHA256SUMS"], os.path.join(FIRST, build))


if __name__ == "__main__":
    unittest.main()
