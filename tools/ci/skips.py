#!/usr/bin/env python3
"""Lists the tests that skipped, with the reason each one gave, from the JUnit
files of ctest runs (ctest --output-junit FILE).

    tools/ci/skips.py [--ci] RESULTS.xml...

Every skip is printed with its reason, and whether it is expected on this
machine. A skip is expected only for a reason that the machine itself gives:

  - as root, the tests of books that cannot be read for want of permission
    (root reads every file);
  - without the right to mount (no CAP_SYS_ADMIN: not root, or a container
    that withholds it), the tests of a full and of a read-only disk, which
    mount a small file system of their own;
  - not as root, the tests against vsftpd, which starts only as root;
  - everywhere, the second engine's copy of an inbox case that does not
    depend on the database ("the same on both engines"), which runs once.

Any other skip (a program or package missing, a checkout that is no git
checkout) means that the set-up did not make the machine that the tests need.
With --ci such a skip fails: the exit status is 1. Without --ci, or when every
skip is expected, it is 0.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def may_mount():
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("CapEff:"):
                    return bool(int(line.split()[1], 16) & (1 << 21))  # CAP_SYS_ADMIN
    except OSError:
        pass
    return os.geteuid() == 0


ROOT = os.geteuid() == 0
# (reason pattern, expected here, why it is expected or not)
EXPECTED = [
    (r"^root reads ", ROOT, "root reads every file"),
    (r"needs the right to mount", not may_mount(), "this run may not mount a file system"),
    (r"^vsftpd needs root$", not ROOT, "vsftpd starts only as root"),
    (r"^the same on both engines", True, "a case of the inbox that does not depend on the database runs once"),
]


def reason_of(output):
    """The reason a skipped test gave: GoogleTest's message after "Skipped",
    or the last line that a test program printed before its skip status."""
    lines = [line.strip() for line in (output or "").splitlines()]
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1]:
            return lines[i + 1]
    printed = [line for line in lines if line]
    return printed[-1] if printed else "no reason given"


def skips(paths):
    found = []
    for path in paths:
        if not os.path.exists(path):
            continue
        try:
            root = ElementTree.parse(path).getroot()
        except ElementTree.ParseError as error:
            print(f"{path}: no test results ({error})", file=sys.stderr)
            continue
        for case in root.iter("testcase"):
            if case.find("skipped") is None:
                continue
            # The suite is the results file's name (linux, sanitize, ...): the
            # same test skipped in two suites is two lines, each named.
            suite = os.path.splitext(os.path.basename(path))[0]
            found.append((suite, case.get("name"), reason_of(case.findtext("system-out"))))
    return found


def main(arguments):
    ci = "--ci" in arguments
    paths = [a for a in arguments if a != "--ci"]
    found = skips(paths)
    if not found:
        print("skipped tests: none")
        return 0
    unexpected = 0
    print(f"skipped tests ({len(found)}):")
    for suite, name, reason in found:
        known = [(expected, why) for pattern, expected, why in EXPECTED if re.search(pattern, reason)]
        if known and known[0][0]:
            verdict = f"expected: {known[0][1]}"
        else:
            unexpected += 1
            verdict = "NOT EXPECTED on this machine"
        print(f"  {suite}: {name}: {reason} ({verdict})")
    if unexpected and ci:
        print(f"{unexpected} test(s) skipped that CI must run: the set-up is incomplete", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
