#!/usr/bin/env python3
"""tools/ci/skips.py over ctest's JUnit results: every skipped test is listed
with the reason it gave, and with --ci a skip that the machine does not
explain fails."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SKIPS = pathlib.Path(__file__).resolve().parents[2] / "tools" / "ci" / "skips.py"

GTEST_SKIP = """Running main() from gtest_main.cc
[ RUN      ] {name}
/src/tests/x_test.cpp:12: Skipped
{reason}
[  SKIPPED ] {name} (0 ms)
"""


def junit(cases):
    body = ""
    for name, status, output in cases:
        skipped = '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>' if status == "skipped" else ""
        body += (f'<testcase name="{name}" classname="{name}" time="0" status="{"notrun" if skipped else "run"}">'
                 f"{skipped}<system-out>{output}</system-out></testcase>\n")
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)" tests="{len(cases)}">\n{body}</testsuite>\n'


class Skips(unittest.TestCase):
    def run_skips(self, cases, *arguments):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "linux.xml")
            pathlib.Path(path).write_text(junit(cases))
            missing = os.path.join(folder, "none.xml")  # a run that did not happen
            return subprocess.run([sys.executable, str(SKIPS), *arguments, path, missing], capture_output=True,
                                  text=True)

    def test_lists_each_skip_with_its_reason(self):
        cases = [
            ("Suite.Passes", "passed", "ok"),
            ("Suite.NeedsStrace", "skipped", GTEST_SKIP.format(name="Suite.NeedsStrace",
                                                               reason="strace is not installed")),
            ("package_is_reproducible", "skipped", "building...\nnot a git checkout: skipped\n"),
        ]
        run = self.run_skips(cases)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("skipped tests (2):", run.stdout)
        self.assertIn("linux: Suite.NeedsStrace: strace is not installed (NOT EXPECTED", run.stdout)
        self.assertIn("package_is_reproducible: not a git checkout: skipped (NOT EXPECTED", run.stdout)
        self.assertNotIn("Suite.Passes", run.stdout)

    def test_in_ci_a_skip_the_machine_does_not_explain_fails(self):
        cases = [("Suite.NeedsPostgres", "skipped",
                  GTEST_SKIP.format(name="Suite.NeedsPostgres", reason="PostgreSQL is not installed"))]
        run = self.run_skips(cases, "--ci")
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("skipped that CI must run", run.stderr)

    def test_in_ci_a_root_only_skip_passes_as_root_only(self):
        cases = [("Books.Unreadable", "skipped",
                  GTEST_SKIP.format(name="Books.Unreadable", reason="root reads a file without read permission"))]
        run = self.run_skips(cases, "--ci")
        root = os.geteuid() == 0
        self.assertEqual(run.returncode, 0 if root else 1, run.stdout)
        self.assertIn("expected: root reads every file" if root else "NOT EXPECTED", run.stdout)

    def test_in_ci_an_inbox_case_run_on_one_engine_only_passes(self):
        cases = [("Engines/InboxTest.X/PostgreSQL", "skipped",
                  GTEST_SKIP.format(name="X", reason="the same on both engines: no row is loaded"))]
        run = self.run_skips(cases, "--ci")
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertIn("expected: a case of the inbox", run.stdout)

    def test_no_skip_is_said_so(self):
        run = self.run_skips([("Suite.Passes", "passed", "ok")], "--ci")
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stdout, "skipped tests: none\n")


if __name__ == "__main__":
    unittest.main()
