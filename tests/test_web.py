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
"""

import base64
import functools
import http.server
import os
import random
import threading
import unittest
import zipfile

# The texts of the dialogue tables, as the web build writes them.
os.environ["DIALOGUE_VARIANT"] = "web"

import test_dialogues as tables  # noqa: E402
from browser import ENGINES, wait_until  # noqa: E402
from harness import Name, expected, release_version  # noqa: E402

from selenium.webdriver.common.keys import Keys  # noqa: E402

SITE = os.environ.get("DIALOGUE_SITE", "")
NATIVE = os.environ.get("DIALOGUE_NATIVE_BIN", "")
ARTIFACTS = os.environ.get("DIALOGUE_ARTIFACTS", "")
ENGINE = os.environ.get("DIALOGUE_ENGINE", "chromium")
COLUMNS = 80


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


class Site:
    """The site on a local server, and one browser for every test."""

    def __init__(self, check_every_time=True, engine=ENGINE, **options):
        handler = functools.partial(Quiet, directory=SITE)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.server.held = {}
        self.server.check_every_time = check_every_time
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.browser = ENGINES[engine](**options)

    def close(self):
        self.browser.quit()
        self.server.shutdown()


class Quiet(http.server.SimpleHTTPRequestHandler):
    """Serves the site, asks the browser to check its copy of each file every
    time, and holds up a file that a test holds back."""

    def do_GET(self):
        held = self.server.held.get(self.path)
        if held:
            held.wait()
        super().do_GET()

    def end_headers(self):
        if self.server.check_every_time:
            self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        pass


site = None


def setUpModule():
    global site
    if not os.path.isfile(os.path.join(SITE, "index.html")):
        raise unittest.SkipTest("DIALOGUE_SITE must name the folder of the built site")
    site = Site()


def tearDownModule():
    if site:
        site.close()


class PageTest(unittest.TestCase):
    def setUp(self):
        self.browser = site.browser
        self.browser.get("about:blank")
        self.browser.errors()

    def tearDown(self):
        self.assertEqual(self.browser.errors(), [], "the page's console has errors")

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
        self.assertEqual(self.state()["message"], f"{self.state()['program']} ended with status 0.")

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


DIALOGUES = {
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
}


class Dialogues(PageTest):
    def test_every_program_answers_typed_keys_as_on_a_terminal(self):
        for program, table in DIALOGUES.items():
            for lines, output in table:
                with self.subTest(program=program, typed=lines):
                    written, screen = self.converse(program, lines)
                    self.assertEqual(written, output + b"k")
                    self.assertEqual(self.screen(), screen)

    def test_a_finished_session_shows_its_status(self):
        self.converse("monthyear", ["Ana", "12", "2014"])
        self.assertEqual(self.browser.text("#status"), "monthyear ended with status 0.")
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

    def active(self):
        return self.browser.script(
            "const e = document.activeElement; return e.id || e.className || e.tagName;")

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
    ]

    def native_screen(self, program, pieces):
        """What the native program shows on a terminal for the typed pieces,
        an Enter and the key k."""
        from terminal import Terminal  # needs DIALOGUE_BIN only for its own defaults
        terminal = Terminal([os.path.join(NATIVE, program)])
        try:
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


class Download(PageTest):
    def test_opened_from_the_disk_it_says_how_to_serve_it(self):
        # On the list of programs, and as the end of a program picked there.
        page = "file://" + os.path.abspath(os.path.join(SITE, "index.html"))
        self.browser.get(page)
        self.assertTrue(self.browser.displayed("#served"))
        sentence = self.browser.text("#served")
        self.assertIn("python3 -m http.server 8000", sentence)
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
            for wanted in ["index.html", "README.txt", "LICENSE.txt", "xterm/LICENSE",
                           *(program + suffix for program in DIALOGUES
                             for suffix in (".js", ".wasm"))]:
                self.assertIn(f"{name}/{wanted}", files)
            readme = download.read(f"{name}/README.txt").decode("ascii")
        self.assertIn("python3 -m http.server 8000", readme)
        self.assertIn("#payslip", readme)


if __name__ == "__main__":
    unittest.main()
