# SPDX-License-Identifier: MIT
"""A distribution's own packaging of the source release: the minimal
debian/ of tests/debian-fixture (dh with CMake's build system, configuring
told only that debian/copyright is the licence), built by dpkg-buildpackage
with the tests and with nocheck, each from a clone of its own; lintian finds
no error and no warning, and the package holds the six programs and no
other licence file. Its autopkgtest (debian/tests/control) runs the
end-to-end suites on the installed programs, with this machine as the
testbed (autopkgtest's null server), which installs the package: as root
alone, where no console-dialogues is installed, and it is purged after."""

import glob
import os
import shutil
import subprocess
import tarfile
import unittest

from stagework import PROGRAMS, SOURCE, clone, folder, jobs, run, unpack


class DebianPackaging(unittest.TestCase):
    def build(self, check):
        top = folder(self, f"debian-{'check' if check else 'nocheck'}-")
        checkout = os.path.join(top, "checkout")
        clone(self, checkout)
        run(self, ["cmake", "--preset", "default", "-DBUILD_TESTING=OFF"], checkout)
        run(self, ["cmake", "--build", "--preset", "source"], checkout)
        [release] = glob.glob(os.path.join(checkout, "build", "console-dialogues-*.tar.gz"))
        unpacked = os.path.join(top, "unpacked")
        with tarfile.open(release) as tar:
            unpack(tar, unpacked)
        [tree] = glob.glob(os.path.join(unpacked, "console-dialogues-*"))
        shutil.copytree(os.path.join(SOURCE, "tests", "debian-fixture", "debian"),
                        os.path.join(tree, "debian"))
        shutil.copy(os.path.join(SOURCE, "packaging", "changelog"),
                    os.path.join(tree, "debian", "changelog"))
        options = f"parallel={jobs()}" + ("" if check else " nocheck")
        env = dict(os.environ, DEB_BUILD_OPTIONS=options,
                   DEB_BUILD_PROFILES="" if check else "nocheck")
        log = run(self, ["dpkg-buildpackage", "-us", "-uc", "-b"], tree, env)
        packages = sorted(glob.glob(os.path.join(unpacked, "*.deb")))
        self.assertTrue(packages, "dpkg-buildpackage made no package")
        run(self, ["lintian", "--fail-on", "error,warning", *packages], unpacked)
        [package] = [name for name in packages
                     if os.path.basename(name).startswith("console-dialogues_")]
        files = run(self, ["dpkg-deb", "-c", package], unpacked)
        for program in PROGRAMS:
            self.assertIn(f"./usr/bin/{program}\n", files)
        self.assertNotIn("LICENSE", files)
        self.assertIn("./usr/share/doc/console-dialogues/copyright\n", files)
        self.tree, self.package = tree, package
        return log

    def test_built_with_its_tests(self):
        log = self.build(check=True)
        # dh ran the project's tests.
        self.assertIn("tests passed", log)

    def test_autopkgtest_runs_the_suites_on_the_installed_programs(self):
        if os.geteuid() != 0:
            self.skipTest("autopkgtest's null testbed installs the package: root alone runs it")
        installed = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "console-dialogues"],
                                   capture_output=True, text=True).stdout
        if "installed" in installed:
            self.skipTest("console-dialogues is installed here, and the test would replace it")
        self.build(check=False)
        self.addCleanup(subprocess.run, ["dpkg", "--purge", "console-dialogues"],
                        capture_output=True)
        log = run(self, ["autopkgtest", self.package, self.tree + "/", "--", "null"],
                  os.path.dirname(self.tree))
        self.assertRegex(log, r"end-to-end\s+PASS")
        self.assertIn("Ran ", log)

    def test_built_with_nocheck(self):
        log = self.build(check=False)
        self.assertNotIn("tests passed", log)


if __name__ == "__main__":
    unittest.main()
