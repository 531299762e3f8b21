# SPDX-License-Identifier: MIT
"""The web page's size and start, on demand (never part of the test suite):
the bytes transferred for the page, the terminal widget and one program,
as they are and compressed with gzip -9 (goal: under 300 KB and under
100 KB), and the time from the start of loading the page to the program's
first question in headless Chromium, with every file in the browser's
cache (goal: under 200 ms), the median of 30 loads.

  /usr/bin/python3 bench/web.py [SITE]   (SITE: build-web/site)
"""

import gzip
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
os.environ.setdefault("DIALOGUE_SITE", sys.argv[1] if len(sys.argv) > 1 else "build-web/site")

import test_web  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PAGE = ["index.html", "dialogue.js", "dialogue.css", "xterm/xterm.js", "xterm/xterm.css"]
LOADS = 30


def sizes(site, program):
    files = PAGE + [f"{program}.js", f"{program}.wasm"]
    plain = packed = 0
    for name in files:
        with open(os.path.join(site, name), "rb") as file:
            data = file.read()
        plain += len(data)
        packed += len(gzip.compress(data, 9, mtime=0))
    return plain, packed


def first_question_ms(site, program):
    driver = site.driver
    times = []
    for _ in range(LOADS + 1):
        driver.get("about:blank")
        driver.get(f"{site.url}#{program}")
        state = WebDriverWait(driver, 60).until(
            lambda d: (d.execute_script("return dialoguePage.state()") or {}).get("firstRead"))
        times.append(state)
    return statistics.median(times[1:])  # the first load fills the cache


def main():
    folder = os.environ["DIALOGUE_SITE"]
    test_web.SITE = folder
    site = test_web.Site(check_every_time=False)
    try:
        print(f"{'program':12} {'bytes':>9} {'gzip -9':>9} {'first question, ms':>20}")
        for program in ["payslip", "elemenu", "monthyear", "agestage", "railtrip", "degclass"]:
            plain, packed = sizes(folder, program)
            print(f"{program:12} {plain:9d} {packed:9d} {first_question_ms(site, program):20.1f}")
    finally:
        site.close()


if __name__ == "__main__":
    main()
