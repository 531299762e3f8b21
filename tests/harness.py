# SPDX-License-Identifier: MIT
"""Runs the built programs the way the test suite needs them.

Every run has no controlling terminal (it starts in a new session), so the
key wait returns at once and a test never waits on a person. The build under
test is named by the environment:

  DIALOGUE_BIN      the folder that holds the programs (required)
  DIALOGUE_VARIANT  "latin1" (default), "utf8", "wine", or "web" (the
                    web build's modules, run under Node, writing UTF-8)
  DIALOGUE_WINE     the Wine loader for the "wine" variant (default: wine)
  DIALOGUE_EMULATOR a command that runs the programs of another
                    architecture, put before each of them (qemu-s390x-static)
"""

import os
import shlex
import subprocess
import sys
import tarfile

BIN = os.environ.get("DIALOGUE_BIN", "")
VARIANT = os.environ.get("DIALOGUE_VARIANT", "latin1")
TIMEOUT = float(os.environ.get("DIALOGUE_TIMEOUT", "60"))
EMULATOR = shlex.split(os.environ.get("DIALOGUE_EMULATOR", ""))
# Whether the build writes its fixed texts as UTF-8 and cuts names between
# UTF-8 characters.
UTF8 = VARIANT in ("utf8", "web")


def release_version(build):
    """The version that names the release files of a build folder (its
    configuring writes it there): the plain version for the release commit,
    a snapshot name for any other."""
    with open(os.path.join(build, "release-version")) as named:
        return named.read().strip()


def unpack(tar, into):
    """Unpacks the opened tar file into the folder; a Python that checks each
    member (3.11.4 and later: names outside the folder, device files) does."""
    if hasattr(tarfile, "data_filter"):
        tar.extractall(into, filter="data")
    else:
        tar.extractall(into)


class Name(bytes):
    """Bytes that a program writes back exactly as they were typed."""


def expected(*parts):
    """The bytes that the build under test writes for these parts.

    A str is a fixed text of a program, in Latin-1: the UTF-8 build converts
    it. Bytes (a Name) are written unchanged by every build. The Windows
    build writes each newline as CR LF.
    """
    out = bytearray()
    for part in parts:
        if isinstance(part, bytes):
            out += part
        else:
            out += part.encode("utf-8" if UTF8 else "latin-1")
    if VARIANT == "wine":
        out = out.replace(b"\n", b"\r\n")
    return bytes(out)


def program_path(name):
    suffix = {"wine": ".exe", "web": ".js"}.get(VARIANT, "")
    return os.path.join(BIN, name + suffix)


def command(name):
    """The command line that runs a program of the build."""
    if VARIANT == "wine":
        return [os.environ.get("DIALOGUE_WINE", "wine"), program_path(name)]
    if VARIANT == "web":
        return ["node", program_path(name)]
    return [*EMULATOR, program_path(name)]


def shell_command(name):
    """The same command line, quoted for a shell."""
    return shlex.join(command(name))


def run(name, stdin=b"", **kwargs):
    """Runs a program with the bytes on standard input and returns the result."""
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    # Every program writes a prompt before anything else, so a run under Wine
    # with no output at all is one that Wine failed to start (seen about once
    # in a thousand runs): that run is made again.
    attempts = 3 if VARIANT == "wine" else 1
    for _ in range(attempts):
        result = subprocess.run(
            command(name),
            input=stdin,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
            timeout=TIMEOUT,
            env=env,
            **kwargs,
        )
        if result.stdout:
            break
    return result


def require_bin():
    if not BIN or not os.path.isdir(BIN):
        sys.exit("DIALOGUE_BIN must name the folder of the built programs")
