# SPDX-License-Identifier: MIT
"""The Wine prefix that the Windows stage's checks share, in
build-windows/wine-prefix: WinePrefix.test_started starts its server, which
stays for the checks, and initializes the prefix (CTest runs it first, as
their fixture); WinePrefix.test_stopped stops the server.

  WINEPREFIX        the prefix
  STAGE_WINE32      Wine's 32-bit loader
  STAGE_WINESERVER  Wine's server"""

import os
import subprocess
import unittest


def wine(program, *arguments, timeout=None):
    """Runs a Wine program with nothing of ours for its input and output:
    the server it leaves running holds none of the test's pipes."""
    return subprocess.run([os.environ[program], *arguments], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)


class WinePrefix(unittest.TestCase):
    def test_started(self):
        os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
        self.assertEqual(wine("STAGE_WINESERVER", "-p").returncode, 0, "wineserver -p")
        # The first run in a new prefix takes long under emulation; it may
        # end with an error of its own and leave a usable prefix.
        try:
            wine("STAGE_WINE32", "wineboot", "--init", timeout=600)
        except subprocess.TimeoutExpired:
            pass

    def test_stopped(self):
        wine("STAGE_WINESERVER", "-k")


if __name__ == "__main__":
    unittest.main()
