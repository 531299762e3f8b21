# SPDX-License-Identifier: MIT
"""The source release, each check in a clone of its own: refused while a
tracked file has changes; a changelog whose newest entry is another version
stops configuring; a commit that is not tagged as the release is named
VERSION~gitDATE.COUNT.ID, and its tarball holds exactly the files of the
commit and its name (an untracked file and folder stay out); unpacked inside the
clone it configures to the same name and passes the default workflow; the
commit tagged vVERSION has the plain version, and SHA256SUMS lists the files
of that release alone."""

import os
import re
import subprocess
import tarfile
import unittest

from stagework import SOURCE, clone, folder, run, unpack


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as lists:
        return re.search(r"^project\(console-dialogues VERSION (\S+)", lists.read(), re.M).group(1)


class SourceRelease(unittest.TestCase):
    def clone(self):
        """A clone with no release tag, configured."""
        checkout = os.path.join(folder(self, "source-release-"), "checkout")
        clone(self, checkout)
        tags = run(self, ["git", "tag", "--list", "v*"], checkout).split()
        if tags:
            run(self, ["git", "tag", "-d", *tags], checkout)
        run(self, ["cmake", "--preset", "default", "-DBUILD_TESTING=OFF"], checkout)
        return checkout

    def release(self, checkout):
        """Makes the source release; its name."""
        run(self, ["cmake", "--build", "--preset", "source"], checkout)
        with open(os.path.join(checkout, "build", "release-version")) as named:
            return named.read().strip()

    def snapshot_name(self, checkout):
        env = dict(os.environ, TZ="UTC")
        date = run(self, ["git", "log", "-1", "--date=format-local:%Y%m%d", "--format=%cd"],
                   checkout, env).strip()
        count = run(self, ["git", "rev-list", "--count", "HEAD"], checkout).strip()
        commit = run(self, ["git", "rev-parse", "--short=7", "HEAD"], checkout).strip()
        return f"{project_version()}~git{date}.{count}.{commit}"

    def test_refused_while_a_tracked_file_has_changes(self):
        checkout = self.clone()
        with open(os.path.join(checkout, "LICENSE"), "a") as changed:
            changed.write("changed\n")
        log = run(self, ["cmake", "--build", "--preset", "source"], checkout, expect_failure=True)
        self.assertIn("The source release is made from a commit", log)

    def test_a_changelog_of_another_version_stops_configuring(self):
        checkout = self.clone()
        changelog = os.path.join(checkout, "packaging", "changelog")
        with open(changelog) as kept:
            entries = kept.read()
        with open(changelog, "w") as changed:
            changed.write("console-dialogues (9.9.9) unstable; urgency=medium\n\n  * Not this one.\n\n"
                          " -- A <a@b.invalid>  Wed, 16 Dec 2026 12:00:00 +0000\n\n" + entries)
        log = run(self, ["cmake", "--preset", "default"], checkout, expect_failure=True)
        self.assertIn("the newest entry is for 9.9.9", log)

    def unpacked(self, checkout, name):
        """The release tarball unpacked in the clone's folder `unpacked`."""
        into = os.path.join(checkout, "unpacked")
        with tarfile.open(os.path.join(checkout, "build", f"console-dialogues-{name}.tar.gz")) as tar:
            unpack(tar, into)
        return os.path.join(into, f"console-dialogues-{name}")

    def test_a_snapshot_holds_the_commits_files_and_its_name(self):
        checkout = self.clone()
        open(os.path.join(checkout, "untracked-notes.txt"), "w").close()
        os.makedirs(os.path.join(checkout, "untracked-folder"))
        open(os.path.join(checkout, "untracked-folder", "junk.o"), "w").close()
        name = self.release(checkout)
        self.assertEqual(name, self.snapshot_name(checkout))
        release = self.unpacked(checkout, name)
        committed = os.path.join(checkout, "committed")
        os.mkdir(committed)
        archive = subprocess.run(["git", "archive", "HEAD"], cwd=checkout, capture_output=True,
                                 check=True).stdout
        subprocess.run(["tar", "-xf", "-"], cwd=committed, input=archive, check=True)
        with open(os.path.join(committed, "packaging", "release-version"), "w") as named:
            named.write(name + "\n")
        differences = subprocess.run(["diff", "-r", committed, release], capture_output=True,
                                     text=True).stdout
        self.assertEqual(differences, "", "the source release holds other files than the commit")

    def test_unpacked_inside_a_checkout_it_builds_and_passes_its_tests(self):
        checkout = self.clone()
        name = self.release(checkout)
        release = self.unpacked(checkout, name)
        run(self, ["cmake", "--preset", "default"], release)
        with open(os.path.join(release, "build", "release-version")) as named:
            self.assertEqual(named.read().strip(), name)
        run(self, ["cmake", "--workflow", "--preset", "default"], release)

    def test_the_tagged_release_has_the_plain_version_and_its_own_sums(self):
        checkout = self.clone()
        snapshot = self.release(checkout)
        version = project_version()
        run(self, ["git", "tag", f"v{version}"], checkout)
        self.assertEqual(self.release(checkout), version)
        build = os.path.join(checkout, "build")
        self.assertTrue(os.path.isfile(os.path.join(build, f"console-dialogues-{version}.tar.gz")))
        self.assertTrue(os.path.isfile(os.path.join(build, f"console-dialogues-{snapshot}.tar.gz")))
        with open(os.path.join(build, "SHA256SUMS")) as sums:
            listed = [line.split(None, 1)[1].strip() for line in sums]
        self.assertEqual(listed, [f"console-dialogues-{version}.tar.gz"])


if __name__ == "__main__":
    unittest.main()
