"""The Windows programs: the libraries they import, and their dialogue in a
console, as Wine draws one on a terminal (a tmux pane, read back as the
screen that a person sees).

  DIALOGUE_BIN   the folder of the .exe files whose console is tested
  DIALOGUE_WINE  the Wine loader (default: wine)
"""

import itertools
import os
import shlex
import subprocess
import time
import unittest
import zipfile

from harness import program_path

PROGRAMS = ["payslip", "elemenu", "monthyear", "agestage", "railtrip", "degclass"]
BUILDS = {
    # build folder: (objdump of its cross tools, the object format)
    "build-windows": ("i686-w64-mingw32-objdump", "pei-i386"),
    "build-windows64": ("x86_64-w64-mingw32-objdump", "pei-x86-64"),
}
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WAIT = 60.0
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


class Download(unittest.TestCase):
    def test_the_zip_holds_the_programs_the_readme_and_the_license(self):
        path = os.path.join(ROOT, "build-windows", "console-dialogues-1.0.0-win32.zip")
        with zipfile.ZipFile(path) as download:
            files = {name for name in download.namelist() if not name.endswith("/")}
            folder = "console-dialogues-1.0.0-win32/"
            self.assertEqual(files, {folder + name for name in
                                     ["README.md", "LICENSE", *(p + ".exe" for p in PROGRAMS)]})
            for program in PROGRAMS:
                # A 32-bit (i386) Windows program.
                image = download.read(folder + program + ".exe")
                header = int.from_bytes(image[0x3C:0x40], "little")
                self.assertEqual(image[:2], b"MZ")
                self.assertEqual(image[header:header + 6], b"PE\0\0\x4c\x01")


class WineConsole:
    """A program under Wine in a console on a UTF-8 terminal of its own.

    When the program ends, the pane shows its status and whatever it left
    unread on the terminal: "[status N left: BYTES]"."""

    def __init__(self, program):
        self.socket = f"wine-console-{os.getpid()}-{next(sessions)}"
        wine = os.environ.get("DIALOGUE_WINE", "wine")
        script = (f"{shlex.quote(wine)} {shlex.quote(program_path(program))}; s=$?; "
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
DIALOGUES = {
    "payslip": ([("numero-", "300")], "Tu salario total es de: 264"),
    "elemenu": ([("elijes??", "3")], " Lutecio       Lu"),
    "monthyear": ([("nombre", "Peña"), ("mes te encuentras?", "12"),
                   ("año te encuentras?", "2014")], "PeñaCursando bachillerato"),
    "agestage": ([("nombre:", "Ana"), ("edad:", "5")], "Escribe niño"),
    "railtrip": ([("viaje:", "400"), ("estancia:", "10")], "Viaje con Descuento"),
    "degclass": ([("angulo:", "45")], "Angulo agudo"),
}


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
        # Arrow keys come as two codes. (Wine's console on a terminal passes
        # no function keys and no lone Esc to the program at all.)
        for key in ("Up", "Left", "Enter"):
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


if __name__ == "__main__":
    unittest.main()
