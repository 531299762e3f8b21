# SPDX-License-Identifier: MIT
"""The browsers that the page's tests drive, behind one small interface:
Chromium through its WebDriver (chromedriver, with Python's selenium), and
Firefox through Marionette, its own remote protocol, which it speaks with
no driver to download. Keys are WebDriver's (selenium's Keys), in both.

  DIALOGUE_BROWSER    Chromium (default: chromium on PATH)
  DIALOGUE_FIREFOX    Firefox (default: firefox-esr, else firefox, on PATH)
"""

import base64
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By

TIMEOUT = float(os.environ.get("DIALOGUE_TIMEOUT", "60"))
WIDTH, HEIGHT = 800, 760


def chromium_path():
    return os.environ.get("DIALOGUE_BROWSER") or shutil.which("chromium")


def firefox_path():
    return (os.environ.get("DIALOGUE_FIREFOX") or shutil.which("firefox-esr")
            or shutil.which("firefox"))


def wait_until(condition, what, timeout=TIMEOUT):
    """Polls the condition until it holds; returns what it gave."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout:g} s for {what}")
        time.sleep(0.02)


class Chromium:
    """Chromium by chromedriver: headless, or with a display of its own and
    its accessibility tree for a screen reader."""

    name = "chromium"

    def __init__(self, headless=True, flags=(), environment=None, languages=None):
        self.profile = tempfile.mkdtemp(prefix="dialogue-browser-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium_path()
        for flag in ["--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--window-size={WIDTH},{HEIGHT}",
                     f"--user-data-dir={self.profile}", *flags]:
            options.add_argument(flag)
        if headless:
            options.add_argument("--headless=new")
        if languages:
            options.add_experimental_option("prefs", {"intl.accept_languages": languages})
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            # Chromium will not start as root with its sandbox.
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(
            service=Service(shutil.which("chromedriver"), env=environment), options=options)

    def get(self, url):
        self.driver.get(url)

    def refresh(self):
        self.driver.refresh()

    def url(self):
        return self.driver.current_url

    def title(self):
        return self.driver.title

    def script(self, body, *args):
        return self.driver.execute_script(body, *args)

    def press(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def chord(self, modifier, key):
        ActionChains(self.driver).key_down(modifier).send_keys(key).key_up(modifier).perform()

    def double_click(self, x, y):
        """A double click at a point of the window (CSS pixels)."""
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to_location(round(x), round(y)).double_click()
        actions.perform()

    def click(self, css):
        self.driver.find_element(By.CSS_SELECTOR, css).click()

    def text(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css).text

    def label(self, css):
        """The element's name in the accessibility tree."""
        return self.driver.find_element(By.CSS_SELECTOR, css).accessible_name

    def displayed(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css).is_displayed()

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def window_size(self, size=None):
        if size:
            self.driver.set_window_size(*size)
        size = self.driver.get_window_size()
        return size["width"], size["height"]

    def errors(self, expected=()):
        """The errors in the page's console since the last call, but those
        that name one of the expected texts."""
        return [entry["message"] for entry in self.driver.get_log("browser")
                if entry["level"] == "SEVERE"
                and not any(text in entry["message"] for text in expected)]

    def prefer_languages(self, languages):
        """The languages that the browser asks for from now on, as its
        settings give them (navigator.languages and Accept-Language)."""
        agent = self.script("return navigator.userAgent")
        self.cdp("Emulation.setUserAgentOverride", {"userAgent": agent,
                                                    "acceptLanguage": languages})

    def cdp(self, command, parameters):
        """A command of the DevTools protocol."""
        return self.driver.execute_cdp_cmd(command, parameters)

    def quit(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


class MarionetteError(Exception):
    pass


class Firefox:
    """Firefox, headless, by Marionette: a socket on which each message is
    its length, a colon and a JSON array ([0, id, command, parameters]; the
    answer [1, id, error, result]). The port is one that Firefox picks and
    writes into its profile. Classic scrollbars (not overlaid), and the
    page's console written to Firefox's standard output, which is kept."""

    name = "firefox"
    PREFERENCES = {
        "marionette.port": 0,
        "widget.gtk.overlay-scrollbars.enabled": False,
        "devtools.console.stdout.content": True,
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "browser.aboutwelcome.enabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "app.update.disabledForTesting": True,
        "network.captive-portal-service.enabled": False,
        "network.connectivity-service.enabled": False,
        "browser.safebrowsing.update.enabled": False,
        "extensions.update.enabled": False,
        "app.normandy.enabled": False,
        "messaging-system.rsexperimentloader.enabled": False,
        "services.settings.server": "http://127.0.0.1:9/",
        "browser.backup.enabled": False,
        "browser.backup.scheduled.enabled": False,
    }

    def __init__(self, languages=None):
        self.profile = tempfile.mkdtemp(prefix="dialogue-firefox-")
        wanted = dict(self.PREFERENCES)
        if languages:
            wanted["intl.accept_languages"] = languages
        with open(os.path.join(self.profile, "user.js"), "w") as preferences:
            for name, value in wanted.items():
                preferences.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.log = open(os.path.join(self.profile, "console.log"), "w+b")
        environment = dict(os.environ, MOZ_HEADLESS_WIDTH=str(WIDTH),
                           MOZ_HEADLESS_HEIGHT=str(HEIGHT))
        self.process = subprocess.Popen(
            # (System access: the chrome context, where a test sets a
            # preference.)
            [firefox_path(), "--headless", "--marionette", "--remote-allow-system-access",
             "--no-remote", "-profile", self.profile],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, env=environment)
        port = wait_until(lambda: self.process.poll() is not None or self.port(),
                          "Firefox's Marionette port")
        if self.process.poll() is not None:
            raise MarionetteError(f"Firefox ended with status {self.process.returncode}")
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buffer = b""
        self.next_id = 0
        self.receive()  # what Firefox says first: its protocol
        self.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {
            "acceptInsecureCerts": True}}})
        self.log_seen = 0

    def port(self):
        """The port that Firefox wrote into its profile, once it has."""
        try:
            with open(os.path.join(self.profile, "MarionetteActivePort")) as port:
                return int(port.read().strip() or 0)
        except FileNotFoundError:
            return 0

    def receive(self):
        while b":" not in self.buffer:
            self.read_more()
        length, _, rest = self.buffer.partition(b":")
        while len(rest) < int(length):
            self.read_more()
            length, _, rest = self.buffer.partition(b":")
        self.buffer = rest[int(length):]
        return json.loads(rest[:int(length)])

    def read_more(self):
        more = self.socket.recv(65536)
        if not more:
            raise MarionetteError("Firefox closed Marionette's socket")
        self.buffer += more

    def command(self, name, parameters=None):
        self.next_id += 1
        message = json.dumps([0, self.next_id, name, parameters or {}]).encode()
        self.socket.sendall(str(len(message)).encode() + b":" + message)
        while True:
            kind, answered, error, result = self.receive()
            if kind == 1 and answered == self.next_id:
                break
        if error:
            raise MarionetteError(f"{name}: {error.get('error')}: {error.get('message')}")
        if isinstance(result, dict) and set(result) == {"value"}:
            return result["value"]
        return result

    def get(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def refresh(self):
        self.command("WebDriver:Refresh")

    def url(self):
        return self.command("WebDriver:GetCurrentURL")

    def title(self):
        return self.command("WebDriver:GetTitle")

    def script(self, body, *args):
        return self.command("WebDriver:ExecuteScript", {"script": body, "args": list(args)})

    def actions(self, *steps, device=None):
        self.command("WebDriver:PerformActions", {"actions": [
            (device or {"type": "key", "id": "keyboard"}) | {"actions": list(steps)}]})
        self.command("WebDriver:ReleaseActions")

    def press(self, *keys):
        steps = []
        for key in keys:
            for character in key:
                steps += [{"type": "keyDown", "value": character},
                          {"type": "keyUp", "value": character}]
        self.actions(*steps)

    def chord(self, modifier, key):
        self.actions({"type": "keyDown", "value": modifier}, {"type": "keyDown", "value": key},
                     {"type": "keyUp", "value": key}, {"type": "keyUp", "value": modifier})

    def double_click(self, x, y):
        """A double click at a point of the window (CSS pixels)."""
        click = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self.actions({"type": "pointerMove", "x": round(x), "y": round(y), "origin": "viewport"},
                     *click, *click, device={"type": "pointer", "id": "mouse",
                                             "parameters": {"pointerType": "mouse"}})

    def element(self, css):
        found = self.command("WebDriver:FindElement", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        self.command("WebDriver:ElementClick", {"id": self.element(css)})

    def text(self, css):
        return self.command("WebDriver:GetElementText", {"id": self.element(css)})

    def label(self, css):
        """The element's name in the accessibility tree."""
        return self.command("WebDriver:GetComputedLabel", {"id": self.element(css)})

    def displayed(self, css):
        return self.command("WebDriver:IsElementDisplayed", {"id": self.element(css)})

    def screenshot(self, path):
        with open(path, "wb") as png:
            png.write(base64.b64decode(self.command("WebDriver:TakeScreenshot", {"full": False})))

    def window_size(self, size=None):
        if size:
            self.command("WebDriver:SetWindowRect", {"width": size[0], "height": size[1]})
        rect = self.command("WebDriver:GetWindowRect")
        return rect["width"], rect["height"]

    def errors(self, expected=()):
        """The errors in the page's console since the last call, but those
        that name one of the expected texts, as Firefox
        wrote them to its output: a message's first line names its kind
        (console.error:, JavaScript error:), the lines after it are its own.
        The messages of Firefox's own code (whose stack or file is one of
        its resource: or chrome: files) are not the page's."""
        self.log.flush()
        with open(self.log.name, "rb") as log:
            log.seek(self.log_seen)
            lines = log.read().decode(errors="replace").splitlines(keepends=True)
        complete = [line for line in lines if line.endswith("\n")]
        self.log_seen += sum(len(line.encode()) for line in complete)
        messages = []
        for line in complete:
            if re.match(r"(console\.\w+|JavaScript \w+|\[\w+|\*\*\*|\d+\t)", line) or not messages:
                messages.append(line)
            else:
                messages[-1] += line
        return [message.strip() for message in messages
                if message.startswith(("console.error:", "JavaScript error:"))
                and not re.search(r"\b(resource|chrome)://", message)
                and not any(text in message for text in expected)]

    def prefer_languages(self, languages):
        """The languages that the browser asks for from now on: its
        preference, set where Firefox's own code runs."""
        self.command("Marionette:SetContext", {"value": "chrome"})
        try:
            self.script("Services.prefs.setStringPref('intl.accept_languages', arguments[0]);",
                        languages)
        finally:
            self.command("Marionette:SetContext", {"value": "content"})

    def cdp(self, command, parameters):
        raise unittest.SkipTest(f"{command} is Chromium's DevTools protocol")

    def quit(self):
        try:
            self.command("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (MarionetteError, OSError):
            pass
        finally:
            self.socket.close()
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


ENGINES = {"chromium": Chromium, "firefox": Firefox}
