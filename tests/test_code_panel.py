# SPDX-License-Identifier: MIT
"""The program's code beside its run, in the page (a headless browser, as in
test_web): the lines that the panel marks as run are the lines that gcov
counts for the native program on the same input, in a coverage build made
in a temporary folder; at each wait the line where it waits is the current
step, in view, announced, with the focus left in the terminal.

  DIALOGUE_SITE       the folder of the built site (as for test_web)
  DIALOGUE_ARTIFACTS  a folder for screenshots of the panel, narrow and wide
"""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import test_web as web
import test_dialogues as tables
from browser import wait_until
from selenium.webdriver.common.keys import Keys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CASES = {"payslip": tables.Payslip, "elemenu": tables.Elemenu, "monthyear": tables.Monthyear,
         "agestage": tables.Agestage, "railtrip": tables.Railtrip, "degclass": tables.Degclass}


def typed_rows(case):
    """What is typed in each row of the program's dialogue table."""
    rows = []

    class Collect(case):
        def check_table(self, table):
            rows.extend(typed for typed, _ in table)

    for name in unittest.TestLoader().getTestCaseNames(Collect):
        getattr(Collect(name), name)()
    return rows


def typeable(typed):
    """Whether a terminal's keys give the program exactly these bytes: UTF-8
    text and newlines, with no carriage return and no other control."""
    try:
        text = typed.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return all(character == "\n" or ord(character) >= 0x20 for character in text)


class Coverage:
    """The native programs built with --coverage in a folder of their own."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="dialogue-coverage-")
        self.build = os.path.join(self.folder, "build")
        try:
            for command in (["cmake", "-S", TOP, "-B", self.build, "-DCMAKE_BUILD_TYPE=Debug",
                             "-DBUILD_TESTING=OFF", "-DCONSOLE_UTF8=ON",
                             "-DCMAKE_CXX_FLAGS=--coverage", "-DCMAKE_EXE_LINKER_FLAGS=--coverage"],
                            ["cmake", "--build", self.build]):
                subprocess.run(command, check=True, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
        except BaseException:
            self.close()
            raise
        self.known = {}

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def lines(self, program, typed):
        """The lines of the program's main.cpp that run for the typed bytes."""
        key = (program, typed)
        if key not in self.known:
            objects = os.path.join(self.build, "CMakeFiles", f"{program}.dir", program)
            counts = os.path.join(objects, "main.cpp.gcda")
            if os.path.exists(counts):
                os.remove(counts)
            subprocess.run([os.path.join(self.build, "bin", program)], input=typed,
                           stdout=subprocess.DEVNULL, check=True, timeout=web.TIMEOUT)
            report = subprocess.run(["gcov", "--json-format", "--stdout", "main.cpp.gcda"],
                                    cwd=objects, check=True, capture_output=True).stdout
            lines = set()
            for document in report.decode().splitlines():
                for source in json.loads(document)["files"]:
                    if source["file"].endswith(f"{program}/main.cpp"):
                        lines |= {line["line_number"] for line in source["lines"] if line["count"]}
            self.known[key] = frozenset(lines)
        return self.known[key]

    def sample(self, program):
        """A row for each way through the program that its table takes, and
        for each count of lines typed on it: the same way with two answers
        on a line, or with an empty line that the read passes over."""
        ways = {}
        for typed in typed_rows(CASES[program]):
            if typeable(typed):
                ways.setdefault((self.lines(program, typed), typed.count(b"\n")), typed)
        return list(ways.values())


coverage = None


def setUpModule():
    global coverage
    missing = [tool for tool in ("cmake", "gcov", "c++") if not shutil.which(tool)]
    if missing:
        raise unittest.SkipTest(f"no {', '.join(missing)} for a coverage build")
    web.setUpModule()
    coverage = Coverage()


def tearDownModule():
    if coverage:
        coverage.close()
    web.tearDownModule()


class PanelTest(web.PageTest):
    def open_panel(self):
        """Opens the panel, and goes back to the terminal."""
        self.browser.click("#code-button")
        self.browser.click("#terminal .xterm-screen")

    def panel(self):
        return self.browser.script("""
            const code = document.getElementById('code');
            if (!code) return null;
            const lines = [...code.querySelectorAll('[data-line]')];
            const current = code.querySelectorAll('[aria-current="step"]');
            const scroller = code.querySelector('.code-lines').getBoundingClientRect();
            const box = current.length === 1 && current[0].getBoundingClientRect();
            return {
              heading: code.querySelector('h3').textContent,
              hidden: code.hidden,
              lines: lines.map((line) => line.textContent),
              numbers: lines.map((line) => Number(line.dataset.line)),
              ran: lines.filter((line) => line.hasAttribute('data-ran'))
                .map((line) => Number(line.dataset.line)),
              current: [...current].map((line) => Number(line.dataset.line)),
              inView: box && box.top >= scroller.top && box.bottom <= scroller.bottom,
              said: code.querySelector('[aria-live="polite"]').textContent,
            };""")

    def wait_for_code(self, program):
        wait_until(lambda: (self.panel() or {}).get("heading") == f"{program}/main.cpp",
                   "the code")

    def check_wait(self, program, truth, kind):
        """At a wait: the line where it waits is the current step, a line
        that runs and calls a read (or the key wait), in view and announced;
        the lines before it, and only they, have run; the focus stays in the
        terminal."""
        panel = self.panel()
        self.assertEqual(len(panel["current"]), 1, panel)
        current = panel["current"][0]
        self.assertIn(current, truth)
        self.assertIn("console::wait_for_key" if kind == "key" else "console::read_",
                      panel["lines"][current - 1])
        self.assertEqual(panel["ran"], sorted(line for line in truth if line <= current))
        self.assertTrue(panel["inView"], panel)
        self.assertIn(str(current), panel["said"])
        self.assertIn("xterm-helper-textarea", self.browser.script(
            "return document.activeElement.className"))

    def run_row(self, program, typed, check_waits=True):
        """Types the row's lines, each once the program waits to read, then
        the end of input while it reads on, then the key k."""
        pieces = [line + "\n" for line in typed.decode().split("\n")]
        pieces[-1] = pieces[-1][:-1] + "\x04"
        truth = coverage.lines(program, typed)
        reads = 0
        while True:
            self.wait(lambda state, n=reads: state["over"] or state["waiting"] == "key"
                      or (state["waiting"] == "read" and state["reads"] > n))
            state = self.state()
            if check_waits and not state["over"]:
                self.check_wait(program, truth, state["waiting"])
            if state["over"]:
                break
            if state["waiting"] == "key":
                self.end_with("k")
                break
            reads = state["reads"]
            self.paste(pieces.pop(0) if pieces else "\x04")
        return truth


class RunLines(PanelTest):
    def test_the_lines_run_are_those_that_gcov_counts_natively(self):
        for program in CASES:
            for typed in coverage.sample(program):
                with self.subTest(program=program, typed=typed):
                    self.open(program)
                    self.open_panel()
                    self.wait_for_code(program)
                    truth = self.run_row(program, typed)
                    panel = self.panel()
                    self.assertEqual(panel["ran"], sorted(truth))
                    self.assertEqual(panel["current"], [])

    def test_the_code_is_main_cpp_as_it_stands_a_line_an_element(self):
        for program in CASES:
            with self.subTest(program=program):
                self.open(program)
                self.open_panel()
                self.wait_for_code(program)
                with open(os.path.join(TOP, program, "main.cpp"), encoding="utf-8") as source:
                    lines = source.read().splitlines()
                panel = self.panel()
                self.assertEqual(panel["lines"], lines)
                self.assertEqual(panel["numbers"], list(range(1, len(lines) + 1)))

    def test_opened_late_run_again_and_another_program(self):
        # Opened once the run has ended, the panel shows all of it.
        self.open("railtrip")
        truth = self.run_row("railtrip", b"400\n10\n", check_waits=False)
        self.open_panel()
        self.wait_for_code("railtrip")
        self.assertEqual(self.panel()["ran"], sorted(truth))
        # Run again: the marks start again, at the first question.
        self.browser.click("#again")
        self.wait(lambda state: not state["over"] and state["waiting"] == "read")
        self.browser.click("#terminal .xterm-screen")
        truth = self.run_row("railtrip", b"100\nsiete\n")
        self.assertEqual(self.panel()["ran"], sorted(truth))
        # Another program: its own code, in the panel that stayed open.
        self.browser.get(f"{web.site.url}#degclass")
        self.wait(lambda state: state["program"] == "degclass" and state["waiting"] == "read")
        self.wait_for_code("degclass")
        self.browser.click("#terminal .xterm-screen")
        truth = self.run_row("degclass", b"90\n")
        self.assertEqual(self.panel()["ran"], sorted(truth))

    def test_opened_while_the_program_loads(self):
        # Picked from the list, which asks for no program beforehand.
        self.browser.get("about:blank")
        self.browser.get(web.site.url)
        held = web.site.server.held["/payslip.js"] = web.threading.Event()
        try:
            self.browser.click('a[href="#payslip"]')
            self.wait(lambda state: state is not None and state["program"] == "payslip")
            self.open_panel()
            self.wait_for_code("payslip")
            panel = self.panel()
            self.assertEqual((panel["ran"], panel["current"]), ([], []))
        finally:
            held.set()
            del web.site.server.held["/payslip.js"]
        truth = self.run_row("payslip", b"1000\n")
        self.assertEqual(self.panel()["ran"], sorted(truth))

    def test_ctrl_c_leaves_the_lines_run_and_no_current_step(self):
        self.open("agestage")
        self.open_panel()
        self.wait_for_code("agestage")
        self.wait(lambda state: state["waiting"] == "read")
        self.paste("Ana\n")
        self.wait(lambda state: state["reads"] == 2 and state["waiting"] == "read")
        self.browser.chord(Keys.CONTROL, "c")
        self.wait(lambda state: state["over"])
        panel = self.panel()
        self.assertEqual(panel["current"], [])
        # Up to the read of the age, line 19.
        truth = coverage.lines("agestage", b"Ana\n20\n")
        self.assertEqual(panel["ran"], sorted(line for line in truth if line <= 19))


class Page(PanelTest):
    def resources(self):
        return self.browser.script(
            "return performance.getEntriesByType('resource').map((entry) => entry.name)")

    def test_loaded_only_when_opened(self):
        panel = {"code_panel.js", "code_panel.css", "main.cpp", "prism-core.min.js",
                 "prism-clike.min.js", "prism-c.min.js", "prism-cpp.min.js"}
        self.open("payslip")
        self.wait(lambda state: state["waiting"] == "read")
        loaded = {name.rsplit("/", 1)[-1] for name in self.resources()}
        self.assertEqual(loaded & panel, set())
        self.open_panel()
        self.wait_for_code("payslip")
        wait_until(lambda: self.browser.script(
            "return document.querySelectorAll('#code .token').length"), "the colours")
        loaded = {name.rsplit("/", 1)[-1] for name in self.resources()}
        self.assertEqual(loaded & panel, panel)

    def test_every_text_of_the_code_stands_out_from_its_line(self):
        self.open("monthyear")
        self.open_panel()
        self.wait_for_code("monthyear")
        wait_until(lambda: self.browser.script(
            "return document.querySelectorAll('#code .token').length"), "the colours")
        self.wait(lambda state: state["waiting"] == "read")
        self.paste("Ana\n")
        self.wait(lambda state: state["reads"] == 2 and state["waiting"] == "read")
        # Lines not run, run, and the current one; every colour of a token,
        # and the line numbers.
        pairs = self.browser.script("""
            const rgb = (color) => color.match(/[0-9.]+/g).slice(0, 3).map(Number);
            const pairs = [];
            for (const line of document.querySelectorAll('#code [data-line]')) {
              const background = getComputedStyle(line).backgroundColor;
              const behind = background === 'rgba(0, 0, 0, 0)' ? 'rgb(255, 255, 255)' : background;
              const state = line.getAttribute('aria-current') ? 'current'
                : line.hasAttribute('data-ran') ? 'ran' : 'not run';
              const number = getComputedStyle(line, '::before').color;
              pairs.push([state + ' number', rgb(number), rgb(behind)]);
              for (const part of [line, ...line.querySelectorAll('.token')]) {
                const color = getComputedStyle(part).color;
                pairs.push([state + ' ' + part.className, rgb(color), rgb(behind)]);
              }
            }
            return pairs;""")
        self.assertEqual({what.split(" ", 1)[0] for what, _, _ in pairs}, {"current", "ran", "not"})

        def luminance(rgb):
            channels = [c / 255 for c in rgb]
            channels = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
                        for c in channels]
            return 0.2126 * channels[0] + 0.7152 * channels[1] + 0.0722 * channels[2]

        for what, color, behind in {(w, tuple(c), tuple(b)) for w, c, b in pairs}:
            lighter, darker = sorted([luminance(color), luminance(behind)], reverse=True)
            with self.subTest(what=what, color=color, behind=behind):
                self.assertGreaterEqual((lighter + 0.05) / (darker + 0.05), 4.5)

    def test_the_keyboard_reaches_the_button_and_the_code(self):
        self.open("degclass")
        self.wait(lambda state: state["waiting"] == "read")
        active = "return document.activeElement.id || document.activeElement.className"
        expanded = "return document.getElementById('code-button').getAttribute('aria-expanded')"
        self.assertEqual(self.browser.script(expanded), "false")
        self.press(Keys.ESCAPE, Keys.TAB, Keys.TAB)
        self.assertEqual(self.browser.script(active), "code-button")
        self.press(Keys.ENTER)
        self.wait_for_code("degclass")
        self.assertEqual(self.browser.script(expanded), "true")
        # Opening it leaves the focus where it was; the code is next.
        self.assertEqual(self.browser.script(active), "code-button")
        self.press(Keys.TAB)
        self.assertEqual(self.browser.script(active), "code-lines")
        self.browser.chord(Keys.SHIFT, Keys.TAB)
        self.press(Keys.ENTER)
        self.assertTrue(self.panel()["hidden"])
        self.assertEqual(self.browser.script(expanded), "false")

    def test_names_in_spanish_and_english(self):
        self.open("payslip")
        self.open_panel()
        self.wait_for_code("payslip")
        self.wait(lambda state: state["waiting"] == "read")
        for lang, name, said in [("es", "El código del programa", "Línea 10: el programa espera"),
                                 ("en", "The program's code", "Line 10: the program waits")]:
            with self.subTest(lang=lang):
                self.browser.script("document.documentElement.lang = arguments[0]", lang)
                self.paste("\n")
                self.wait(lambda state: state["waiting"] == "read")
                self.assertEqual(self.browser.text("#code-button"), name)
                self.assertIn(said, self.panel()["said"])

    def test_beside_the_terminal_where_the_screen_is_wide(self):
        size = self.browser.window_size()
        try:
            for width, beside in [(1500, True), (800, False), (375, False)]:
                with self.subTest(width=width):
                    self.browser.window_size((width, 900))
                    self.open("monthyear")
                    self.open_panel()
                    self.wait_for_code("monthyear")
                    self.run_row("monthyear", b"Ana\n12\n")
                    box = self.browser.script("""
                        const frame = document.getElementById('frame').getBoundingClientRect();
                        const code = document.querySelector('#code .code-lines')
                          .getBoundingClientRect();
                        return {frameRight: frame.right, frameBottom: frame.bottom,
                                codeLeft: code.left, codeTop: code.top,
                                page: document.documentElement.scrollWidth,
                                window: window.innerWidth};""")
                    self.assertLessEqual(box["page"], box["window"], box)
                    if beside:
                        self.assertGreaterEqual(box["codeLeft"], box["frameRight"], box)
                        self.assertLess(box["codeTop"], box["frameBottom"], box)
                    else:
                        self.assertGreaterEqual(box["codeTop"], box["frameBottom"], box)
                    if web.ARTIFACTS:
                        os.makedirs(web.ARTIFACTS, exist_ok=True)
                        self.browser.screenshot(
                            os.path.join(web.ARTIFACTS, f"code-panel-{width}.png"))
        finally:
            self.browser.window_size(size)


if __name__ == "__main__":
    unittest.main()
