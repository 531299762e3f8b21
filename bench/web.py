# SPDX-License-Identifier: MIT
"""The web page's size and start, on demand (never part of the test suite):
the bytes transferred for the page, the terminal widget and one program,
as they are and compressed with gzip -9 (goal: under 300 KB and under
100 KB), and in headless Chromium the time from the navigation to the frame
that has painted the program's first question (goal: under 200 ms where
it is served), the median of 30 loads: with every file in the browser's
cache, and cold over a slow link (1.6 Mbit/s down, 150 ms round trip) as
http.server serves it and as a server that compresses it does; for each
program that the page lists. Then the size of the one file that holds
everything. The load of the machine is printed with the figures.

  /usr/bin/python3 bench/web.py [SITE]   (SITE: build-web/site)
"""

import functools
import gzip
import io
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
os.environ.setdefault("DIALOGUE_SITE", sys.argv[1] if len(sys.argv) > 1 else "build-web/site")

import test_web  # noqa: E402
from programs import PROGRAMS  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PAGE = ["index.html", "dialogue.js", "dialogue.css", "xterm/xterm.js", "xterm/xterm.css"]
ONE_FILE = "console-dialogues.html"  # the page that holds everything
LOADS = 30
SLOW_LOADS = 5
SLOW_LINK = {"offline": False, "latency": 150, "downloadThroughput": 1_600_000 / 8,
             "uploadThroughput": 750_000 / 8}


def sizes(site, files):
    plain = packed = 0
    for name in files:
        with open(os.path.join(site, name), "rb") as file:
            data = file.read()
        plain += len(data)
        packed += len(gzip.compress(data, 9, mtime=0))
    return plain, packed


def painted_ms(site, program, loads, warm=True):
    """The median time from the navigation to the painted first question."""
    driver = site.browser.driver  # Chromium's: the DevTools protocol below
    times = []
    for _ in range(loads + (1 if warm else 0)):
        driver.get("about:blank")
        driver.get(f"{site.url}#{program}")
        painted = WebDriverWait(driver, 120).until(
            lambda d: (d.execute_script("return dialoguePage.state()") or {}).get(
                "questionPainted"))
        times.append(painted)
    return statistics.median(times[1:] if warm else times)  # a warm first load fills the cache


class Compressing(test_web.Quiet):
    """Serves each file compressed with gzip -9, as a compressing server would."""

    def send_head(self):
        path = self.translate_path(self.path)
        if "gzip" not in self.headers.get("Accept-Encoding", "") or not os.path.isfile(path):
            return super().send_head()
        with open(path, "rb") as file:
            body = gzip.compress(file.read(), 9, mtime=0)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)


def cold_over_a_slow_link(site, program):
    driver = site.browser.driver  # Chromium's: the DevTools protocol below
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    driver.execute_cdp_cmd("Network.emulateNetworkConditions", SLOW_LINK)
    try:
        return painted_ms(site, program, SLOW_LOADS, warm=False)
    finally:
        driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                               {**SLOW_LINK, "latency": 0, "downloadThroughput": -1,
                                "uploadThroughput": -1})
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})


def main():
    folder = os.environ["DIALOGUE_SITE"]
    test_web.SITE = folder
    site = test_web.Site(check_every_time=False)
    try:
        print(f"load average before: {' '.join(f'{load:.2f}' for load in os.getloadavg())} "
              f"on {os.cpu_count()} processors")
        print(f"{'program':10} {'bytes':>7} {'gzip -9':>8} {'cached, ms':>11} "
              f"{'slow, plain':>12} {'slow, gzip':>11}")
        for program in PROGRAMS:
            plain, packed = sizes(folder, PAGE + [f"{program}.js", f"{program}.wasm"])
            cached = painted_ms(site, program, LOADS)
            slow_plain = cold_over_a_slow_link(site, program)
            plain_handler = site.server.RequestHandlerClass
            site.server.RequestHandlerClass = functools.partial(Compressing, directory=folder)
            try:
                slow_gzip = cold_over_a_slow_link(site, program)
            finally:
                site.server.RequestHandlerClass = plain_handler
            print(f"{program:10} {plain:7d} {packed:8d} {cached:11.1f} {slow_plain:12.0f} "
                  f"{slow_gzip:11.0f}", flush=True)
        plain, packed = sizes(folder, [ONE_FILE])
        print(f"{ONE_FILE}: {plain} bytes, {packed} with gzip -9")
        print(f"load average after: {' '.join(f'{load:.2f}' for load in os.getloadavg())}")
    finally:
        site.close()


if __name__ == "__main__":
    main()
