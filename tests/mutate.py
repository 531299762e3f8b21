# SPDX-License-Identifier: MIT
"""Plants faults in the key wait on purpose, one at a time, and runs the
tests that guard it against each: every statement deleted in turn, every
condition of an if or a while negated in turn. A planted fault that no test
sees is a missing test, a statement that is not needed, or one that no test
can tell from its absence: tests/mutate-equivalent.txt lists those, each
with its reason, and the script counts them apart (and names an entry of
the list that matches no planted fault any more, after an edit changed or
removed its statement). A fault is named by its file and the statement or
condition as written, not by its line, so that an edit elsewhere leaves
the list as it is; one written more than once in a file is told apart by
its place among those (#2 for the second).

On demand only, never in CI: about half a minute for each planted fault.

  python3 tests/mutate.py [--jobs N] [--only LINE,...] [FILE...]

FILE defaults to the key wait's sources; --only plants faults only in those
lines. Each job works in a copy of the tracked
files of its own, in the dynamically linked build with the fault shims, and
runs the frame's unit tests, the terminal tests and the fault tests (not
the memcheck suite, which takes too long for each fault: the descriptors
closed at the end of the wait, which only it sees, survive here). Prints
one line for each planted fault that no test saw and that the list does not
name, and the figures; a fault that leaves the built programs as they were
(in code that the build leaves out) is counted apart.
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FILES = ["console/src/posix/key_wait.cpp", "console/src/posix/caught_signals.cpp",
                 "console/src/posix/terminal.hpp", "console/src/posix/raw_mode.hpp",
                 "console/src/key_bytes.hpp", "console/src/posix/deadline.hpp",
                 "console/src/posix/signal_kinds.hpp"]
EQUIVALENT = os.path.join(TOP, "tests", "mutate-equivalent.txt")
TESTS = r"^(test_terminal\.|test_faults\.|KeyBytes\.|RawMode\.|SignalKinds\.|Deadline\.)"


def statements(lines):
    """(first line, last line) of each statement that ends with a semicolon,
    found by its lines: it begins behind a line that ends one, opens or
    closes a block, or is a comment, blank or for the preprocessor."""
    found = []
    start = None
    for number, line in enumerate(lines):
        text = line.strip()
        if not text or text.startswith(("//", "/*", "*", "#")):
            continue
        if start is None:
            start = number
        if text.endswith(";"):
            found.append((start, number))
            start = None
        elif text.endswith(("{", "}", ":")):
            start = None
    return found


def conditions(source):
    """(start, end) offsets of the condition of each if and while."""
    found = []
    for match in re.finditer(r"\b(?:if|while) \(", source):
        depth, index = 1, match.end()
        while depth:
            depth += {"(": 1, ")": -1}.get(source[index], 0)
            index += 1
        found.append((match.end(), index - 1))
    return found


def mutants(path, only):
    """(description, mutated source) of each fault planted in the file, the
    description told apart from an earlier one that it repeats."""
    seen = {}
    for line, description, mutated in planted_faults(path):
        seen[description] = seen.get(description, 0) + 1
        if seen[description] > 1:
            description += f" #{seen[description]}"
        if not only or line in only:
            yield description, mutated


def planted_faults(path):
    """(line, description, mutated source) of each fault planted in the
    file."""
    with open(os.path.join(TOP, path)) as file:
        source = file.read()
    lines = source.split("\n")
    for first, last in statements(lines):
        text = " ".join(line.strip() for line in lines[first:last + 1])
        if text.startswith(("return", "case", "default")) and not text.startswith("return;"):
            # A function that returns a value needs its return; deleting one
            # would not compile, or would fall through to the next case.
            continue
        mutated = lines[:first] + [""] * (last - first + 1) + lines[last + 1:]
        yield first + 1, f"{path}: deleted: {text}", "\n".join(mutated)
    for start, end in conditions(source):
        line = source.count("\n", 0, start) + 1
        condition = " ".join(source[start:end].split())
        yield (line, f"{path}: negated: {condition}",
               source[:start] + "!(" + source[start:end] + ")" + source[end:])


def equivalent_faults():
    """The planted faults that no test can tell from the code as it is, as
    the script describes them: FILE: deleted: STATEMENT or FILE: negated:
    CONDITION, each on a line of its own before its reason."""
    with open(EQUIVALENT) as listing:
        return {line.strip() for line in listing if line.startswith("console/")}


def prepare(folder):
    """A copy of the tracked files in the folder, configured and built."""
    files = subprocess.run(["git", "ls-files", "-z"], cwd=TOP, capture_output=True,
                           check=True).stdout
    subprocess.run(["tar", "--null", "-T", "-", "-cf", "-"], cwd=TOP, input=files,
                   stdout=open(os.path.join(folder, "files.tar"), "wb"), check=True)
    subprocess.run(["tar", "-xf", "files.tar"], cwd=folder, check=True)
    subprocess.run(["cmake", "--preset", "faults"], cwd=folder, check=True,
                   capture_output=True)
    subprocess.run(["cmake", "--build", "--preset", "faults"], cwd=folder, check=True,
                   capture_output=True)


def programs_digest(folder):
    """A digest of the built programs and test libraries: a fault planted in
    code that the build leaves out (the other character set) changes none
    of them."""
    digest = hashlib.sha256()
    for root in ("bin", "tests"):
        top = os.path.join(folder, "build-faults", root)
        for base, folders, names in os.walk(top):
            folders.sort()
            for name in sorted(names):
                if name.endswith(".so") or root == "bin":
                    with open(os.path.join(base, name), "rb") as file:
                        digest.update(file.read())
    return digest.hexdigest()


def end_leftovers(folder):
    """Ends the folder's programs that a test timed out on and left running
    (a planted fault may make one spin)."""
    prefix = os.path.join(folder, "")
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe").startswith(prefix):
                os.kill(int(entry), signal.SIGKILL)
        except OSError:
            pass


def verdict(folder, path, source, baseline):
    """"seen", "survived", "not built" or "left out" (the build is the same
    without it) for the mutated source."""
    target = os.path.join(folder, path)
    with open(target) as file:
        original = file.read()
    try:
        with open(target, "w") as file:
            file.write(source)
        built = subprocess.run(["cmake", "--build", "--preset", "faults"], cwd=folder,
                               capture_output=True)
        if built.returncode != 0:
            return "not built"
        if programs_digest(folder) == baseline:
            return "left out"
        tested = subprocess.run(["ctest", "--test-dir", "build-faults", "-R", TESTS,
                                 "--stop-on-failure", "--timeout", "40", "-j", "2"],
                                cwd=folder, capture_output=True)
        return "seen" if tested.returncode != 0 else "survived"
    finally:
        end_leftovers(folder)
        with open(target, "w") as file:
            file.write(original)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 3))
    parser.add_argument("--only", default="")
    parser.add_argument("files", nargs="*", default=DEFAULT_FILES)
    arguments = parser.parse_args()
    only = {int(number) for number in arguments.only.split(",") if number}
    planted = [(path, *mutant) for path in arguments.files for mutant in mutants(path, only)]
    work = tempfile.mkdtemp(prefix="mutate-")
    folders = [os.path.join(work, f"job{index}") for index in range(arguments.jobs)]
    for folder in folders:
        os.mkdir(folder)
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        list(pool.map(prepare, folders))
    baseline = programs_digest(folders[0])
    free = list(folders)

    def judge(item):
        folder = free.pop()
        try:
            return item[1], verdict(folder, item[0], item[2], baseline)
        finally:
            free.append(folder)

    equivalent = equivalent_faults()
    counts = {"seen": 0, "survived": 0, "equivalent": 0, "not built": 0, "left out": 0}
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        for description, result in pool.map(judge, planted):
            if result == "survived" and description in equivalent:
                result = "equivalent"
            counts[result] += 1
            if result == "survived":
                print("survived:", description, flush=True)
    shutil.rmtree(work)
    for stale in sorted(equivalent - {description for _, description, _ in planted}):
        print("listed, but no such fault any more:", stale)
    built = counts["seen"] + counts["survived"] + counts["equivalent"]
    print(f"{len(planted)} faults planted, {counts['not built']} did not build, "
          f"{counts['left out']} in code that this build leaves out; "
          f"of the {built} others, {counts['seen']} seen by a test, "
          f"{counts['equivalent']} listed as equivalent, {counts['survived']} not")
    return 1 if counts["survived"] else 0


if __name__ == "__main__":
    sys.exit(main())
