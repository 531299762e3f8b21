# SPDX-License-Identifier: MIT
"""The web page in a real browser: headless Chromium or Firefox (see
browser.py), the site served from a local server. Every dialogue is typed
with real key events; what the program wrote is compared byte for byte with
the texts of the dialogue tables, and the terminal's text with the screen
that a terminal shows for it. Any error in the page's console fails the
test.

  DIALOGUE_SITE       the folder of the site (build-web/site; required)
  DIALOGUE_ARTIFACTS  a folder for the screenshot of a finished session
  DIALOGUE_ENGINE     chromium (the default) or firefox
  DIALOGUE_NATIVE_BIN the programs of the UTF-8 build (build-utf8/bin), whose
                      screens on a terminal the page's line editing must show

The browser prefers English unless a test asks for another language.
"""

import base64
import functools
import http.server
import os
import random
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import zipfile

# The texts of the dialogue tables, as the web build writes them.
os.environ["DIALOGUE_VARIANT"] = "web"

import termios  # noqa: E402
import test_dialogues as tables  # noqa: E402
from browser import ENGINES, TIMEOUT, wait_until  # noqa: E402
from harness import Name, expected, release_version  # noqa: E402
from programs import for_each_program  # noqa: E402

from selenium.webdriver.common.keys import Keys  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SITE = os.environ.get("DIALOGUE_SITE", "")
NATIVE = os.environ.get("DIALOGUE_NATIVE_BIN", "")
ARTIFACTS = os.environ.get("DIALOGUE_ARTIFACTS", "")
ENGINE = os.environ.get("DIALOGUE_ENGINE", "chromium")
COLUMNS = 80
IUTF8 = getattr(termios, "IUTF8", 0o40000)  # Linux's, where Python does not name it
ENGLISH = "en-US,en"


def render(text):
    """The lines that a terminal of 80 columns shows for the text, a line
    that it wrapped as one, with no blanks at their ends."""
    lines = [[]]
    column = 0
    for character in text:
        line = lines[-1]
        if character == "\n":
            lines.append([])
            column = 0
        elif character == "\b":
            column = max(column - 1, 0)
        elif character == "\t":
            column = min((column % COLUMNS // 8 + 1) * 8, COLUMNS - 1) + column // COLUMNS * COLUMNS
        else:
            line.extend(" " * (column + 1 - len(line)))
            line[column] = character
            column += 1
    shown = ["".join(line).rstrip(" ") for line in lines]
    while shown and shown[-1] == "":
        shown.pop()
    return "\n".join(shown)


def serve(folder, handler, check_every_time=True):
    """A local server of the folder, running, with nothing held back and
    nothing failing."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(handler, directory=folder))
    server.held = {}
    server.failing = set()
    server.check_every_time = check_every_time
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


class Site:
    """The site on a local server, and one browser for every test."""

    def __init__(self, check_every_time=True, engine=ENGINE, **options):
        self.server, self.url = serve(SITE, Quiet, check_every_time)
        self.browser = ENGINES[engine](languages=ENGLISH, **options)

    def close(self):
        self.browser.quit()
        self.server.shutdown()


class Quiet(http.server.SimpleHTTPRequestHandler):
    """Serves the site, asks the browser to check its copy of each file every
    time, holds up a file that a test holds back, and fails to serve one
    that a test makes fail."""

    def do_GET(self):
        held = self.server.held.get(self.path)
        if held:
            held.wait()
        if self.path in self.server.failing:
            self.send_error(503)
            return
        super().do_GET()

    def end_headers(self):
        if self.server.check_every_time:
            self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        pass


site = None


def setUpModule():
    if not os.path.isfile(os.path.join(SITE, "index.html")):
        raise unittest.SkipTest("DIALOGUE_SITE must name the folder of the built site")


def tearDownModule():
    if site:
        site.close()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global site
        if site is None:
            site = Site()

    def setUp(self):
        self.browser = site.browser
        self.browser.get("about:blank")
        self.browser.errors()
        # What a test makes go wrong: the console's errors that name it.
        self.expected_errors = []

    def tearDown(self):
        self.assertEqual(self.browser.errors(expected=self.expected_errors), [],
                         "the page's console has errors")

    def open(self, program):
        # A page whose address differs only in the part after # is not
        # loaded again.
        self.browser.get("about:blank")
        self.browser.get(f"{site.url}#{program}")
        self.wait(lambda state: state is not None and state["program"] == program)

    def state(self):
        return self.browser.script("return dialoguePage.state()")

    def wait(self, condition, what="the page's state"):
        wait_until(lambda: condition(self.state()), what)

    def output(self):
        return base64.b64decode(self.browser.script("return dialoguePage.output()"))

    def screen(self):
        return self.browser.script("return dialoguePage.screen()")

    def press(self, *keys):
        self.browser.press(*keys)

    def paste(self, text):
        self.browser.script("dialoguePage.paste(arguments[0])", text)

    def active(self):
        return self.browser.script(
            "const e = document.activeElement; return e.id || e.className || e.tagName;")

    def answer(self, lines):
        """Types each line, with Enter, once the program waits to read it;
        returns how much the program had written when each read began."""
        marks = []
        for line in lines:
            reads = len(marks) + 1
            self.wait(lambda state, n=reads: state["waiting"] == "key"
                      or (state["waiting"] == "read" and state["reads"] == n))
            self.assertEqual(self.state()["waiting"], "read", f"{line!r} was never read")
            marks.append(len(self.output()))
            self.press(line, Keys.ENTER)
        self.wait(lambda state: state["waiting"] == "key" or state["over"])
        return marks

    def end_with(self, *keys):
        self.wait(lambda state: state["waiting"] == "key")
        self.press(*keys)
        self.wait(lambda state: state["over"])
        self.assertEqual(self.state()["message"], f"{self.state()['program']} has ended.")

    def converse(self, program, lines):
        """One whole dialogue, ended by the key k; returns what the program
        wrote and the screen that it should show."""
        self.open(program)
        return self.go_on(lines)

    def go_on(self, lines):
        marks = self.answer(lines)
        self.end_with("k")
        written = self.output()
        shown, last = "", 0
        for mark, line in zip(marks, lines):
            shown += written[last:mark].decode() + line + "\n"
            last = mark
        return written, render(shown + written[last:].decode())


DIALOGUES = for_each_program({
    "payslip": [(["1000"], tables.credit("40", "960")),
                (["300"], tables.tax("12", "264")),
                (["abc"], tables.REJECTED)],
    "elemenu": [(["1"], expected(tables.MENU, tables.ALKALI)),
                (["3"], expected(tables.MENU, tables.LANTHANIDES)),
                (["uno"], expected(tables.MENU, tables.NOT_A_NUMBER))],
    "monthyear": [(["Ana", "12", "2014"], tables.december("Cursando bachillerato")),
                  (["José", "3"], expected(*tables.month_part(Name("José".encode()),
                                                              "El mes en que estas es Marzo"))),
                  (["Ana", "doce"], expected(*tables.month_part(b"Ana", tables.OUT_OF_RANGE)))],
    "agestage": [(["Ana", "20"], tables.days_and_stage(7300, "Eres adolescente mayor de edad")),
                 (["Ana", "veinte"], expected(tables.AGE_DIALOGUE, tables.NOT_A_NUMBER))],
    "railtrip": [(["400", "10"], tables.trip(True, True)),
                 (["100", "3"], tables.trip(False, False))],
    "degclass": [(["45"], expected(tables.ANGLE_PROMPT, "Angulo agudo")),
                 (["90"], expected(tables.ANGLE_PROMPT, "angulo recto")),
                 (["recto"], expected(tables.ANGLE_PROMPT, tables.NOT_A_NUMBER))],
}, "DIALOGUES in tests/test_web.py")


class Dialogues(PageTest):
    def test_every_program_answers_typed_keys_as_on_a_terminal(self):
        for program, table in DIALOGUES.items():
            for lines, output in table:
                with self.subTest(program=program, typed=lines):
                    written, screen = self.converse(program, lines)
                    self.assertEqual(written, output + b"k")
                    self.assertEqual(self.screen(), screen)

    def test_a_finished_session_shows_its_status(self):
        self.browser.get(site.url)
        self.assertEqual(self.browser.title(), "console-dialogues")
        self.converse("monthyear", ["Ana", "12", "2014"])
        self.assertEqual(self.browser.title(), "monthyear — console-dialogues")
        self.assertEqual(self.browser.text("#status"), "monthyear has ended.")
        self.assertTrue(self.browser.displayed("#again"))
        if ARTIFACTS:
            os.makedirs(ARTIFACTS, exist_ok=True)
            self.browser.screenshot(os.path.join(ARTIFACTS, f"web-session-{ENGINE}.png"))

    def test_backspace_edits_the_answer_before_enter(self):
        self.open("payslip")
        self.wait(lambda state: state["waiting"] == "read")
        self.press("10x", Keys.BACKSPACE, "00", Keys.ENTER)
        self.end_with("k")
        self.assertEqual(self.output(), tables.credit("40", "960") + b"k")
        self.assertIn("\n1000\n", self.screen())

    def test_the_key_is_echoed_only_when_it_is_a_character(self):
        for key, echo in [("x", b"x"), ("ñ", "ñ".encode()), (Keys.ARROW_UP, b""),
                          (Keys.ENTER, b""), (Keys.F5, b"")]:
            with self.subTest(key=key):
                self.open("degclass")
                self.answer(["45"])
                self.end_with(key)
                self.assertEqual(self.output(), expected(tables.ANGLE_PROMPT, "Angulo agudo") + echo)
                self.assertTrue(self.screen().endswith("Angulo agudo" + echo.decode()))

    def test_a_paste_gives_one_answer_a_line(self):
        self.open("monthyear")
        self.wait(lambda state: state["waiting"] == "read")
        self.paste("Ana\n12\n2014\n")
        self.end_with("k")
        self.assertEqual(self.output(), tables.december("Cursando bachillerato") + b"k")

    def test_a_program_runs_again(self):
        self.converse("railtrip", ["400", "10"])
        self.browser.click("#again")
        self.wait(lambda state: not state["over"])
        written, screen = self.go_on(["100", "3"])
        self.assertEqual(written, tables.trip(False, False) + b"k")
        self.assertEqual(self.screen(), screen)


class BadInput(PageTest):
    def test_keys_typed_before_the_question_are_answers(self):
        held = site.server.held["/agestage.wasm"] = threading.Event()
        try:
            self.open("agestage")
            self.press("Ana", Keys.ENTER, "20", Keys.ENTER)
            self.assertEqual(self.state()["reads"], 0)
        finally:
            held.set()
            del site.server.held["/agestage.wasm"]
        self.end_with("k")
        self.assertEqual(self.output(), tables.days_and_stage(7300, "Eres adolescente mayor de edad") + b"k")

    def test_a_pasted_megabyte_is_one_long_answer(self):
        self.open("agestage")
        self.wait(lambda state: state["waiting"] == "read")
        self.paste("N" * 1_000_000 + "\n20\n")
        self.end_with("k")
        self.assertEqual(self.output(), tables.days_and_stage(7300, "Eres adolescente mayor de edad") + b"k")

    def test_pasted_binary_junk_is_not_a_number(self):
        junk = "".join(chr(random.Random(7).randrange(1, 256)) for _ in range(2000))
        junk = junk.replace("\r", "").replace("\n", "").replace("\x03", "").replace("\x04", "")
        self.open("degclass")
        self.wait(lambda state: state["waiting"] == "read")
        self.paste(junk + "\n")
        self.end_with("k")
        self.assertEqual(self.output(), expected(tables.ANGLE_PROMPT, tables.NOT_A_NUMBER) + b"k")

    def test_the_end_of_input_fails_the_read(self):
        self.open("payslip")
        self.wait(lambda state: state["waiting"] == "read")
        self.browser.chord(Keys.CONTROL, "d")
        self.end_with("k")
        self.assertEqual(self.output(), tables.REJECTED + b"k")

    def test_ctrl_c_stops_the_program(self):
        self.open("payslip")
        self.wait(lambda state: state["waiting"] == "read")
        self.browser.chord(Keys.CONTROL, "c")
        self.wait(lambda state: state["over"])
        self.assertEqual(self.state()["message"], "payslip was stopped (Ctrl+C).")
        self.assertTrue(self.screen().endswith("^C"))


class Network(PageTest):
    """A program whose files come slowly or not at all, as over a school's
    Wi-Fi."""

    def test_the_page_says_that_a_program_is_loading(self):
        held = site.server.held["/payslip.wasm"] = threading.Event()
        try:
            self.open("payslip")
            self.assertEqual(self.browser.text("#status"), "Loading payslip…")
            self.assertEqual(self.browser.title(), "payslip — console-dialogues")
        finally:
            held.set()
            del site.server.held["/payslip.wasm"]
        self.wait(lambda state: state["waiting"] == "read")
        self.assertEqual(self.browser.text("#status"), "payslip is running.")

    def test_a_load_that_failed_is_tried_again(self):
        def run_again():
            self.browser.click("#again")

        def pick_again():
            self.browser.click("#back")
            self.browser.click("#programs a[href='#payslip']")

        for file in ["payslip.js", "payslip.wasm"]:
            for again in [run_again, pick_again]:
                with self.subTest(failing=file, then=again.__name__):
                    self.expected_errors += [file, "Aborted("]
                    site.server.failing.add(f"/{file}")
                    try:
                        self.open("payslip")
                        self.wait(lambda state: state["over"])
                    finally:
                        site.server.failing.discard(f"/{file}")
                    self.assertEqual(
                        self.state()["message"], "payslip could not be loaded. Check the "
                        "connection to the network, then press “Run it again”.")
                    self.assertEqual(self.active(), "again")
                    again()
                    self.wait(lambda state: state is not None and not state["over"])
                    written, screen = self.go_on(["1000"])
                    self.assertEqual(written, tables.credit("40", "960") + b"k")


class ForEveryone(PageTest):
    """The page as a screen reader, the keyboard alone and a phone use it."""

    def accessible_text(self):
        """Every name and value in the page's accessibility tree."""
        tree = self.browser.cdp("Accessibility.getFullAXTree", {})
        texts = []
        for node in tree["nodes"]:
            for field in ("name", "value"):
                value = node.get(field, {}).get("value")
                if isinstance(value, str):
                    texts.append(value)
        return "\n".join(texts)

    def test_a_screen_reader_gets_the_questions_the_answers_and_the_results(self):
        self.open("payslip")
        self.answer(["1000"])
        wait_until(lambda: "Tu salario total es de: 960" in self.accessible_text(),
                   "the result in the accessibility tree")
        text = self.accessible_text()
        for shown in ["Escribe tu salario mensual -solo numero-", "1000", "Infonavit: -40"]:
            self.assertIn(shown, text)
        self.end_with("k")

    def test_the_keyboard_leaves_the_terminal_and_runs_the_program_again(self):
        self.open("degclass")
        self.wait(lambda state: state["waiting"] == "read")
        # Tab alone is typed into the answer; Esc, then Tab, leaves.
        self.assertIn("xterm-helper-textarea", self.active())
        self.press(Keys.ESCAPE, Keys.TAB)
        self.assertEqual(self.active(), "back")
        # Back in the terminal, the answer is as it was: Esc took nothing.
        self.browser.click(".xterm-helper-textarea")
        self.answer(["45"])
        self.end_with("k")
        self.assertEqual(self.output(), expected(tables.ANGLE_PROMPT, "Angulo agudo") + b"k")
        # At the end the focus is on "Run it again", and Enter runs it again.
        self.assertEqual(self.active(), "again")
        self.press(Keys.ENTER)
        self.wait(lambda state: not state["over"] and state["waiting"] == "read")
        self.assertIn("xterm-helper-textarea", self.active())
        self.press(Keys.ESCAPE, "x", Keys.BACKSPACE, Keys.BACKSPACE, "90", Keys.ENTER)
        self.end_with("k")
        self.assertEqual(self.output(), expected(tables.ANGLE_PROMPT, "angulo recto") + b"k")

    def test_ctrl_c_copies_a_selection_and_stops_the_program_without_one(self):
        self.open("payslip")
        self.wait(lambda state: state["waiting"] == "read")
        self.browser.script(
            "document.addEventListener('copy', (event) =>"
            " { window.copied = event.clipboardData.getData('text/plain'); });")
        # A double click on the first row's first word selects it.
        x, y = self.browser.script(
            "const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();"
            " return [r.left + r.width / 80 * 2.5, r.top + r.height / 16 / 2];")
        self.browser.double_click(x, y)
        self.browser.chord(Keys.CONTROL, "c")
        self.assertEqual(self.browser.script("return window.copied"), "Escribe")
        self.assertFalse(self.state()["over"])
        self.browser.click(".xterm-helper-textarea")
        self.browser.chord(Keys.CONTROL, "c")
        self.wait(lambda state: state["over"])
        self.assertEqual(self.state()["message"], "payslip was stopped (Ctrl+C).")

    def test_picked_from_the_list_the_list_leaves_the_screen(self):
        # (For a screen reader it stays until the first key: see
        # test_screen_reader.py.)
        self.browser.get("about:blank")
        self.browser.get(site.url)
        self.browser.script("document.querySelector('#programs a[href=\"#payslip\"]').focus()")
        self.press(Keys.ENTER)
        self.wait(lambda state: state is not None and state["waiting"] == "read")
        self.assertIn("xterm-helper-textarea", self.active())
        shown = """const list = document.getElementById('programs');
                   return !list.hidden && list.getBoundingClientRect().height > 0;"""
        self.assertFalse(self.browser.script(shown))
        self.answer(["1000"])
        self.assertTrue(self.browser.script("return document.getElementById('programs').hidden"))
        self.end_with("k")
        self.assertEqual(self.output(), tables.credit("40", "960") + b"k")
        self.browser.click("#back")
        self.assertTrue(self.browser.script(shown))

    # Text that comes as input events alone, as on-screen keyboards, IMEs and
    # a paste send it: each, typed at the question, is the answer, once.
    PASTE = """
        const data = new DataTransfer();
        data.setData('text/plain', arguments[0]);
        const paste = new ClipboardEvent('paste', {clipboardData: data, bubbles: true,
                                                   cancelable: true});
        if (!paste.clipboardData || paste.clipboardData.getData('text/plain') === '') return false;
        document.querySelector('.xterm-helper-textarea').dispatchEvent(paste);
        return true;"""

    def paste_event(self, text):
        if not self.browser.script(self.PASTE, text):
            self.skipTest(f"{ENGINE} gives a paste event made by the page no text")
    INPUT_EVENTS = [
        ("insertText", lambda self: self.browser.cdp("Input.insertText", {"text": "1000"})),
        ("composition", lambda self: [
            self.browser.cdp("Input.imeSetComposition",
                             {"text": text, "selectionStart": len(text), "selectionEnd": len(text)})
            for text in ["1", "10", "100"]] + [self.browser.cdp("Input.insertText",
                                                               {"text": "1000"})]),
        ("paste event", lambda self: self.paste_event("1000")),
    ]

    def test_text_that_comes_without_key_presses_is_typed(self):
        for how, send in self.INPUT_EVENTS:
            with self.subTest(how=how):
                self.open("payslip")
                self.wait(lambda state: state["waiting"] == "read")
                send(self)
                self.press(Keys.ENTER)
                self.end_with("k")
                self.assertEqual(self.output(), tables.credit("40", "960") + b"k")
                self.assertIn("\n1000\n", self.screen())

    def test_every_column_shows_beside_the_terminals_scrollbar(self):
        self.open("payslip")
        self.wait(lambda state: state["waiting"] == "read")
        box = self.browser.script("""
            const viewport = document.querySelector('#terminal .xterm-viewport');
            const screen = document.querySelector('#terminal .xterm-screen');
            const v = viewport.getBoundingClientRect();
            return {scrollbar: viewport.offsetWidth - viewport.clientWidth,
                    shownRight: v.left + viewport.clientLeft + viewport.clientWidth,
                    screenRight: screen.getBoundingClientRect().right};""")
        if box["scrollbar"] == 0:
            self.skipTest(f"{ENGINE}'s scrollbars are overlaid here: they take no room")
        # The 80th column ends where the scrollbar begins, or before.
        self.assertLessEqual(box["screenRight"], box["shownRight"] + 0.5, box)

    def test_on_a_phone_every_column_is_in_the_box(self):
        size = self.browser.window_size()
        self.browser.window_size((375, 760))
        try:
            self.open("payslip")
            self.wait(lambda state: state["waiting"] == "read")
            box = self.browser.script("""
                const frame = document.getElementById('frame');
                const screen = frame.querySelector('.xterm-screen');
                const f = frame.getBoundingClientRect(), s = screen.getBoundingClientRect();
                frame.scrollLeft = frame.scrollWidth;
                const end = screen.getBoundingClientRect();
                return {page: document.documentElement.scrollWidth, window: window.innerWidth,
                        frameLeft: f.left, frameRight: f.right, screenWidth: s.width,
                        endRight: end.right, overflow: getComputedStyle(frame).overflowX,
                        background: getComputedStyle(frame).backgroundColor};""")
            # The page itself does not scroll sideways; the box does, and
            # scrolled to its end it shows the terminal's last column.
            self.assertLessEqual(box["page"], box["window"], box)
            self.assertEqual(box["overflow"], "auto")
            self.assertGreater(box["screenWidth"], box["frameRight"] - box["frameLeft"], box)
            self.assertLessEqual(box["endRight"], box["frameRight"] + 1, box)
            self.assertEqual(box["background"], "rgb(0, 0, 0)")
        finally:
            self.browser.window_size(size)


class Languages(PageTest):
    """The page in Spanish or in English; the programs in their Spanish."""

    SAID = {
        "en": {"keys": "Type each answer and press Enter", "again": "Run it again",
               "running": "payslip is running.", "ended": "payslip has ended.",
               "other": "Español"},
        "es": {"keys": "Escribe cada respuesta y pulsa Enter", "again": "Ejecutar otra vez",
               "running": "payslip está en marcha.", "ended": "El programa payslip terminó.",
               "other": "English"},
    }

    def prefer(self, languages):
        """The browser's languages from now on, as its settings give them."""
        self.browser.prefer_languages(languages)

    def tearDown(self):
        self.prefer(ENGLISH)
        super().tearDown()

    def shown(self, selector):
        return self.browser.text(selector)

    def assert_speaks(self, language, ended=False):
        said = self.SAID[language]
        self.assertEqual(self.browser.script("return document.documentElement.lang"),
                         language)
        self.assertTrue(self.shown("#keys").startswith(said["keys"]), self.shown("#keys"))
        self.assertEqual(self.shown("#status"), said["ended" if ended else "running"])
        self.assertEqual(self.shown("#languages"), said["other"])
        if ended:
            self.assertEqual(self.browser.label("#again"), said["again"])
        # The terminal's text is Spanish, whatever the page's language.
        self.assertEqual(self.browser.script(
            "return document.querySelector('.xterm-accessibility-tree').closest('[lang]').lang"),
            "es")

    def test_the_page_speaks_the_language_that_the_browser_prefers(self):
        for languages, language in [("es-MX,es", "es"), ("de-DE,es-ES,en", "es"),
                                    ("en-GB,es", "en"), ("fr-FR,de", "en")]:
            with self.subTest(languages=languages):
                self.prefer(languages)
                self.open("payslip")
                self.answer(["1000"])
                self.assert_speaks(language)
                self.press("k")
                self.wait(lambda state: state["over"])
                self.assert_speaks(language, ended=True)
                self.assertEqual(self.output(), tables.credit("40", "960") + b"k")

    def test_a_link_switches_the_language_and_the_program_goes_on(self):
        self.open("payslip")
        self.wait(lambda state: state["waiting"] == "read")
        self.press("10")
        for language, other in [("es", "en"), ("en", "es"), ("es", "en")]:
            self.browser.click(f"#languages a[hreflang={language}]")
            self.assert_speaks(language)
            self.assertEqual(self.browser.script("return document.activeElement.hreflang"),
                             other)
        self.assertEqual(self.browser.url(), f"{site.url}?lang=es#payslip")
        self.browser.click(".xterm-helper-textarea")
        self.press("00", Keys.ENTER)
        self.wait(lambda state: state["waiting"] == "key")
        self.press("k")
        self.wait(lambda state: state["over"])
        self.assert_speaks("es", ended=True)
        self.assertEqual(self.output(), tables.credit("40", "960") + b"k")
        # The address keeps the language for a reload, over the browser's.
        self.browser.refresh()
        self.wait(lambda state: state is not None and state["waiting"] == "read")
        self.assert_speaks("es")


class LineEditing(PageTest):
    """An answer edited as on a terminal in canonical mode: the page shows
    the screen that the native program shows on a pseudo-terminal for the
    same keys, and the program reads the same line."""

    CASES = [
        ("payslip", [b"123", b"\x15", b"5"], ["123", (Keys.CONTROL, "u"), "5"]),
        ("payslip", [b"1000 x", b"\x17\x17", b"300"],
         ["1000 x", (Keys.CONTROL, "w"), (Keys.CONTROL, "w"), "300"]),
        ("degclass", [b"9\t", b"\x7f", b"0"], ["9", Keys.TAB, Keys.BACKSPACE, "0"]),
        ("degclass", [b"4\t\t", b"\x7f\x7f", b"5"], ["4", Keys.TAB, Keys.TAB, Keys.BACKSPACE,
                                                   Keys.BACKSPACE, "5"]),
        ("degclass", [b"9\x01", b"\x7f", b"0"], ["9", (Keys.CONTROL, "a"), Keys.BACKSPACE, "0"]),
        # Words beyond ASCII, as Linux counts them with IUTF8: a letter with
        # an accent is in a word, a Hebrew letter (its first byte 0xD7) not.
        ("payslip", ["José Ñúñez".encode(), b"\x17"], ["José Ñúñez", (Keys.CONTROL, "w")]),
        ("payslip", ["1 ab אב".encode(), b"\x17"], ["1 ab אב", (Keys.CONTROL, "w")]),
        ("payslip", ["éé".encode(), b"\x7f", b"x"], ["éé", Keys.BACKSPACE, "x"]),
        # Ctrl+V: the next key goes into the answer as it is.
        ("degclass", [b"4", b"\x16\x15", b"\x7f", b"5"],
         ["4", (Keys.CONTROL, "v"), (Keys.CONTROL, "u"), Keys.BACKSPACE, "5"]),
        ("degclass", [b"\x16\x03", b"4"], [(Keys.CONTROL, "v"), (Keys.CONTROL, "c"), "4"]),
        ("degclass", [b"4\x16\x17", b"\x17", b"5"],
         ["4", (Keys.CONTROL, "v"), (Keys.CONTROL, "w"), (Keys.CONTROL, "w"), "5"]),
    ]

    def native_screen(self, program, pieces):
        """What the native program shows on a terminal for the typed pieces,
        an Enter and the key k."""
        from terminal import Terminal  # needs DIALOGUE_BIN only for its own defaults
        terminal = Terminal([os.path.join(NATIVE, program)])
        try:
            # A UTF-8 terminal, as the page's is: Backspace and Ctrl+W take
            # whole characters back.
            settings = termios.tcgetattr(terminal.slave)
            settings[0] |= IUTF8
            termios.tcsetattr(terminal.slave, termios.TCSANOW, settings)
            terminal.read_until(b":" if program == "degclass" else b"-\t\t\r\n")
            for piece in pieces:
                terminal.type(piece)
            terminal.type(b"\r")
            terminal.wait_for_raw_mode()
            terminal.type(b"k")
            self.assertEqual(terminal.finish(), 0)
            return terminal.screen.decode().replace("\r\n", "\n")
        finally:
            terminal.close()

    def test_the_edited_answer_is_the_native_programs(self):
        if not os.path.isfile(os.path.join(NATIVE, "degclass")):
            self.skipTest("DIALOGUE_NATIVE_BIN names no UTF-8 build to compare with")
        for program, pieces, keys in self.CASES:
            with self.subTest(program=program, typed=pieces):
                native = render(self.native_screen(program, pieces))
                self.open(program)
                self.wait(lambda state: state["waiting"] == "read")
                for key in keys:
                    if isinstance(key, tuple):
                        self.browser.chord(*key)
                    else:
                        self.press(key)
                self.press(Keys.ENTER)
                self.end_with("k")
                self.assertEqual(self.screen(), native)


# The page that holds everything, as the site holds it.
ONE_FILE = "console-dialogues.html"


def release_one_file():
    """The path of the page that holds everything as a release file."""
    build = os.path.dirname(os.path.abspath(SITE))
    return os.path.join(build, f"console-dialogues-{release_version(build)}.html")


class Download(PageTest):
    def test_opened_from_the_disk_it_says_what_to_open_or_how_to_serve_it(self):
        # On the list of programs, and as the end of a program picked there.
        page = "file://" + os.path.abspath(os.path.join(SITE, "index.html"))
        self.browser.get(page)
        self.assertTrue(self.browser.displayed("#served"))
        sentence = self.browser.text("#served")
        self.assertIn("python3 -m http.server 8000", sentence)
        # It names the one file, which stands beside it.
        self.assertIn(ONE_FILE, sentence)
        link = self.browser.script(
            "return [...document.querySelectorAll('#served a')]"
            ".find((a) => a.textContent === arguments[0]).href", ONE_FILE)
        self.assertEqual(link, "file://" + os.path.abspath(os.path.join(SITE, ONE_FILE)))
        with open(release_one_file(), "rb") as release, open(os.path.join(SITE, ONE_FILE),
                                                             "rb") as beside:
            self.assertEqual(release.read(), beside.read())
        self.browser.get("about:blank")
        self.browser.get(page + "#payslip")
        self.wait(lambda state: state is not None and state["over"])
        self.assertEqual(self.state()["message"], sentence)
        self.assertEqual(self.browser.text("#status"), sentence)

    def test_the_zip_holds_the_site_how_to_serve_it_and_the_licence(self):
        build = os.path.dirname(os.path.abspath(SITE))
        name = f"console-dialogues-{release_version(build)}-web"
        path = os.path.join(build, name + ".zip")
        if not os.path.isfile(path):
            self.skipTest(f"no {path}: cpack --preset web makes it")
        with zipfile.ZipFile(path) as download:
            files = set(download.namelist())
            for wanted in ["index.html", ONE_FILE, "README.txt", "LICENSE.txt", "xterm/LICENSE",
                           *(program + suffix for program in DIALOGUES
                             for suffix in (".js", ".wasm"))]:
                self.assertIn(f"{name}/{wanted}", files)
            readme = download.read(f"{name}/README.txt").decode("utf-8")
        self.assertIn("python3 -m http.server 8000", readme)
        self.assertIn("#payslip", readme)


class OneFile(PageTest):
    """The page that holds everything, alone in a folder, as on a USB stick
    or in a learning platform's files."""

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="dialogue-one-file-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        shutil.copy(release_one_file(), os.path.join(self.folder, "page.html"))

    def fetched(self):
        return self.browser.script(
            "return performance.getEntriesByType('resource').map((entry) => entry.name)")

    def test_every_program_runs_opened_from_a_file(self):
        for program, table in DIALOGUES.items():
            lines, output = table[0]
            with self.subTest(program=program):
                self.browser.get("about:blank")
                self.browser.get(f"file://{self.folder}/page.html#{program}")
                self.wait(lambda state: state is not None and state["program"] == program)
                written, screen = self.go_on(lines)
                self.assertEqual(written, output + b"k")
                self.assertEqual(self.screen(), screen)
                self.assertEqual(self.fetched(), [])

    def test_served_it_asks_for_nothing_else(self):
        asked = []

        class Counting(Quiet):
            def do_GET(self):
                asked.append(self.path.split("?")[0])
                super().do_GET()

        server, url = serve(self.folder, Counting)
        try:
            self.browser.get(f"{url}page.html#degclass")
            self.wait(lambda state: state is not None and state["program"] == "degclass")
            written, screen = self.go_on(["45"])
            self.assertEqual(written, expected(tables.ANGLE_PROMPT, "Angulo agudo") + b"k")
            self.assertEqual(asked, ["/page.html"])
        finally:
            server.shutdown()
            server.server_close()

    def test_the_code_panel_is_inside_too(self):
        # Opened from the file and served alone, the panel shows the program's
        # main.cpp in its colours and its style, the line of the question
        # current; its link to Prism's licence leads outside.
        asked = []

        class Counting(Quiet):
            def do_GET(self):
                asked.append(self.path.split("?")[0])
                super().do_GET()

        with open(os.path.join(TOP, "monthyear", "main.cpp"), encoding="utf-8") as source:
            lines = source.read().splitlines()
        server, url = serve(self.folder, Counting)
        try:
            for page in [f"file://{self.folder}/page.html", f"{url}page.html"]:
                with self.subTest(page=page.split(":")[0]):
                    self.browser.get("about:blank")
                    self.browser.get(f"{page}#monthyear")
                    self.wait(lambda state: state is not None and state["waiting"] == "read")
                    self.browser.click("#code-button")
                    panel = wait_until(lambda: self.browser.script("""
                        const code = document.getElementById('code');
                        if (!code || code.hidden || !code.querySelector('.token')
                            || !code.querySelector('[aria-current="step"]')) return null;
                        return {heading: code.querySelector('h3').textContent,
                                lines: [...code.querySelectorAll('[data-line]')]
                                  .map((line) => line.textContent),
                                scrolls: getComputedStyle(code.querySelector('.code-lines'))
                                  .overflowY,
                                licence: code.querySelector('.code-colours a').href};"""),
                        "the code in its colours")
                    self.assertEqual(panel["heading"], "monthyear/main.cpp")
                    self.assertEqual(panel["lines"], lines)
                    self.assertEqual(panel["scrolls"], "auto")
                    self.assertRegex(panel["licence"], r"^https://github\.com/PrismJS/prism/")
                    self.assertEqual(self.fetched(), [])
            self.assertEqual(asked, ["/page.html"])
        finally:
            server.shutdown()
            server.server_close()


class UnderNode(unittest.TestCase):
    """The same modules under Node, on the process's own descriptors."""

    def test_a_full_output_is_waited_on_asleep(self):
        # Standard output is a non-blocking pipe, full and unread: each write
        # fails with EAGAIN until the pipe is read.
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        for size in (65536, 1):
            try:
                while True:
                    os.write(writer, b"." * size)
            except BlockingIOError:
                pass
        node = subprocess.Popen([shutil.which("node") or "node", os.path.join(SITE, "payslip.js")],
                                stdin=subprocess.PIPE, stdout=writer)
        os.close(writer)
        try:
            node.stdin.write(b"1000\n")
            node.stdin.close()
            # The program is at its first write once it has tried it again
            # and again; then its processor time over a second of waiting is
            # what it costs to wait (a loop that tries at once takes about
            # the whole second).
            wait_until(lambda: writes(node.pid) > 50, "the program never tried to write",
                       timeout=TIMEOUT)
            before, started = processor_time(node.pid), time.monotonic()
            time.sleep(1)
            used = (processor_time(node.pid) - before) / (time.monotonic() - started)
            self.assertIsNone(node.poll())
            self.assertLess(used, 0.2, "the wait for a full output uses the processor")
            # Read, the pipe lets the program go on to the end of its dialogue.
            with os.fdopen(reader, "rb") as pipe:
                reader = None
                written = pipe.read()
            self.assertEqual(node.wait(timeout=TIMEOUT), 0)
            self.assertEqual(written.lstrip(b"."), tables.credit("40", "960"))
        finally:
            if node.poll() is None:
                node.kill()
                node.wait()
            if reader is not None:
                os.close(reader)


def writes(pid):
    """How many writes the process has asked for (/proc/PID/io)."""
    with open(f"/proc/{pid}/io") as io:
        return int(dict(line.split(":", 1) for line in io)["syscw"])


def processor_time(pid):
    """The processor time of the process's main thread, in seconds (Node's
    other threads compile and collect on their own time)."""
    with open(f"/proc/{pid}/task/{pid}/stat", "rb") as stat:
        fields = stat.read().rsplit(b")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


if __name__ == "__main__":
    unittest.main()
