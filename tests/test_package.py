# SPDX-License-Identifier: MIT
"""The Debian package: its fields and files, what lintian says of it, and
programs and manual pages that work once it is unpacked (into a folder of
the test's own: the system's packages stay as they are).

  DIALOGUE_DEB  the .deb file to check
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import release_version

DEB = os.environ.get("DIALOGUE_DEB", "")
from programs import PROGRAMS


def dpkg_deb(*arguments):
    return subprocess.run(["dpkg-deb", *arguments, DEB], check=True, capture_output=True,
                          text=True).stdout


class Package(unittest.TestCase):
    def test_fields(self):
        fields = dict(line.split(": ", 1) for line in
                      dpkg_deb("-f").splitlines() if ": " in line and not line.startswith(" "))
        self.assertEqual(fields["Package"], "console-dialogues")
        self.assertEqual(fields["Version"], release_version(os.path.dirname(DEB)))
        self.assertIn("<", fields["Maintainer"])
        self.assertTrue(fields["Description"])
        # Linked dynamically against the C library only.
        self.assertRegex(fields["Depends"], r"^libc6 \(>= [0-9.]+\)$")
        # Counted from the files as dpkg-gencontrol counts them, whatever
        # the file system of the build reports for a folder: each file's
        # size in KiB, rounded up, and 1 KiB for each folder.
        counted = 0
        for line in dpkg_deb("-c").splitlines():
            mode, _, size = line.split()[:3]
            counted += 1 if mode.startswith("d") else -(-int(size) // 1024)
        self.assertEqual(int(fields["Installed-Size"]), counted)

    def test_files(self):
        files = {line.split()[-1] for line in dpkg_deb("-c").splitlines()
                 if not line.startswith("d")}
        expected = {f"./usr/bin/{p}" for p in PROGRAMS}
        expected |= {f"./usr/share/man/man1/{p}.1.gz" for p in PROGRAMS}
        expected.add("./usr/share/man/man7/console-dialogues.7.gz")
        expected |= {"./usr/share/doc/console-dialogues/copyright",
                     "./usr/share/doc/console-dialogues/changelog.gz"}
        self.assertEqual(files, expected)

    def test_programs_need_the_c_library_alone(self):
        # No C++ runtime: no second library, no thread-local storage, no
        # exception support; and only the imports of the list beside this
        # test, each of which costs start-up time.
        allowed = set()
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                               "package-imports.txt")) as listed:
            allowed = {line.strip() for line in listed if line.strip() and line[0] != "#"}
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["dpkg-deb", "-x", DEB, folder], check=True)
            for program in PROGRAMS:
                with self.subTest(program=program):
                    path = os.path.join(folder, "usr", "bin", program)
                    dynamic = subprocess.run(["readelf", "-dW", path], check=True,
                                             capture_output=True, text=True).stdout
                    self.assertEqual(re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic), ["libc.so.6"])
                    segments = subprocess.run(["readelf", "-lW", path], check=True,
                                              capture_output=True, text=True).stdout
                    self.assertNotIn("TLS", segments)
                    symbols = subprocess.run(["nm", "-D", "--undefined-only", path], check=True,
                                             capture_output=True, text=True).stdout
                    imports = {line.split()[-1].split("@")[0] for line in symbols.splitlines()}
                    self.assertEqual(imports - allowed, set())

    def test_built_with_debians_flags_alone(self):
        # The compiler flags are dpkg-buildflags' (its folder mapping aside,
        # which the build makes itself), with no optimization of a build type
        # after them; the programs are linked with relro, now and PIE.
        environment = dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all")

        def buildflags(kind):
            flags = subprocess.run(["dpkg-buildflags", "--get", kind], check=True, text=True,
                                   capture_output=True, env=environment).stdout.split()
            return [flag for flag in flags if not flag.startswith("-ffile-prefix-map=")]

        debian = buildflags("CPPFLAGS") + buildflags("CXXFLAGS")
        build = os.path.dirname(os.path.abspath(DEB))
        with open(os.path.join(build, "compile_commands.json")) as commands:
            entries = json.load(commands)
        sources = [entry for entry in entries if entry["file"].endswith(".cpp")
                   and ("/console/src/" in entry["file"] or entry["file"].endswith("/main.cpp"))]
        self.assertGreater(len(sources), 6)
        for entry in sources:
            with self.subTest(file=entry["file"]):
                words = [word for word in entry["command"].split()
                         if not word.startswith("-ffile-prefix-map=")]
                start = words.index(debian[0])
                self.assertEqual(words[start:start + len(debian)], debian)
                optimizations = [word for word in words if re.fullmatch(r"-O.*|-DNDEBUG", word)]
                self.assertEqual(optimizations, [flag for flag in debian if flag.startswith("-O")])
        self.assertIn("-Wl,-z,now", buildflags("LDFLAGS"))
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["dpkg-deb", "-x", DEB, folder], check=True)
            for program in PROGRAMS:
                path = os.path.join(folder, "usr", "bin", program)
                dynamic = subprocess.run(["readelf", "-dlW", path], check=True,
                                         capture_output=True, text=True).stdout
                self.assertIn("BIND_NOW", dynamic)
                self.assertIn("PIE", dynamic)
                self.assertIn("GNU_RELRO", dynamic)

    @unittest.skipUnless(shutil.which("lintian"), "no lintian (tests/setup-machine installs it)")
    def test_lintian_reports_no_error_and_no_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", DEB],
                                capture_output=True, text=True)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    @unittest.skipUnless(shutil.which("man"), "no man (tests/setup-machine installs it)")
    def test_unpacked_programs_run(self):
        # Unpacked into a folder of its own: the system's package database,
        # and a package the user installed, stay as they are.
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", DEB, root], check=True)
            binaries = os.path.join(root, "usr", "bin")
            result = subprocess.run([os.path.join(binaries, "degclass")], input=b"90\n",
                                    capture_output=True, start_new_session=True, timeout=60)
            self.assertEqual(result.stdout, b"\nEscribe el angulo:angulo recto")
            self.assertEqual(result.returncode, 0)
            # The package holds the build for UTF-8 terminals.
            result = subprocess.run([os.path.join(binaries, "monthyear")],
                                    input=b"Pe\xc3\xb1a\n12\n2014\n", capture_output=True,
                                    start_new_session=True, timeout=60)
            self.assertEqual(result.stdout,
                             "Escribe tu nombrePeña\n¿En que mes te encuentras?Peña"
                             "El mes en que estas es Diciembre\nPeña¿En que año te encuentras?"
                             "PeñaCursando bachillerato".encode())
            pages = os.path.join(root, "usr", "share", "man")
            for page, section in [(p, "1") for p in PROGRAMS] + [("console-dialogues", "7")]:
                with self.subTest(page=page):
                    found = subprocess.run(["man", "-M", pages, "-w", page],
                                           capture_output=True, text=True)
                    self.assertEqual(found.stdout.strip(),
                                     os.path.join(pages, f"man{section}", f"{page}.{section}.gz"))
                    shown = subprocess.run(["man", "-M", pages, "-P", "cat", page],
                                           capture_output=True, text=True,
                                           env=dict(os.environ, MANWIDTH="80"))
                    self.assertEqual(shown.returncode, 0, shown.stderr)
                    self.assertIn(page.upper() + f"({section})", shown.stdout)
                    # Each program's page leads to the shared one.
                    if section == "1":
                        self.assertIn("console-dialogues(7)", shown.stdout)

if __name__ == "__main__":
    if not os.path.isfile(DEB):
        raise SystemExit("DIALOGUE_DEB must name the package to check")
    unittest.main()
