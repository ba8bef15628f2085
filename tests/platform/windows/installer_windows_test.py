"""The Windows installer as a member gets it: made by CPack from this build, run
silently under Wine (/S), and its uninstaller run silently again."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ["BUILD_DIR"]
CPACK = os.environ["CPACK"]
CMAKE = os.environ["CMAKE"]
WINE_EXEC = os.environ["WINE_EXEC"]
WIN_PROBE = os.environ["WIN_PROBE"]
TRAY_PROBE = os.environ["TRAY_PROBE"]
TIMEOUT = 120
VERSION = os.environ["TOVRIN_VERSION"]
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\com.tovrin.bridge"


def run(*command):
    """Runs a command to its end. Its output goes through files, not pipes: a Wine
    service the command starts on demand (rpcss) inherits them and lives on, and a
    pipe would stay open until it ends."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=TIMEOUT).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(command, status, out.read(), err.read())


def probe(*args):
    done = run(WINE_EXEC, WIN_PROBE, *args)
    if done.returncode != 0:
        raise AssertionError(f"win_probe {' '.join(args)}: {done.stderr}")
    return done.stdout.strip()


def unix_path(windows_path):
    return run(WINE_EXEC, "winepath", "-u", windows_path).stdout.strip()


def reg_query(hive_and_key, value):
    """The value's data as reg.exe prints it, or None when the key or value is missing."""
    done = run(WINE_EXEC, "reg", "query", hive_and_key, "/v", value)
    if done.returncode != 0:
        return None
    match = re.search(rf"^\s*{re.escape(value)}\s+REG_\w+\s+(.*)$", done.stdout, re.M)
    return match.group(1).strip() if match else None


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tovrin-installer.")
        made = run(CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "NSIS", "-B", cls.work)
        assert made.returncode == 0, made.stdout + made.stderr
        (cls.installer,) = glob.glob(os.path.join(cls.work, "tovrin-bridge-*-setup.exe"))
        # What the install rules give is what the installer must put in place.
        staged = os.path.join(cls.work, "staged")
        installed = run(CMAKE, "--install", BUILD, "--prefix", staged)
        assert installed.returncode == 0, installed.stderr
        cls.files = sorted(os.path.relpath(os.path.join(folder, name), staged)
                           for folder, _, names in os.walk(staged) for name in names)
        with open(os.path.join(BUILD, "CPackConfig.cmake"), encoding="utf-8") as config:
            cls.program = re.search(r'set\(CPACK_TOVRIN_PROGRAM "([^"]+)"\)', config.read()).group(1)
        cls.install_dir = probe("folder", "local") + r"\Programs\Tovrin Bridge"
        cls.shortcut = probe("folder", "programs") + r"\Tovrin Bridge.lnk"
        cls.settings = probe("folder", "roaming") + r"\com.tovrin.bridge"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def install(self):
        done = run(WINE_EXEC, self.installer, "/S")
        self.assertEqual(done.returncode, 0, done.stderr)

    def uninstall(self):
        # The uninstaller hands over to a copy of itself and returns at once; the probe
        # waits for that copy as well.
        done = run(WINE_EXEC, WIN_PROBE, "run-and-wait", self.install_dir + r"\Uninstall.exe", "/S")
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_the_installer_asks_for_no_administrator_rights(self):
        with open(self.installer, "rb") as installer:
            data = installer.read()
        self.assertIn(b'level="asInvoker"', data)
        self.assertNotIn(b"requireAdministrator", data)

    def test_the_installer_is_named_with_the_projects_version(self):
        self.assertEqual(os.path.basename(self.installer), f"tovrin-bridge-{VERSION}-setup.exe")

    def test_the_licence_notices_and_changelog_lie_beside_the_program(self):
        self.install()
        try:
            def installed(name):
                with open(unix_path(self.install_dir + "\\" + name), encoding="utf-8") as text:
                    return text.read()
            self.assertTrue(installed("LICENSE.txt").startswith("MIT License\n"))
            notices = installed("THIRD-PARTY-NOTICES.txt")
            for component in ("nlohmann-json", "zlib", "WebView2Loader.dll", "GCC Runtime Library Exception",
                              "winpthreads"):
                self.assertIn(component, notices)
            self.assertIn(f"## [{VERSION}]", installed("CHANGELOG.txt"))
            self.assertTrue(os.path.isfile(unix_path(f"{self.install_dir}\\{self.program}")))
        finally:
            self.uninstall()

    def test_installs_for_the_member_and_uninstalls_all_but_settings_and_token(self):
        self.install()
        for name in self.files + ["Uninstall.exe"]:
            self.assertTrue(os.path.isfile(unix_path(self.install_dir + "\\" + name.replace("/", "\\"))), name)
        self.assertTrue(os.path.isfile(unix_path(self.shortcut)))
        self.assertEqual(probe("shortcut-target", self.shortcut).lower(),
                         f"{self.install_dir}\\{self.program}".lower())
        self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "DisplayName"), "Tovrin Bridge")
        self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "DisplayVersion"), VERSION)
        self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "UninstallString"),
                         f'"{self.install_dir}\\Uninstall.exe"')
        self.assertIsNone(reg_query("HKLM\\" + UNINSTALL_KEY, "DisplayName"))

        # What the bridge made while it ran: settings, the token, launch at login in
        # both hives (the machine's when it may write there) with Task Manager's mark.
        settings_file = os.path.join(unix_path(self.settings), "settings.json")
        os.makedirs(os.path.dirname(settings_file), exist_ok=True)
        with open(settings_file, "w", encoding="utf-8") as settings:
            settings.write('{"update_interval_minutes": 45}\n')
        probe("cred-write-blob", "74006f006b0065006e00")
        # The machine's value is unquoted, as earlier versions of the bridge wrote it.
        probe("reg-write", "HKCU", f'"{self.install_dir}\\{self.program}" --hidden')
        probe("reg-write", "HKLM", f'{self.install_dir}\\{self.program} --hidden')
        for hive in ("HKCU", "HKLM"):
            probe("approval-write", hive, "020000000000000000000000")

        self.uninstall()
        self.assertFalse(os.path.exists(unix_path(self.install_dir)))
        self.assertFalse(os.path.exists(unix_path(self.shortcut)))
        self.assertIsNone(reg_query("HKCU\\" + UNINSTALL_KEY, "DisplayName"))
        for hive in ("HKCU", "HKLM"):
            self.assertEqual(probe("reg-read", hive), "none", hive)
            self.assertEqual(probe("approval-read", hive), "none", hive)
        with open(settings_file, encoding="utf-8") as settings:
            self.assertEqual(settings.read(), '{"update_interval_minutes": 45}\n')
        self.assertIn('"blob":"74006f006b0065006e00"', probe("cred-read"))

    def test_a_running_bridge_is_neither_replaced_nor_half_removed(self):
        self.install()
        bridge = subprocess.Popen([WINE_EXEC, TRAY_PROBE], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(bridge.stdout.readline().strip(), "running")
            again = run(WINE_EXEC, self.installer, "/S")
            self.assertNotEqual(again.returncode, 0)
            refused = run(WINE_EXEC, WIN_PROBE, "run-and-wait", self.install_dir + r"\Uninstall.exe", "/S")
            self.assertNotEqual(refused.returncode, 0)
            for name in self.files + ["Uninstall.exe"]:
                self.assertTrue(os.path.isfile(unix_path(self.install_dir + "\\" + name.replace("/", "\\"))), name)
            self.assertTrue(os.path.isfile(unix_path(self.shortcut)))
            self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "DisplayName"), "Tovrin Bridge")
        finally:
            bridge.stdin.close()
            bridge.wait(timeout=TIMEOUT)
            bridge.stdout.close()
        self.uninstall()
        self.assertFalse(os.path.exists(unix_path(self.install_dir)))
        self.assertIsNone(reg_query("HKCU\\" + UNINSTALL_KEY, "DisplayName"))

    def test_the_login_start_of_another_copy_stays(self):
        other = r'"C:\Games\Bridge copy\tovrin-bridge.exe" --hidden'
        self.install()
        probe("reg-write", "HKCU", other)
        try:
            self.uninstall()
            self.assertFalse(os.path.exists(unix_path(self.install_dir)))
            self.assertEqual(probe("reg-read", "HKCU"), other)
        finally:
            probe("reg-delete", "HKCU")


if __name__ == "__main__":
    unittest.main()
