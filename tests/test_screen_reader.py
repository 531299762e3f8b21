# SPDX-License-Identifier: MIT
"""The page with a real screen reader: Orca, and Chromium with its
accessibility tree, on a desktop of their own (see screen_reader.py). Every
key is typed into the X server, as a keyboard types it, so that Orca hears
it first and acts on it as for a user; the test goes on when Orca has said
what a user waits to hear.

  DIALOGUE_SITE       the folder of the site (build-web/site; required)
  DIALOGUE_ARTIFACTS  a folder for Orca's debug output (orca-debug.txt)
"""

import os
import unittest

import screen_reader
from browser import TIMEOUT, wait_until
from test_web import ARTIFACTS, SITE, Site

desktop = None
site = None


def setUpModule():
    global desktop, site
    if not os.path.isfile(os.path.join(SITE, "index.html")):
        raise unittest.SkipTest("DIALOGUE_SITE must name the folder of the built site")
    missing = screen_reader.missing_tools()
    if missing:
        raise unittest.SkipTest(f"no {', '.join(missing)} (tests/setup-machine installs them)")
    desktop = screen_reader.Desktop(TIMEOUT)
    try:
        site = Site(engine="chromium", headless=False, flags=["--force-renderer-accessibility"],
                    environment=desktop.environment)
    except BaseException:
        desktop.close()
        raise


def tearDownModule():
    if site:
        site.close()
    if desktop:
        if ARTIFACTS:
            os.makedirs(ARTIFACTS, exist_ok=True)
            with open(os.path.join(ARTIFACTS, "orca-debug.txt"), "w") as debug:
                debug.write("\n".join(desktop.lines) + "\n")
        desktop.close()


class Orca(unittest.TestCase):
    """From the list, with the keyboard alone; by a direct link; run again."""

    def setUp(self):
        self.browser = site.browser

    def state(self):
        return self.browser.script("return dialoguePage.state()")

    def load(self, address):
        self.browser.get("about:blank")
        desktop.forget()
        self.browser.get(address)
        desktop.focus_window()

    def answer_payslip(self, salary, result):
        """In the terminal, with Orca in its focus mode: the question is
        read, the salary typed, and the result read."""
        desktop.wait_for("Escribe tu salario mensual", "the question")
        wait_until(lambda: (self.state() or {}).get("waiting") == "read", "the first read")
        desktop.type(salary)
        desktop.keys("Return")
        desktop.wait_for(f"Tu salario total es de: {result}", "the result")
        self.assertEqual(self.state()["waiting"], "key")

    def test_a_program_picked_from_the_list_answers_run_it_again(self):
        self.load(site.url)
        desktop.wait_for("textLines complete", "the page read out", everything=True)
        # Tab from link to link until payslip's, then Enter.
        for _ in range(12):
            desktop.keys("Tab")
            if desktop.wait_for(" link", "a link").startswith("payslip"):
                break
        else:
            self.fail("Tab never reached payslip's link")
        desktop.keys("Return")
        desktop.wait_for("^Focus mode$", "that it types into the terminal")
        self.answer_payslip("1000", "960")
        # The key ends the program; the focus is on "Run it again", and
        # Enter runs it again, in the terminal in focus mode once more.
        desktop.keys("k")
        desktop.wait_for("Run it again", "the button that has the focus")
        desktop.keys("Return")
        desktop.wait_for("^Focus mode$", "that it types into the terminal again")
        self.answer_payslip("300", "264")

    def test_a_direct_link_answers(self):
        self.load(f"{site.url}#payslip")
        desktop.wait_for("^Focus mode$", "that it types into the terminal")
        self.answer_payslip("1000", "960")


if __name__ == "__main__":
    unittest.main()
