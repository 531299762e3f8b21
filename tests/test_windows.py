# SPDX-License-Identifier: MIT
"""The Windows programs: the libraries they import, and their dialogue in a
console, as Wine draws one on a terminal (a tmux pane, read back as the
screen that a person sees).

  DIALOGUE_BIN   the folder of the .exe files whose console is tested
  DIALOGUE_WINE  the Wine loader (default: wine)
"""

import itertools
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

from harness import program_path, release_version
from programs import PROGRAMS, for_each_program
from samples import download_samples
from terminal import Terminal

BUILDS = {
    # build folder: (objdump of its cross tools, the object format)
    "build-windows": ("i686-w64-mingw32-objdump", "pei-i386"),
    "build-windows64": ("x86_64-w64-mingw32-objdump", "pei-x86-64"),
}
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WAIT = 60.0
# The release's name, once the Windows build is configured (the module's
# tables are read without it, by tests/test_programs.py).
VERSION = (release_version(os.path.join(ROOT, "build-windows"))
           if os.path.isfile(os.path.join(ROOT, "build-windows", "release-version")) else "")
sessions = itertools.count()


class Imports(unittest.TestCase):
    def test_only_kernel32_and_msvcrt(self):
        for build, (objdump, object_format) in BUILDS.items():
            for program in PROGRAMS:
                with self.subTest(build=build, program=program):
                    path = os.path.join(ROOT, build, "bin", program + ".exe")
                    headers = subprocess.run([objdump, "-p", path], check=True,
                                             capture_output=True, text=True).stdout
                    self.assertIn(f"file format {object_format}", headers)
                    dlls = {line.split(":", 1)[1].strip() for line in headers.splitlines()
                            if "DLL Name:" in line}
                    self.assertEqual(dlls, {"KERNEL32.dll", "msvcrt.dll"})

    def test_no_link_time(self):
        # The PE header's time stamp is 0: no clock, and no SOURCE_DATE_EPOCH,
        # of the build goes in.
        for build in BUILDS:
            for program in PROGRAMS:
                with self.subTest(build=build, program=program):
                    with open(os.path.join(ROOT, build, "bin", program + ".exe"), "rb") as exe:
                        image = exe.read()
                    header = int.from_bytes(image[0x3C:0x40], "little")
                    self.assertEqual(image[header:header + 4], b"PE\0\0")
                    self.assertEqual(int.from_bytes(image[header + 8:header + 12], "little"), 0)


class Download(unittest.TestCase):
    def test_the_zip_holds_the_programs_the_readme_and_the_license(self):
        path = os.path.join(ROOT, "build-windows", f"console-dialogues-{VERSION}-win32.zip")
        with zipfile.ZipFile(path) as download:
            files = {name for name in download.namelist() if not name.endswith("/")}
            folder = f"console-dialogues-{VERSION}-win32/"
            self.assertEqual(files, {folder + name for name in
                                     ["README.txt", "LICENSE.txt",
                                      *(p + ".exe" for p in PROGRAMS)]})
            for program in PROGRAMS:
                # A 32-bit (i386) Windows program.
                image = download.read(folder + program + ".exe")
                header = int.from_bytes(image[0x3C:0x40], "little")
                self.assertEqual(image[:2], b"MZ")
                self.assertEqual(image[header:header + 6], b"PE\0\0\x4c\x01")
            # Text files as Windows users read them: every line ends with CR LF.
            for text in ["README.txt", "LICENSE.txt"]:
                with self.subTest(text=text):
                    lines = download.read(folder + text).split(b"\n")
                    self.assertEqual(lines[-1], b"")
                    self.assertTrue(all(line.endswith(b"\r") for line in lines[:-1]))
            # UTF-8 with its mark, which every Notepad reads as UTF-8.
            readme = download.read(folder + "README.txt")
            self.assertTrue(readme.startswith(b"\xef\xbb\xbf"))
            for program in PROGRAMS:
                self.assertIn(program + ".exe", readme.decode("utf-8-sig"))

    def test_each_readme_names_the_folder_of_its_own_zip(self):
        for build in BUILDS:
            with self.subTest(build=build):
                system = "win64" if build == "build-windows64" else "win32"
                folder = f"console-dialogues-{VERSION}-{system}"
                with zipfile.ZipFile(os.path.join(ROOT, build, folder + ".zip")) as download:
                    readme = " ".join(download.read(folder + "/README.txt").decode("utf-8-sig")
                                      .split())
                self.assertIn(f"folder, {folder}, with the programs", readme)
                self.assertIn(f"carpeta, {folder}, con los programas", readme)

    def test_each_program_carries_its_version_and_manifest(self):
        for build in BUILDS:
            for program in PROGRAMS:
                with self.subTest(build=build, program=program):
                    with open(os.path.join(ROOT, build, "bin", program + ".exe"), "rb") as exe:
                        image = exe.read()
                    # The version resource's strings are UTF-16.
                    for name, value in [("ProductName", "console-dialogues"),
                                        ("FileVersion", VERSION), ("ProductVersion", VERSION),
                                        ("OriginalFilename", program + ".exe")]:
                        self.assertTrue((name + "\0").encode("utf-16-le") in image, name)
                        self.assertTrue((value + "\0").encode("utf-16-le") in image, value)
                    # The fixed part: a snapshot's programs are flagged as a
                    # pre-release (VS_FF_PRERELEASE), the release's not.
                    fixed = image.index(b"\xbd\x04\xef\xfe")
                    flags = int.from_bytes(image[fixed + 28:fixed + 32], "little")
                    self.assertEqual(bool(flags & 0x2), "git" in VERSION, hex(flags))
                    self.assertTrue(b'<requestedExecutionLevel level="asInvoker"' in image)
                    self.assertTrue(b"<supportedOS Id=" in image)


class WineConsole:
    """A program under Wine in a console on a UTF-8 terminal of its own.

    When the program ends, the pane shows its status and whatever it left
    unread on the terminal: "[status N left: BYTES]". Wine's console
    (conhost.exe) holds the terminal a while longer, a second or more on a
    busy machine, and puts the terminal's settings back as it goes: the
    pane waits until it has gone before it sets the terminal to read what
    is left, or that read would wait for a whole line."""

    def __init__(self, program):
        self.socket = f"wine-console-{os.getpid()}-{next(sessions)}"
        wine = os.environ.get("DIALOGUE_WINE", "wine")
        script = (f"{shlex.quote(wine)} {shlex.quote(program_path(program))}; s=$?; "
                  "t=$(tty); while ps -o args= -t \"${t#/dev/}\" | grep -q 'conhost[.]exe'; "
                  "do sleep 0.1; done; "
                  "stty -icanon -echo min 0 time 5; "
                  "left=$(dd bs=64 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n'); "
                  "printf '\\n[status %s left: %s]\\n' \"$s\" \"$left\"; sleep 600")
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm-256color")
        env.setdefault("WINEDEBUG", "-all")
        self.tmux("new-session", "-d", "-x", "160", "-y", "50", "sh", "-c", script, env=env)

    def tmux(self, *arguments, env=None):
        return subprocess.run(["tmux", "-u", "-L", self.socket, *arguments], check=True,
                              capture_output=True, env=env).stdout

    def screen(self):
        """The lines that the pane shows, without trailing blanks."""
        shown = self.tmux("capture-pane", "-p", "-J").decode("utf-8")
        return [line.rstrip() for line in shown.splitlines()]

    def wait_for(self, text, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            lines = self.screen()
            if any(text in line for line in lines):
                return lines
            if time.monotonic() > deadline:
                raise AssertionError(f"{text!r} never shown; the screen: {lines!r}")
            time.sleep(0.1)

    def type(self, text):
        """Types the text and presses Enter."""
        self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def press(self, key, literal=True):
        self.tmux("send-keys", *(["-l"] if literal else []), key)

    def ended(self):
        return any(line.startswith("[status") for line in self.screen())

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


# Each program's questions with their answers, and the last line that it
# shows before it waits.
DIALOGUES = for_each_program({
    "payslip": ([("numero-", "300")], "Tu salario total es de: 264"),
    "elemenu": ([("elijes??", "3")], " Lutecio       Lu"),
    "monthyear": ([("nombre", "Peña"), ("mes te encuentras?", "12"),
                   ("año te encuentras?", "2014")], "PeñaCursando bachillerato"),
    "agestage": ([("nombre:", "Ana"), ("edad:", "5")], "Escribe niño"),
    "railtrip": ([("viaje:", "400"), ("estancia:", "10")], "Viaje con Descuento"),
    "degclass": ([("angulo:", "45")], "Angulo agudo"),
}, "DIALOGUES in tests/test_windows.py")


class Console(unittest.TestCase):
    def start(self, program):
        console = WineConsole(program)
        self.addCleanup(console.close)
        return console

    def answer(self, program):
        console = self.start(program)
        answers, last_line = DIALOGUES[program]
        for question, answer in answers:
            # Typed before the console has taken over the terminal, keys
            # would meet the terminal's own line editing.
            console.wait_for(question)
            console.type(answer)
        lines = console.wait_for(last_line)
        time.sleep(1.0)
        self.assertFalse(console.ended(), "the program did not wait for a key")
        return console, lines

    def end_line(self, console, last_line):
        lines = console.wait_for("[status")
        status = next(line for line in lines if line.startswith("[status"))
        last = max(i for i, line in enumerate(lines) if line.startswith(last_line.rstrip()))
        return lines[last:lines.index(status)], status

    def test_a_key_ends_the_wait_with_its_echo_behind_the_last_text(self):
        for program, (_, last_line) in DIALOGUES.items():
            with self.subTest(program=program):
                console, _ = self.answer(program)
                console.press("k")
                shown, status = self.end_line(console, last_line)
                self.assertEqual(status, "[status 0 left: ]")
                if last_line == " Lutecio       Lu":
                    # The last text ends with a newline: the echo begins a line.
                    self.assertEqual(shown[:2], [last_line, "k"])
                else:
                    self.assertEqual(shown[0], last_line + "k")

    def test_keys_with_no_character_echo_nothing(self):
        # Typed on the terminal; every other kind of key is tried by KeyTable.
        for key in ("Left",):
            with self.subTest(key=key):
                console, _ = self.answer("degclass")
                console.press(key, literal=False)
                shown, status = self.end_line(console, "Angulo agudo")
                self.assertEqual(status, "[status 0 left: ]")
                self.assertEqual(shown[0], "Angulo agudo")

    def test_the_letters_show_as_themselves(self):
        console, lines = self.answer("monthyear")
        screen = "\n".join(lines)
        for text in ("¿En que mes te encuentras?", "Peña¿En que año te encuentras?2014"):
            self.assertIn(text, screen)
        console, lines = self.answer("railtrip")
        self.assertIn("Captura los días de estancia:10", "\n".join(lines))
        console, lines = self.answer("agestage")
        self.assertIn("Escribe niño", "\n".join(lines))


class ReadmeSession(unittest.TestCase):
    """The sessions that the download's README.txt shows, between the
    command line and the prompt that comes back, are the console's screen
    (the prompt stands where the pane shows the status)."""

    PROMPT = "C:\\dialogues>"
    # The answers typed in each session.
    ANSWERS = {"payslip": ["1000"]}

    def test_the_readme_shows_what_the_programs_show(self):
        samples = download_samples("windows", self.PROMPT)
        self.assertEqual({sample.program for sample in samples}, set(self.ANSWERS))
        for sample in samples:
            with self.subTest(program=sample.program):
                steps, key = sample.steps(self.ANSWERS[sample.program])
                console = WineConsole(sample.program)
                self.addCleanup(console.close)
                for shown, answer in steps:
                    console.wait_for(shown)
                    console.type(answer)
                # The output is handed over just before the key wait.
                console.wait_for(sample.screen[:-1].rstrip("\n").rsplit("\n", 1)[-1])
                console.press(key)
                lines = console.wait_for("[status")
                shown = lines[:next(i for i, line in enumerate(lines) if line.startswith("[status"))]
                self.assertEqual(sample.screen.split("\n"), shown,
                                 f"{sample.where} should show:\n" + "\n".join(shown))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# Keys as console key events, "VK:SCAN:CHAR:STATE" in hexadecimal (down: or
# up: before it for only its key-down or key-up event), with the console's code
# page, and what the wait echoes and leaves unread.
ENHANCED, NUM_LOCK, SHIFT, CTRL, LEFT_ALT = 0x100, 0x20, 0x10, 0x08, 0x02
LETTER = "4b:25:6b:0"


def alt_numpad(keys, character):
    """Alt held, keys of the numeric keypad pressed and released, and Alt
    released with the character that they compose."""
    return ([f"down:12:38:0:{LEFT_ALT:x}"] + [f"{key}:{LEFT_ALT | NUM_LOCK:x}" for key in keys]
            + [f"up:12:38:{character:x}:0"])


NUMPAD_0241 = ["60:52:0", "62:50:0", "64:4b:0", "61:4f:0"]
# The same keys with Num Lock off: the cursor codes, with no enhanced flag.
CURSOR_0241 = ["2d:52:0", "28:50:0", "25:4b:0", "23:4f:0"]
MODIFIERS = {"Shift": 0x10, "Ctrl": 0x11, "Alt": 0x12, "left Shift": 0xA0, "right Shift": 0xA1,
             "left Ctrl": 0xA2, "right Ctrl": 0xA3, "left Alt": 0xA4, "right Alt": 0xA5,
             "left Windows": 0x5B, "right Windows": 0x5C, "Caps Lock": 0x14, "Num Lock": 0x90,
             "Scroll Lock": 0x91}
KEYS = [
    # (what, code page, key events, echo, presses left unread)
    ("letter", 850, [LETTER], "k", 0),
    ("ñ", 850, ["c0:27:f1:0"], "ñ", 0),
    ("Ó", 850, ["de:28:d3:10"], "Ó", 0),
    ("outside the BMP", 850, ["e7:0:d83d:0", "e7:0:de00:0"], "\U0001F600", 0),
    ("up", 850, [f"26:48:0:{ENHANCED:x}"], "", 0),
    ("home", 850, [f"24:47:0:{ENHANCED:x}"], "", 0),
    ("delete", 850, [f"2e:53:0:{ENHANCED:x}"], "", 0),
    ("F1", 850, ["70:3b:0:0"], "", 0),
    ("F12", 850, ["7b:58:0:0"], "", 0),
    ("Esc", 850, ["1b:1:1b:0"], "", 0),
    ("Enter", 850, ["d:1c:d:0"], "", 0),
    ("Tab", 850, ["9:f:9:0"], "", 0),
    ("Backspace", 850, ["8:e:8:0"], "", 0),
    ("Ctrl+C", 850, [f"43:2e:3:{CTRL:x}"], "", 0),
    ("an arrow, then a letter", 850, [f"26:48:0:{ENHANCED:x}", "41:1e:61:0"], "", 1),
    ("the menu key", 850, [f"5d:5d:0:{ENHANCED:x}", LETTER], "", 1),
    ("Alt+0241", 850, alt_numpad(NUMPAD_0241, 0xF1), "ñ", 0),
    ("Alt+0241, Num Lock off", 850, alt_numpad(CURSOR_0241, 0xF1), "ñ", 0),
    ("Alt+numpad with no character, then a letter", 850, alt_numpad(["61:4f:0"], 0) + [LETTER],
     "k", 0),
    ("U+0085", 850, ["0:0:85:0"], "", 0),
    ("U+009B", 850, ["0:0:9b:0"], "", 0),
    ("U+00A0", 850, ["0:0:a0:0"], "\u00a0", 0),
    ("a lone low surrogate", 850, ["0:0:dc00:0"], "", 0),
    ("a high surrogate, then a letter", 850, ["e7:0:d83d:0", LETTER], "", 1),
    ("a high surrogate alone", 850, ["e7:0:d83d:0"], "", 0),
] + [(f"{name}, then a letter", 850, [f"{key:x}:0:0:0", LETTER], "k", 0)
     for name, key in MODIFIERS.items()]
# The status of a process that a Ctrl+C event ends (STATUS_CONTROL_C_EXIT).
CONTROL_C_EXIT = 0xC000013A
# The input mode that the key driver sets before each run, which each program
# must put back: processed, line and echo input.
KNOWN_MODE = 0x7

@unittest.skipUnless(os.environ.get("DIALOGUE_KEYDRIVER"), "DIALOGUE_KEYDRIVER names no driver")
class KeyTable(unittest.TestCase):
    """The key wait of the programs on a console of their own, with the keys
    put into the console's input buffer by tests/windows/keydriver.c, which
    Wine runs on a pseudo-terminal and which reads the console back."""

    def drive(self, runs):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        cases = []
        for index, (program, answers, code_page, keys) in enumerate(runs):
            answers_path = os.path.join(folder, f"answers{index}")
            with open(answers_path, "wb") as file:
                file.write(answers)
            cases.append(" ".join([windows_path(program_path(program)),
                                   windows_path(answers_path), str(code_page), *keys]))
        cases_path = os.path.join(folder, "cases")
        with open(cases_path, "w") as file:
            file.write("\n".join(cases) + "\n")
        results_path = os.path.join(folder, "results")
        wine = os.environ.get("DIALOGUE_WINE", "wine")
        terminal = Terminal([wine, os.environ["DIALOGUE_KEYDRIVER"], windows_path(results_path),
                             windows_path(cases_path)])
        self.addCleanup(terminal.close)
        driver = terminal.process
        deadline = time.monotonic() + 60 * len(runs)
        while driver.poll() is None:
            if time.monotonic() > deadline:
                self.fail("the key driver never ended")
            # Whatever Wine draws on the terminal is read and passed over.
            terminal.drain()
        self.assertEqual(driver.wait(), 0)
        with open(results_path, encoding="utf-8") as file:
            blocks = file.read().split("end\n")[:-1]
        self.assertEqual(len(blocks), len(runs))
        results = []
        for block in blocks:
            lines = block.split("\n")[:-1]
            results.append((lines[0], int(lines[1].split()[1]), int(lines[2].split()[1]),
                            lines[3:]))
        return results

    def test_every_kind_of_key_ends_the_wait(self):
        runs = [("degclass", b"45\n", page, keys) for _, page, keys, _, _ in KEYS]
        runs.append(("elemenu", b"3\n", 850, [LETTER]))
        # A Ctrl+C console event while it waits ends the program the way
        # the console's default handler ends it; the mode is put back first.
        # (Wine 8 cannot send Ctrl+Break, and under qemu's user-mode
        # emulation it cannot deliver an event at all.)
        control_event = os.environ.get("DIALOGUE_EMULATED", "0") != "1"
        if control_event:
            runs.append(("degclass", b"45\n", 850, ["ctrl-c"]))
        results = self.drive(runs)
        for (what, _, _, echo, left), (status, mode, unread, screen) in zip(KEYS, results):
            with self.subTest(key=what):
                self.assertEqual(status, "status 0")
                self.assertEqual(mode, KNOWN_MODE)
                self.assertEqual(unread, left)
                self.assertEqual(screen[-1], "Escribe el angulo:Angulo agudo" + echo)
        status, mode, unread, screen = results[len(KEYS)]
        # The last text ends with a newline: the echo begins the next line.
        self.assertEqual((status, mode, unread, screen[-2:]),
                         ("status 0", KNOWN_MODE, 0, [" Lutecio       Lu", "k"]))
        if control_event:
            status, mode, unread, screen = results[-1]
            # Windows ends the program with STATUS_CONTROL_C_EXIT, Wine with 0;
            # no key was put in, and the program ended within three seconds
            # of the event, which it was still waiting for.
            self.assertIn(status, (f"status {CONTROL_C_EXIT} after the event",
                                   "status 0 after the event"))
            self.assertEqual((mode, screen[-1]), (KNOWN_MODE, "Escribe el angulo:Angulo agudo"))


if __name__ == "__main__":
    unittest.main()
