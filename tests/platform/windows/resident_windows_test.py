#!/usr/bin/env python3
"""tovrin-bridge.exe and its page host as two processes under Wine: a hidden start
starts the page host, which, and not the bridge, asks for a WebView2 environment; and
a bridge killed outright (as Task Manager's "End task" would) takes its page host with
it (the job object the page host runs in kills it, and its channel's end would end it
too; the job alone is tested by the page channel's tests, with a page host that ignores
its channel).

Wine has no WebView2 Runtime: the bridge runs from a copy, with its page host, beside a
stand-in WebView2Loader.dll (WEBVIEW2_LOADER_STAND_IN) that says a runtime is there and
writes down which program asked it for an environment. Environment: TOVRIN_BRIDGE,
WINE_EXEC, WEBVIEW2_LOADER_STAND_IN.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

WINE_EXEC = os.environ["WINE_EXEC"]
BRIDGE = os.environ["TOVRIN_BRIDGE"]


def windows_path(unix_path):
    """The path as Windows programs under Wine see it: the host's root is drive Z:."""
    return "Z:" + os.path.realpath(unix_path).replace("/", "\\")


def processes_of(program):
    """The Linux process ids that run the Windows program at this path (Wine names the
    program's path on each process's command line)."""
    wanted = windows_path(program).lower().encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                if wanted in cmdline.read().lower():
                    found.append(int(entry))
        except OSError:
            pass
    return found


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise AssertionError(f"gave up waiting: {what}")


class ResidentAndPageHost(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tovrin-resident.")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.bridge = os.path.join(self.folder, "tovrin-bridge.exe")
        self.page_host = os.path.join(self.folder, "tovrin-bridge-page.exe")
        shutil.copy(BRIDGE, self.bridge)
        shutil.copy(os.path.join(os.path.dirname(BRIDGE), "tovrin-bridge-page.exe"), self.page_host)
        shutil.copy(os.environ["WEBVIEW2_LOADER_STAND_IN"], os.path.join(self.folder, "WebView2Loader.dll"))
        self.log = os.path.join(self.folder, "loader.log")

    def asked_for_an_environment(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as log:
            return log.read().split()

    def test_the_page_host_holds_the_web_view_and_ends_with_a_killed_bridge(self):
        started = subprocess.Popen([WINE_EXEC, self.bridge, "--hidden"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env={**os.environ, "TOVRIN_LOADER_LOG": windows_path(self.log)})
        try:
            wait_for(lambda: self.asked_for_an_environment(), 120, "the page host to ask for an environment")
            self.assertEqual(self.asked_for_an_environment(), ["tovrin-bridge-page.exe"])
            self.assertTrue(processes_of(self.page_host))
            self.assertIsNone(started.poll())
            started.kill()
            started.wait(timeout=60)
            wait_for(lambda: not processes_of(self.page_host), 120, "the page host to end with the bridge")
        finally:
            if started.poll() is None:
                started.kill()
                started.wait()
            for pid in processes_of(self.page_host):
                os.kill(pid, 9)
            started.stderr.close()


if __name__ == "__main__":
    unittest.main()
