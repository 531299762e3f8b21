# SPDX-License-Identifier: MIT
"""What the stage checks share: the checkout under test, folders of their
own to build in, and commands whose failure says what they were and what
they printed."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# What the suites of tests/ share serves these checks too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import unpack  # noqa: E402,F401  (for the stage checks)
from programs import PROGRAMS  # noqa: E402,F401  (for the stage checks)

SOURCE = os.environ.get("STAGE_SOURCE") or os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def run(test, arguments, cwd, env=None, expect_failure=False):
    """Runs the command and returns what it printed (standard output and
    error together); the test fails, in one line with the command and the
    end of what it printed, when it fails (or, with `expect_failure`, when
    it does not)."""
    done = subprocess.run(arguments, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    printed = done.stdout.decode(errors="replace")
    failed = done.returncode != 0
    if failed != expect_failure:
        how = "succeeded" if expect_failure else f"failed with status {done.returncode}"
        last = " | ".join(printed.strip().splitlines()[-8:])
        named = arguments if len(arguments) <= 8 else [*arguments[:6], f"… ({len(arguments)} in all)"]
        test.fail(f"{' '.join(named)} {how} in {cwd}: {last}")
    return printed


def folder(test, prefix):
    """A temporary folder, removed after the test."""
    made = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, made, ignore_errors=True)
    return made


def tracked_files(test, into):
    """The files that git tracks in the checkout, as they are in its working
    tree, copied into the folder."""
    os.makedirs(into)
    files = subprocess.run(["git", "ls-files", "-z"], cwd=SOURCE, capture_output=True,
                           check=True).stdout
    packed = subprocess.run(["tar", "--null", "-T", "-", "-cf", "-"], cwd=SOURCE, input=files,
                            capture_output=True, check=True).stdout
    subprocess.run(["tar", "-xf", "-"], cwd=into, input=packed, check=True)


def clone(test, into):
    """A clone of the checkout's commit, with git as it comes whatever the
    settings of the user who runs the tests."""
    run(test, ["git", "clone", "-q", SOURCE, into], cwd=os.path.dirname(into))
    for key, value in (("user.name", "tests"), ("user.email", "tests@console-dialogues.invalid")):
        run(test, ["git", "config", key, value], cwd=into)


def jobs():
    """How many jobs a check may run at once: CMAKE_BUILD_PARALLEL_LEVEL, or
    one for each processor."""
    return int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count() or 1)
