# SPDX-License-Identifier: MIT
"""A desktop of its own for a screen reader: an X server (Xvfb) on a free
display, a D-Bus session with the accessibility bus (AT-SPI), a speech
server (speech-dispatcher with espeak-ng, its sound to libao's null
driver) and Orca, whose debug output is read line by line from a
pseudo-terminal (on a terminal Python writes a file a line at a time).
Everything is under a temporary HOME and XDG folders: nothing of the user's
is read or changed. What Orca says is its debug output's lines SPEECH
OUTPUT: '...'; keys are typed as a user types them, into the X server
(xdotool), where Orca hears them before the browser.
"""

import os
import pty
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import tty

# A line of what Orca says: the text, then the voice.
SPOKEN = re.compile(r".*SPEECH OUTPUT: '(.*?)' ?(?:\{.*\})?$")
TOOLS = ["Xvfb", "dbus-daemon", "orca", "speech-dispatcher", "xdotool"]


def missing_tools():
    return [tool for tool in TOOLS if not shutil.which(tool)]


class Desktop:
    def __init__(self, timeout):
        self.timeout = timeout
        self.folder = tempfile.mkdtemp(prefix="dialogue-desktop-")
        self.processes = []
        self.environment = {key: value for key, value in os.environ.items()
                            if not key.startswith(("XDG_", "DBUS_", "DISPLAY", "WAYLAND"))}
        for name in ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                     "XDG_RUNTIME_DIR"]:
            path = os.path.join(self.folder, name.lower())
            os.makedirs(path, mode=0o700)
            self.environment[name] = path
        self.environment["TMPDIR"] = self.folder
        # Orca's own words, which the tests wait on, in English.
        self.environment.update(LANG="C.UTF-8", LANGUAGE="", LC_ALL="C.UTF-8")
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def spawn(self, command, **options):
        process = subprocess.Popen(command, env=self.environment, stdin=subprocess.DEVNULL,
                                   start_new_session=True, **options)
        self.processes.append(process)
        return process

    def first_line(self, command, what):
        """Starts the command, which writes a line to the descriptor given as
        {fd}; returns that line."""
        reading, writing = os.pipe()
        try:
            self.spawn([part.replace("{fd}", str(writing)) for part in command],
                       pass_fds=[writing], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(writing)
        with os.fdopen(reading) as pipe:
            line = pipe.readline().strip()
        if not line:
            raise RuntimeError(f"{what} did not start")
        return line

    def start(self):
        display = self.first_line(["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1024x800x24",
                                   "-nolisten", "tcp"], "Xvfb")
        self.environment["DISPLAY"] = f":{display}"
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = self.first_line(
            ["dbus-daemon", "--session", "--nofork", "--print-address={fd}"], "dbus-daemon")
        self.speech_server()
        self.orca()

    def speech_server(self):
        """speech-dispatcher with a configuration of its own: espeak-ng,
        its sound through libao to no sound card."""
        config = os.path.join(self.environment["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(os.path.join(config, "modules"))
        with open(os.path.join(config, "speechd.conf"), "w") as conf:
            conf.write('AudioOutputMethod "libao"\n'
                       'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
                       'DefaultModule espeak-ng\n'
                       'DefaultLanguage "es"\n')
        shutil.copy("/etc/speech-dispatcher/modules/espeak-ng.conf",
                    os.path.join(config, "modules"))
        with open(os.path.join(self.environment["HOME"], ".libao"), "w") as libao:
            libao.write("default_driver=null\n")
        socket_path = os.path.join(self.environment["XDG_RUNTIME_DIR"], "speech-dispatcher",
                                   "speechd.sock")
        self.spawn(["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", config,
                    "--log-dir", self.folder, "--socket-path", socket_path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.environment["SPEECHD_ADDRESS"] = f"unix_socket:{socket_path}"

    def orca(self):
        """Orca, its debug output on a pseudo-terminal that a thread reads."""
        master, slave = pty.openpty()
        tty.setraw(slave)
        self.lines = []
        self.seen = 0
        self.ended = False
        self.changed = threading.Condition()
        prefs = os.path.join(self.folder, "orca")
        os.makedirs(prefs)
        self.orca_process = self.spawn(
            ["orca", "--debug", "--debug-file", os.ttyname(slave), "--user-prefs", prefs],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Held open here too: with no end open, the other reads nothing.
        self.slave = slave
        threading.Thread(target=self.read_orca, args=(master,), daemon=True).start()
        self.wait_for("Screen reader on", "that it has started")

    def read_orca(self, master):
        pending = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            pending += chunk
            *complete, pending = pending.split(b"\n")
            with self.changed:
                self.lines += [line.decode(errors="replace").rstrip("\r") for line in complete]
                self.changed.notify_all()
        os.close(master)
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def speech(self):
        """What Orca has said since the last wait, an utterance a line."""
        return [match.group(1) for line in self.lines[self.seen:]
                for match in [re.match(SPOKEN, line)] if match]

    def wait_for(self, pattern, what, everything=False):
        """Waits until Orca says something that matches (with everything, a
        line of its debug output matches); returns it. What it said before
        is not looked at again."""
        deadline = time.monotonic() + self.timeout
        with self.changed:
            while True:
                for index in range(self.seen, len(self.lines)):
                    line = self.lines[index]
                    if not everything:
                        match = re.match(SPOKEN, line)
                        if not match:
                            continue
                        line = match.group(1)
                    if re.search(pattern, line):
                        self.seen = index + 1
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.ended or self.orca_process.poll() is not None:
                    said = "\n".join(self.speech()[-40:])
                    raise AssertionError(f"Orca never said {what} ({pattern!r}); it said:\n{said}")
                self.changed.wait(left)

    def forget(self):
        """What Orca said so far is not waited on."""
        with self.changed:
            self.seen = len(self.lines)

    def keys(self, *keys):
        """Presses keys as the keyboard does, in the window that has the focus."""
        subprocess.run(["xdotool", "key", "--delay", "40", *keys], env=self.environment,
                       check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "40", text], env=self.environment,
                       check=True)

    def focus_window(self, pid_name="chromium"):
        """Gives the keyboard's focus to the browser's window (there is no
        window manager to do it)."""
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--class",
                                pid_name], env=self.environment, check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], env=self.environment,
                       check=True)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        if hasattr(self, "slave"):
            os.close(self.slave)
        shutil.rmtree(self.folder, ignore_errors=True)
