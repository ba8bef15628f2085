#!/usr/bin/env python3
"""tovrin-bridge.exe as built for Windows: a GUI-subsystem PE32+ program with its
version resource, its six-image icon, and beside it its page host
tovrin-bridge-page.exe and the WebView2 loader; under Wine, --version and --help
printed to a pipe and to the console it was started from; and, under Wine, which has no
WebView2 Runtime, the path a member without the runtime takes: a message box that says
what is missing, the fatal line on standard error, a failure status.

Runs inside scripts/with-wine (CTest sets it up), whose virtual display shows the
message box. Environment: TOVRIN_BRIDGE and WIN_PROBE name the
Windows programs (ARGUMENT_ECHO the process entry's platform parts alone),
WINE_EXEC the script that runs them, OBJDUMP the MinGW objdump.
"""

import json
import os
import re
import xml.etree.ElementTree as ElementTree
import shlex
import shutil
import subprocess
import tempfile
import unittest

from folder_aside import put_aside

BRIDGE = os.environ["TOVRIN_BRIDGE"]
PAGE_HOST = os.path.join(os.path.dirname(BRIDGE), "tovrin-bridge-page.exe")
VERSION = os.environ["TOVRIN_VERSION"]  # the project's, which the version resource carries
RUNTIME_TEXT = ("the Microsoft Edge WebView2 Runtime is not installed; get it from "
                "https://go.microsoft.com/fwlink/p/?LinkId=2124703")


def windows_path(unix_path):
    """The path as Windows programs under Wine see it: the host's root is drive Z:."""
    return "Z:" + os.path.realpath(unix_path).replace("/", "\\")


def probe(*args):
    done = subprocess.run([os.environ["WINE_EXEC"], os.environ["WIN_PROBE"], *args], capture_output=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"win_probe {args} failed: {done.stderr.decode('utf-8', 'replace')}")
    return done.stdout.decode("utf-8").strip()


class Executable(unittest.TestCase):
    def test_both_programs_are_gui_subsystem_pe32_plus_programs(self):
        for program in (BRIDGE, PAGE_HOST):
            headers = subprocess.run([os.environ["OBJDUMP"], "-p", program], capture_output=True, text=True,
                                     check=True).stdout
            self.assertRegex(headers, r"Magic\s+020b\s+\(PE32\+\)", program)
            self.assertRegex(headers, r"Subsystem\s+00000002\s+\(Windows GUI\)", program)

    def test_the_page_host_says_what_it_is(self):
        # What Task Manager shows for the window's process, beside the bridge.
        info = json.loads(probe("version-info", windows_path(PAGE_HOST)))
        self.assertEqual((info["FileDescription"], info["ProductName"], info["fileVersion"]),
                         ("Tovrin Bridge window", "Tovrin Bridge", VERSION + ".0"))

    def test_version_resource_names_the_bridge(self):
        info = json.loads(probe("version-info", windows_path(BRIDGE)))
        self.assertEqual(info, {
            "fileVersion": VERSION + ".0",
            "productVersion": VERSION + ".0",
            "fileType": 1,  # VFT_APP
            "CompanyName": "tovrin",
            "FileDescription": "Tovrin Bridge",
            "FileVersion": VERSION,
            "ProductName": "Tovrin Bridge",
            "ProductVersion": VERSION,
        })

    def test_application_icon_holds_six_images(self):
        self.assertEqual(probe("icon-images", windows_path(BRIDGE), "1"), "6")

    def test_manifest_asks_for_per_monitor_dpi_utf8_long_paths_common_controls_and_no_elevation(self):
        manifest = ElementTree.fromstring(probe("manifest", windows_path(BRIDGE)))
        settings = {element.tag.split("}")[1]: element.text for element in manifest.iter()
                    if element.tag.endswith(("}dpiAware", "}dpiAwareness", "}activeCodePage", "}longPathAware"))}
        self.assertEqual(settings, {"dpiAware": "true/pm", "dpiAwareness": "PerMonitorV2, PerMonitor",
                                    "activeCodePage": "UTF-8", "longPathAware": "true"})
        levels = [element.get("level") for element in manifest.iter() if element.tag.endswith("}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])
        assemblies = [(element.get("name"), element.get("version")) for element in manifest.iter()
                      if element.tag.endswith("}assemblyIdentity")]
        self.assertIn(("Microsoft.Windows.Common-Controls", "6.0.0.0"), assemblies)

    def test_the_page_host_and_the_webview2_loader_lie_beside_it(self):
        self.assertTrue(os.path.isfile(PAGE_HOST))
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(BRIDGE), "WebView2Loader.dll")))


class ProcessEntry(unittest.TestCase):
    def test_arguments_arrive_as_utf8_and_the_callers_pipes_stay(self):
        # A GUI-subsystem program: the arguments come from the wide command line, so
        # texts outside the ANSI code page survive; a parent's pipes are kept.
        arguments = ["--hidden", "Vælmorn Kæp ✓", "with space", "日本語", ""]
        done = subprocess.run([os.environ["WINE_EXEC"], os.environ["ARGUMENT_ECHO"], *arguments],
                              capture_output=True, timeout=120, env={**os.environ, "LANG": "C.UTF-8"})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(json.loads(done.stdout.decode("utf-8")), arguments)
        self.assertIn("standard error reached", done.stderr.decode("utf-8", "replace"))


def unix_path(path):
    done = subprocess.run([os.environ["WINE_EXEC"], "winepath", "-u", path], capture_output=True, text=True,
                          timeout=60)
    return done.stdout.strip()


def console_text(written):
    """What a terminal shows of Wine's console output: cursor moves to the right as the
    spaces they stand for, other control sequences dropped, line ends as "\n"."""
    text = written.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda move: " " * int(move.group(1) or 1), text)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", "", text)
    return text.replace("\r", "")


class CommandLine(unittest.TestCase):
    """--version and --help print and end before anything else starts: without the
    runtime, anything else would end in its message box."""

    def setUp(self):
        # No settings or local data folder, so that one made would show.
        self.folders = [os.path.join(unix_path(probe("appdata")), "com.tovrin.bridge"),
                        os.path.join(unix_path(probe("folder", "local")), "com.tovrin.bridge")]
        for folder in self.folders:
            put_aside(self, folder)

    def assert_nothing_made(self):
        for folder in self.folders:
            self.assertFalse(os.path.exists(folder), folder)

    def test_to_a_pipe(self):
        for args in (["--version"], ["--hidden", "--version"], ["--help"]):
            with self.subTest(args=args):
                done = subprocess.run([os.environ["WINE_EXEC"], BRIDGE, *args], capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                if "--version" in args:
                    # Text on Windows ends its lines in CR LF.
                    self.assertEqual(done.stdout, f"Tovrin Bridge {VERSION}\r\n".encode())
                else:
                    usage = done.stdout.decode("utf-8").replace("\r\n", "\n")
                    self.assertTrue(usage.startswith("Usage: tovrin-bridge [--hidden]\n"), usage)
                    for argument in ("--hidden", "--version", "--help"):
                        self.assertIn(f"\n  {argument}  ", usage)
                self.assertNotIn(b"Tovrin Bridge", done.stderr)
                self.assert_nothing_made()

    def test_to_the_console_it_was_started_from(self):
        # A terminal of its own (script's pseudo-terminal) makes Wine give cmd a
        # console; the bridge, a GUI program, attaches to it and writes there.
        command = f"{shlex.quote(os.environ['WINE_EXEC'])} cmd /c {shlex.quote(windows_path(BRIDGE))} --version"
        done = subprocess.run(["script", "-qec", command, "/dev/null"], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"Tovrin Bridge {VERSION}\n", console_text(done.stdout))
        self.assert_nothing_made()


class WithoutTheRuntime(unittest.TestCase):
    def start_and_answer_the_box(self, program, *args):
        """Starts the program, waits for its message box, reads it and presses OK.
        Gives the box's text, the exit status and standard error."""
        bridge = subprocess.Popen([os.environ["WINE_EXEC"], program, *args],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            box_text = probe("message-box", "Tovrin Bridge", "90")
            _, errors = bridge.communicate(timeout=60)
        finally:
            if bridge.poll() is None:
                bridge.kill()
                bridge.wait()
        return box_text, bridge.returncode, errors.decode("utf-8", "replace")

    def test_says_the_runtime_is_needed_and_fails(self):
        box_text, status, errors = self.start_and_answer_the_box(BRIDGE)
        self.assertEqual(box_text, RUNTIME_TEXT)
        self.assertNotEqual(status, 0)
        self.assertIn("failed to run Tovrin Bridge: " + RUNTIME_TEXT, errors.splitlines())

    def test_a_later_start_hands_over_to_the_running_bridge(self):
        # The first bridge holds the claim while its message box is up (its message
        # loop runs there); later starts, shown or hidden, hand over to it and end
        # with status 0 without a box of their own.
        first = subprocess.Popen([os.environ["WINE_EXEC"], BRIDGE],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.assertEqual(probe("wait-message-box", "Tovrin Bridge", "90"), RUNTIME_TEXT)
            for args in ([], ["--hidden"]):
                later = subprocess.run([os.environ["WINE_EXEC"], BRIDGE, *args], capture_output=True, timeout=60)
                self.assertEqual(later.returncode, 0, later.stderr)
                self.assertNotIn(b"failed to run", later.stderr)
            # --version hands nothing over: it prints, which a start that hands over does not.
            version = subprocess.run([os.environ["WINE_EXEC"], BRIDGE, "--version"], capture_output=True, timeout=60)
            self.assertEqual((version.returncode, version.stdout), (0, f"Tovrin Bridge {VERSION}\r\n".encode()))
            self.assertEqual(probe("message-box", "Tovrin Bridge", "30"), RUNTIME_TEXT)
            first.communicate(timeout=60)
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
        self.assertNotEqual(first.returncode, 0)

    def test_a_missing_loader_is_named_as_such(self):
        # An installation that lost its WebView2Loader.dll: the member is told to
        # reinstall, not to install a runtime that may well be there.
        with tempfile.TemporaryDirectory() as folder:
            lone = os.path.join(folder, "tovrin-bridge.exe")
            shutil.copy(BRIDGE, lone)
            box_text, status, errors = self.start_and_answer_the_box(lone, "--hidden")
        self.assertIn("WebView2Loader.dll", box_text)
        self.assertIn("reinstall Tovrin Bridge", box_text)
        self.assertNotEqual(status, 0)
        self.assertIn("failed to run Tovrin Bridge: " + box_text, errors.splitlines())


if __name__ == "__main__":
    unittest.main()
