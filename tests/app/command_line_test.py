#!/usr/bin/env python3
"""tovrin-bridge --version and --help, run as a member would from a terminal, but with
no display, no session bus and a home of its own: each prints on standard output and
ends with status 0 before anything else starts, so the home stays empty.

TOVRIN_BRIDGE names the application; TOVRIN_VERSION the version it must print.
"""

import os
import subprocess
import tempfile
import unittest

APP = os.environ.get("TOVRIN_BRIDGE", "")
VERSION = os.environ.get("TOVRIN_VERSION", "")


def run_bridge(*args):
    with tempfile.TemporaryDirectory(prefix="tovrin-command-line-") as home:
        # Nothing of the session: no display, no bus, the XDG folders inside an empty
        # home that nothing may write to.
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        }
        done = subprocess.run([APP, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        left = sorted(os.listdir(home))
    return done, left


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.assertTrue(APP and VERSION, "TOVRIN_BRIDGE and TOVRIN_VERSION must be set")

    def test_version_prints_the_name_and_version_and_ends(self):
        for args in (["--version"], ["--hidden", "--version"], ["--version", "--help"]):
            with self.subTest(args=args):
                done, left = run_bridge(*args)
                self.assertEqual(done.stdout, f"Tovrin Bridge {VERSION}\n".encode())
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, 0)
                self.assertEqual(left, [], "nothing written to the home")

    def test_help_prints_the_usage_and_ends(self):
        for args in (["--help"], ["--help", "--version"]):
            with self.subTest(args=args):
                done, left = run_bridge(*args)
                usage = done.stdout.decode()
                self.assertTrue(usage.startswith("Usage: tovrin-bridge [--hidden]\n"), usage)
                for argument in ("--hidden", "--version", "--help"):
                    self.assertIn(f"\n  {argument}  ", usage, f"{argument} is explained")
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, 0)
                self.assertEqual(left, [], "nothing written to the home")

    def test_without_them_the_bridge_needs_its_desktop(self):
        # The same surroundings with neither flag: the bridge does try to start, and
        # says what is missing, so the two tests above did not pass for want of a start.
        # It looks for a running bridge on the session bus first.
        done, _ = run_bridge("--hidden")
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"")
        self.assertIn(b"Could not check for a running Tovrin Bridge: no session bus", done.stderr)
        self.assertIn(b"failed to run Tovrin Bridge: no display", done.stderr)


if __name__ == "__main__":
    unittest.main()
