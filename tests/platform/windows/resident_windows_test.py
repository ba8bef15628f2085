#!/usr/bin/env python3
"""tovrin-bridge.exe whole under Wine, with its page host, beside Microsoft's own
WebView2Loader.dll and a stand-in for the WebView2 Runtime, as the bridge is tested on
Linux:

- a hidden start starts no page host, and nothing asks for a web view, while nothing
  needs the page; the tray icon is in the notification area meanwhile;
- showing the window (a later start hands over to the running bridge) starts the page
  host, which, and never the bridge, asks the runtime for an environment;
- a page host killed while the window shows is started again, the window shown;
- the window closed (hidden) lets the page host go a while later; the bridge and its
  tray icon stay, and the window shown again brings a page host back;
- a sync falling due after a hidden start starts the page host, the window hidden;
- a bridge killed outright (as Task Manager's "End task" would) takes its page host
  with it (the job object the page host runs in kills it, and its channel's end would
  end it too; the job alone is tested by the page channel's tests).

Wine has no WebView2 Runtime. WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, which the page host
inherits from the bridge, sends the loader to the stand-in (WEBVIEW2_RUNTIME_FOLDER):
its EmbeddedBrowserWebView.dll gives the runtime's version, refuses every environment
(which the page host takes as passing, trying again after a pause) and writes down in
TOVRIN_RUNTIME_LOG which program asked, and for which data folder. The Wine user's
settings and state folders are put aside for each test and back after it.
Environment: TOVRIN_BRIDGE, WEBVIEW2_LOADER, WEBVIEW2_RUNTIME_FOLDER, WIN_PROBE,
DESKTOP_PROBE, WINE_EXEC.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from folder_aside import put_aside

WINE_EXEC = os.environ["WINE_EXEC"]
BRIDGE = os.environ["TOVRIN_BRIDGE"]
PAGE_HOST_NAME = "tovrin-bridge-page.exe"
APP_FOLDER = "com.tovrin.bridge"


def windows_path(unix_path):
    """The path as Windows programs under Wine see it: the host's root is drive Z:."""
    return "Z:" + os.path.realpath(unix_path).replace("/", "\\")


def run_probe(probe, *args, seconds=60):
    done = subprocess.run([WINE_EXEC, probe, *args], capture_output=True, timeout=seconds + 60)
    if done.returncode != 0:
        raise AssertionError(f"{os.path.basename(probe)} {' '.join(args)} failed: "
                             f"{done.stderr.decode('utf-8', 'replace').strip()}")
    return done.stdout.decode("utf-8").strip()


def desktop(*args, seconds=60):
    """desktop_probe: the tray icon and the window as another program sees them."""
    return run_probe(os.environ["DESKTOP_PROBE"], *args, seconds=seconds)


def unix_path(path):
    done = subprocess.run([WINE_EXEC, "winepath", "-u", path], capture_output=True, text=True, timeout=60)
    return done.stdout.strip()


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
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"gave up waiting: {what}")


class ResidentAndPageHost(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tovrin-resident.")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.bridge = os.path.join(self.folder, "tovrin-bridge.exe")
        self.page_host = os.path.join(self.folder, PAGE_HOST_NAME)
        shutil.copy(BRIDGE, self.bridge)
        shutil.copy(os.path.join(os.path.dirname(BRIDGE), PAGE_HOST_NAME), self.page_host)
        shutil.copy(os.environ["WEBVIEW2_LOADER"], os.path.join(self.folder, "WebView2Loader.dll"))
        self.log = os.path.join(self.folder, "runtime.log")
        self.env = {**os.environ,
                    "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(os.environ["WEBVIEW2_RUNTIME_FOLDER"]),
                    "TOVRIN_RUNTIME_LOG": windows_path(self.log)}

        # A fresh member: no settings, no remembered syncs, no web data.
        local = run_probe(os.environ["WIN_PROBE"], "folder", "local")
        self.settings_folder = os.path.join(unix_path(run_probe(os.environ["WIN_PROBE"], "appdata")), APP_FOLDER)
        self.data_folder = local + "\\" + APP_FOLDER + "\\WebView2"
        for folder in (self.settings_folder, os.path.join(unix_path(local), APP_FOLDER)):
            put_aside(self, folder)

    def write_settings(self, settings):
        os.makedirs(self.settings_folder, exist_ok=True)
        with open(os.path.join(self.settings_folder, "settings.json"), "w", encoding="utf-8") as file:
            json.dump(settings, file)

    def start_bridge(self, *args):
        errors_path = os.path.join(self.folder, "bridge.err")
        errors = open(errors_path, "wb")
        started = subprocess.Popen([WINE_EXEC, self.bridge, *args], stdout=subprocess.DEVNULL, stderr=errors,
                                   env=self.env)
        self.addCleanup(self.end, started, errors, errors_path)
        return started

    def end(self, started, errors, errors_path):
        # The bridge first, then whatever page host outlived it; each by its own id.
        if started.poll() is None:
            started.kill()
            started.wait()
        for pid in processes_of(self.page_host):
            os.kill(pid, signal.SIGKILL)
        errors.close()
        with open(errors_path, encoding="utf-8", errors="replace") as written:
            sys.stderr.write("--- the bridge's standard error:\n" + written.read())

    def asked(self):
        """Who asked the runtime for an environment, in order: (program, data folder)."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as log:
            return [tuple(line.split("\t", 1)) for line in log.read().splitlines()]

    def assert_only_the_page_host_asked(self):
        asked = self.asked()
        self.assertTrue(asked)
        self.assertEqual({program for program, _ in asked}, {PAGE_HOST_NAME})
        self.assertEqual({folder.lower() for _, folder in asked}, {self.data_folder.lower()})

    def assert_no_page_host_for(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(processes_of(self.page_host), [], "a page host started")
            self.assertEqual(self.asked(), [], "a web view was asked for")
            time.sleep(0.5)

    def wait_for_a_new_page_host(self, seconds, but_not=()):
        return wait_for(lambda: [pid for pid in processes_of(self.page_host) if pid not in but_not], seconds,
                        "a page host to start")

    def test_the_window_brings_the_page_host_and_hiding_it_lets_the_page_host_go(self):
        # A browser that never starts, rather than one that refuses: the page host waits
        # on it, as one on a slow PC would, instead of giving up after a few refusals.
        self.env["TOVRIN_RUNTIME_ANSWER"] = "never"
        bridge = self.start_bridge("--hidden")
        self.assertEqual(desktop("tray-icon", "120", seconds=120), "in the notification area")
        self.assert_no_page_host_for(15)

        # A later start hands over to the running bridge, which shows its window.
        later = subprocess.run([WINE_EXEC, self.bridge], env=self.env, capture_output=True, timeout=120)
        self.assertEqual(later.returncode, 0, later.stderr.decode("utf-8", "replace"))
        first = self.wait_for_a_new_page_host(120)
        self.assertEqual(desktop("window", "visible", "120", seconds=120), "visible")
        wait_for(self.asked, 120, "the page host to ask for an environment")
        self.assert_only_the_page_host_asked()

        # Killed while shown: the bridge starts another after its pause, window shown.
        for pid in first:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not set(processes_of(self.page_host)) & set(first), 60, "the killed page host to end")
        asked_before = len(self.asked())
        second = self.wait_for_a_new_page_host(120, but_not=first)
        self.assertEqual(desktop("window", "visible", "120", seconds=120), "visible")
        wait_for(lambda: len(self.asked()) > asked_before, 120, "the new page host to ask for an environment")
        self.assert_only_the_page_host_asked()

        # Closed: hidden at once, and the page host let go once the window has stayed
        # hidden a while (20 s) with the page idle and the next sync far away.
        self.assertEqual(desktop("close-window"), "asked to close")
        self.assertEqual(desktop("window", "hidden", "60"), "hidden")
        hidden_at = time.monotonic()
        while time.monotonic() < hidden_at + 5:
            self.assertEqual(set(processes_of(self.page_host)), set(second), "the page host went as the window hid")
            time.sleep(0.5)
        wait_for(lambda: not processes_of(self.page_host), 120, "the page host to be let go")
        print(f"the page host was let go {time.monotonic() - hidden_at:.0f} s after the window hid", file=sys.stderr)
        self.assertEqual(desktop("window", "none", "30"), "none")
        self.assertIsNone(bridge.poll())
        self.assertEqual(desktop("tray-icon", "30"), "in the notification area")

        # Shown again: the page host comes back for it.
        later = subprocess.run([WINE_EXEC, self.bridge], env=self.env, capture_output=True, timeout=120)
        self.assertEqual(later.returncode, 0, later.stderr.decode("utf-8", "replace"))
        self.wait_for_a_new_page_host(120, but_not=first + second)
        self.assertEqual(desktop("window", "visible", "120", seconds=120), "visible")

    def test_a_due_sync_brings_the_page_host_and_a_killed_bridge_takes_it_along(self):
        # A one-minute schedule and no earlier sync: the first falls due a minute after
        # the start.
        self.write_settings({"update_interval_minutes": 1})
        bridge = self.start_bridge("--hidden")
        self.assertEqual(desktop("tray-icon", "120", seconds=120), "in the notification area")
        self.assert_no_page_host_for(15)

        self.wait_for_a_new_page_host(180)
        wait_for(self.asked, 120, "the page host to ask for an environment")
        self.assert_only_the_page_host_asked()
        self.assertEqual(desktop("window", "hidden", "60"), "hidden")

        bridge.kill()
        bridge.wait(timeout=60)
        wait_for(lambda: not processes_of(self.page_host), 120, "the page host to end with the bridge")


if __name__ == "__main__":
    unittest.main()
