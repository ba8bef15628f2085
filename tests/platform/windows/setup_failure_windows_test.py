#!/usr/bin/env python3
"""tovrin-bridge.exe whose setup fails (its settings file cannot be read) shows the
failure in a message box; a later start while that box is up hands over to it, and
the first bridge must not act on a shell that has already ended: it exits with its
failure status once the box is answered, without a crash.

Under Wine, which has no WebView2 Runtime, the bridge runs from a copy, with its page
host, beside a stand-in WebView2Loader.dll (WEBVIEW2_LOADER_STAND_IN) that says a
runtime is there.
Environment: TOVRIN_BRIDGE, WIN_PROBE, WINE_EXEC as for app_windows_test.py.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from folder_aside import put_aside

WINE_EXEC = os.environ["WINE_EXEC"]


def probe(*args):
    done = subprocess.run([WINE_EXEC, os.environ["WIN_PROBE"], *args], capture_output=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"win_probe {args} failed: {done.stderr.decode('utf-8', 'replace')}")
    return done.stdout.decode("utf-8").strip()


def unix_path(windows_path):
    done = subprocess.run([WINE_EXEC, "winepath", "-u", windows_path], capture_output=True, text=True, timeout=60)
    return done.stdout.strip()


class SetupFailure(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp(prefix="tovrin-setup-failure.")
        self.addCleanup(shutil.rmtree, folder, True)
        self.bridge = os.path.join(folder, "tovrin-bridge.exe")
        shutil.copy(os.environ["TOVRIN_BRIDGE"], self.bridge)
        shutil.copy(os.path.join(os.path.dirname(os.environ["TOVRIN_BRIDGE"]), "tovrin-bridge-page.exe"), folder)
        shutil.copy(os.environ["WEBVIEW2_LOADER_STAND_IN"], os.path.join(folder, "WebView2Loader.dll"))

        # A settings file that is a folder: the setup step cannot read it. The Wine
        # user's own settings folder is put aside and back.
        self.appdata = probe("appdata")
        settings_folder = os.path.join(unix_path(self.appdata), "com.tovrin.bridge")
        put_aside(self, settings_folder)
        os.makedirs(os.path.join(settings_folder, "settings.json"))

    def test_a_later_start_while_the_fatal_box_shows_leaves_the_first_to_fail_cleanly(self):
        settings = self.appdata + "\\com.tovrin.bridge\\settings.json"
        first = subprocess.Popen([WINE_EXEC, self.bridge], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            box_text = probe("wait-message-box", "Tovrin Bridge", "90")
            self.assertTrue(box_text.startswith(f"Cannot load the settings file {settings}"), box_text)
            # The later start hands over to the first, whose box's loop takes the
            # request to show a window that no longer exists.
            later = subprocess.run([WINE_EXEC, self.bridge], capture_output=True, timeout=60)
            self.assertEqual(later.returncode, 0, later.stderr)
            self.assertEqual(probe("message-box", "Tovrin Bridge", "30"), box_text)
            _, errors = first.communicate(timeout=60)
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
        errors = errors.decode("utf-8", "replace")
        self.assertEqual(first.returncode, 1, errors)
        self.assertNotIn("Unhandled", errors)
        self.assertIn(box_text, errors.splitlines())


class MissingPageHost(unittest.TestCase):
    def test_a_bridge_without_its_page_host_says_so_before_anything_else(self):
        # An installation that lost tovrin-bridge-page.exe, with a runtime installed:
        # the member is told to reinstall, before a tray icon that could never show a
        # window appears.
        with tempfile.TemporaryDirectory(prefix="tovrin-no-page-host.") as folder:
            bridge = os.path.join(folder, "tovrin-bridge.exe")
            shutil.copy(os.environ["TOVRIN_BRIDGE"], bridge)
            shutil.copy(os.environ["WEBVIEW2_LOADER_STAND_IN"], os.path.join(folder, "WebView2Loader.dll"))
            started = subprocess.Popen([WINE_EXEC, bridge, "--hidden"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                box_text = probe("message-box", "Tovrin Bridge", "90")
                _, errors = started.communicate(timeout=60)
            finally:
                if started.poll() is None:
                    started.kill()
                    started.wait()
        self.assertEqual(box_text, "tovrin-bridge-page.exe, which belongs beside the program, is missing "
                                   "(reinstall Tovrin Bridge)")
        self.assertNotEqual(started.returncode, 0)
        self.assertIn("failed to run Tovrin Bridge: " + box_text, errors.decode("utf-8", "replace").splitlines())


if __name__ == "__main__":
    unittest.main()
