"""The Debian package: its fields and files, and programs that run once it
is installed. It installs into the system, so it runs as root, on its own.

  DIALOGUE_DEB  the .deb file to check
"""

import os
import subprocess
import unittest

DEB = os.environ.get("DIALOGUE_DEB", "")
PROGRAMS = ["payslip", "elemenu", "monthyear", "agestage", "railtrip", "degclass"]


def dpkg_deb(*arguments):
    return subprocess.run(["dpkg-deb", *arguments, DEB], check=True, capture_output=True,
                          text=True).stdout


class Package(unittest.TestCase):
    def test_fields(self):
        fields = dict(line.split(": ", 1) for line in
                      dpkg_deb("-f").splitlines() if ": " in line and not line.startswith(" "))
        self.assertEqual(fields["Package"], "console-dialogues")
        self.assertEqual(fields["Version"], "1.0.0")
        self.assertIn("<", fields["Maintainer"])
        self.assertTrue(fields["Description"])
        self.assertNotIn("Depends", fields)  # the programs are linked statically

    def test_files(self):
        files = {line.split()[-1] for line in dpkg_deb("-c").splitlines()
                 if not line.startswith("d")}
        expected = {f"./usr/bin/{p}" for p in PROGRAMS}
        expected |= {f"./usr/share/man/man1/{p}.1" for p in PROGRAMS}
        expected |= {"./usr/share/doc/console-dialogues/copyright"}
        self.assertEqual(files, expected)

    def test_installed_programs_run(self):
        subprocess.run(["dpkg", "-i", DEB], check=True, capture_output=True)
        try:
            result = subprocess.run(["/usr/bin/degclass"], input=b"90\n", capture_output=True,
                                    start_new_session=True, timeout=60)
            self.assertEqual(result.stdout, b"\nEscribe el angulo:angulo recto")
            self.assertEqual(result.returncode, 0)
            for program in PROGRAMS:
                page = subprocess.run(["man", "-w", program], capture_output=True, text=True)
                self.assertEqual(page.stdout.strip(), f"/usr/share/man/man1/{program}.1")
        finally:
            subprocess.run(["dpkg", "-r", "console-dialogues"], check=True, capture_output=True)


if __name__ == "__main__":
    if not os.path.isfile(DEB):
        raise SystemExit("DIALOGUE_DEB must name the package to check")
    unittest.main()
