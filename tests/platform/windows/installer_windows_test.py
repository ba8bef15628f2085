"""The Windows installer as a member gets it: made by CPack from this build, run
silently under Wine (/S), over earlier installations, and its uninstaller run
silently again."""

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
SINGLE_START_PROBE = os.environ["SINGLE_START_PROBE"]
TIMEOUT = 120
VERSION = os.environ["TOVRIN_VERSION"]
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\com.tovrin.bridge"
FILES_KEY = "HKCU\\" + UNINSTALL_KEY + r"\InstalledFiles"


def run(*command):
    """Runs a command to its end. Its output goes through files, not pipes: a Wine
    service the command starts on demand (rpcss) inherits them and lives on, and a
    pipe would stay open until it ends."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        try:
            status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=TIMEOUT).returncode
        except subprocess.TimeoutExpired:
            err.seek(0)
            raise AssertionError(f"{' '.join(command)} did not end in {TIMEOUT} s; it said: {err.read()}") from None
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


def files_in(unix_folder):
    """The files below a folder, as sorted paths relative to it with Windows' separator."""
    return sorted(os.path.relpath(os.path.join(folder, name), unix_folder).replace("/", "\\")
                  for folder, _, names in os.walk(unix_folder) for name in names)


def write_file(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def recorded_files():
    """The files the installation recorded as its own, or None when it recorded none."""
    done = run(WINE_EXEC, "reg", "query", FILES_KEY)
    if done.returncode != 0:
        return None
    return sorted(match.group(1) for match in re.finditer(r"^\s+(\S.*?)\s+REG_SZ\b", done.stdout, re.M))


def record_file(name):
    added = run(WINE_EXEC, "reg", "add", FILES_KEY, "/v", name, "/d", "", "/f")
    assert added.returncode == 0, added.stdout + added.stderr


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
        cls.files = files_in(staged)
        with open(os.path.join(BUILD, "CPackConfig.cmake"), encoding="utf-8") as config:
            cls.program = re.search(r'set\(CPACK_TOVRIN_PROGRAM "([^"]+)"\)', config.read()).group(1)
        local = probe("folder", "local")
        cls.install_dir = local + r"\Programs\Tovrin Bridge"
        # Without spaces: /D= takes the rest of the command line, unquoted.
        cls.elsewhere = local + r"\Games\TovrinBridge"
        cls.local_data = local + r"\com.tovrin.bridge"
        cls.shortcut = probe("folder", "programs") + r"\Tovrin Bridge.lnk"
        cls.settings = probe("folder", "roaming") + r"\com.tovrin.bridge"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def install(self, folder=None):
        done = run(WINE_EXEC, self.installer, "/S", *([f"/D={folder}"] if folder else []))
        self.assertEqual(done.returncode, 0, done.stderr)

    def uninstall(self, folder=None):
        # The uninstaller hands over to a copy of itself and returns at once; the probe
        # waits for that copy as well.
        done = run(WINE_EXEC, WIN_PROBE, "run-and-wait", (folder or self.install_dir) + r"\Uninstall.exe", "/S")
        self.assertEqual(done.returncode, 0, done.stderr)

    def plant_what_the_bridge_made(self):
        """Settings, the token, the web view's data, a rotated sync log and the syncs'
        state, as a bridge that ran a while leaves them."""
        settings_file = os.path.join(unix_path(self.settings), "settings.json")
        write_file(settings_file, '{"update_interval_minutes": 45}\n')
        probe("cred-write-blob", "74006f006b0065006e00")
        local_data = unix_path(self.local_data)
        for name in ("WebView2/EBWebView/Default/Preferences", "sync.log", "sync.log.1", "state.json"):
            write_file(os.path.join(local_data, name), "kept while the bridge is installed\n")
        return settings_file

    def assert_settings_and_token_kept(self, settings_file):
        with open(settings_file, encoding="utf-8") as settings:
            self.assertEqual(settings.read(), '{"update_interval_minutes": 45}\n')
        self.assertIn('"blob":"74006f006b0065006e00"', probe("cred-read"))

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
            # The bridge starts its window's process from beside itself.
            self.assertIn("tovrin-bridge-page.exe", self.files)
            self.assertTrue(os.path.isfile(unix_path(self.install_dir + "\\tovrin-bridge-page.exe")))
        finally:
            self.uninstall()

    def test_installs_for_the_member_and_uninstalls_all_but_settings_and_token(self):
        self.install()
        self.assertEqual(files_in(unix_path(self.install_dir)), sorted(self.files + ["Uninstall.exe"]))
        self.assertEqual(recorded_files(), self.files)
        self.assertTrue(os.path.isfile(unix_path(self.shortcut)))
        self.assertEqual(probe("shortcut-target", self.shortcut).lower(),
                         f"{self.install_dir}\\{self.program}".lower())
        self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "DisplayName"), "Tovrin Bridge")
        self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "DisplayVersion"), VERSION)
        self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "UninstallString"),
                         f'"{self.install_dir}\\Uninstall.exe"')
        self.assertIsNone(reg_query("HKLM\\" + UNINSTALL_KEY, "DisplayName"))

        # What the bridge made while it ran: settings, the token, its web view's data
        # and log, launch at login in both hives (the machine's when it may write
        # there) with Task Manager's mark.
        settings_file = self.plant_what_the_bridge_made()
        # The machine's value is unquoted, as earlier versions of the bridge wrote it.
        probe("reg-write", "HKCU", f'"{self.install_dir}\\{self.program}" --hidden')
        probe("reg-write", "HKLM", f'{self.install_dir}\\{self.program} --hidden')
        for hive in ("HKCU", "HKLM"):
            probe("approval-write", hive, "020000000000000000000000")

        self.uninstall()
        self.assertFalse(os.path.exists(unix_path(self.install_dir)))
        self.assertFalse(os.path.exists(unix_path(self.shortcut)))
        self.assertIsNone(reg_query("HKCU\\" + UNINSTALL_KEY, "DisplayName"))
        self.assertIsNone(recorded_files())
        for hive in ("HKCU", "HKLM"):
            self.assertEqual(probe("reg-read", hive), "none", hive)
            self.assertEqual(probe("approval-read", hive), "none", hive)
        # The web view's data and the log go, and their folder with them.
        self.assertFalse(os.path.exists(unix_path(self.local_data)))
        self.assertTrue(os.path.isdir(unix_path(self.settings)))
        self.assert_settings_and_token_kept(settings_file)

    def test_the_bridges_local_folder_stays_while_it_holds_anything_else(self):
        self.install()
        self.plant_what_the_bridge_made()
        other = os.path.join(unix_path(self.local_data), "notes.txt")
        write_file(other, "the member's own\n")
        try:
            self.uninstall()
            self.assertEqual(files_in(unix_path(self.local_data)), ["notes.txt"])
        finally:
            shutil.rmtree(unix_path(self.local_data), ignore_errors=True)

    def test_an_install_over_an_earlier_version_leaves_exactly_this_versions_files(self):
        self.install()
        folder = unix_path(self.install_dir)
        # The earlier version's files that this one lacks, one in a folder of its own,
        # recorded as it recorded them; and a file of the member's, never recorded.
        stale = ["bridge-helper.dll", r"themes\dark.css"]
        for name in stale:
            write_file(os.path.join(folder, name.replace("\\", "/")), "an earlier version's\n")
            record_file(name)
        write_file(os.path.join(folder, "my-notes.txt"), "the member's own\n")
        expected = sorted(self.files + ["Uninstall.exe", "my-notes.txt"])
        try:
            self.install()
            self.assertEqual(files_in(folder), expected)
            self.assertFalse(os.path.exists(os.path.join(folder, "themes")))
            self.assertEqual(recorded_files(), self.files)

            # An earlier version that recorded nothing: what it installed is known.
            self.assertEqual(run(WINE_EXEC, "reg", "delete", FILES_KEY, "/f").returncode, 0)
            self.install()
            self.assertEqual(files_in(folder), expected)
            self.assertEqual(recorded_files(), self.files)

            self.uninstall()
            self.assertEqual(files_in(folder), ["my-notes.txt"])
            self.assertIsNone(reg_query("HKCU\\" + UNINSTALL_KEY, "DisplayName"))
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_an_earlier_installation_elsewhere_is_removed_first(self):
        for uninstaller_kept in (True, False):
            with self.subTest(uninstaller_kept=uninstaller_kept):
                elsewhere = unix_path(self.elsewhere)
                self.install(self.elsewhere)
                self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "InstallLocation"), self.elsewhere)
                settings_file = self.plant_what_the_bridge_made()
                local_data = files_in(unix_path(self.local_data))
                # Started at sign-in, switched off in Task Manager.
                probe("reg-write", "HKCU", f'"{self.elsewhere}\\{self.program}" --hidden')
                probe("approval-write", "HKCU", "030000000000000000000000")
                if not uninstaller_kept:
                    os.remove(os.path.join(elsewhere, "Uninstall.exe"))
                try:
                    self.install()
                    self.assertEqual(files_in(unix_path(self.install_dir)), sorted(self.files + ["Uninstall.exe"]))
                    self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "InstallLocation"), self.install_dir)
                    self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "UninstallString"),
                                     f'"{self.install_dir}\\Uninstall.exe"')
                    self.assertEqual(probe("shortcut-target", self.shortcut).lower(),
                                     f"{self.install_dir}\\{self.program}".lower())
                    if uninstaller_kept:
                        self.assertFalse(os.path.exists(elsewhere))
                    else:
                        # Nothing tells what it installed there: its files stay, its entry went.
                        self.assertEqual(files_in(elsewhere), self.files)
                    # A move is no uninstall: the bridge's data all stays, and its start at
                    # sign-in starts the new copy.
                    self.assertEqual(files_in(unix_path(self.local_data)), local_data)
                    self.assert_settings_and_token_kept(settings_file)
                    self.assertEqual(probe("reg-read", "HKCU"), f'"{self.install_dir}\\{self.program}" --hidden')
                    self.assertEqual(probe("approval-read", "HKCU"), "030000000000000000000000")
                    self.uninstall()
                    self.assertFalse(os.path.exists(unix_path(self.install_dir)))
                    self.assertFalse(os.path.exists(unix_path(self.local_data)))
                    self.assertEqual(probe("reg-read", "HKCU"), "none")
                    self.assertEqual(probe("approval-read", "HKCU"), "none")
                finally:
                    shutil.rmtree(elsewhere, ignore_errors=True)
                    probe("reg-delete", "HKCU")
                    probe("approval-delete", "HKCU")

    def test_an_earlier_installation_elsewhere_that_cannot_be_removed_stops_the_setup(self):
        elsewhere = unix_path(self.elsewhere)
        self.install(self.elsewhere)
        # An uninstaller that fails: win_probe knows no command "/S" and ends with status 2.
        shutil.copyfile(WIN_PROBE, os.path.join(elsewhere, "Uninstall.exe"))
        probe("reg-write", "HKCU", f'"{self.elsewhere}\\{self.program}" --hidden')
        try:
            refused = run(WINE_EXEC, self.installer, "/S")
            self.assertEqual(refused.returncode, 4)
            self.assertFalse(os.path.exists(unix_path(self.install_dir)))
            self.assertEqual(files_in(elsewhere), sorted(self.files + ["Uninstall.exe"]))
            self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "InstallLocation"), self.elsewhere)
            self.assertEqual(probe("reg-read", "HKCU"), f'"{self.elsewhere}\\{self.program}" --hidden')
        finally:
            shutil.rmtree(elsewhere, ignore_errors=True)
            run(WINE_EXEC, "reg", "delete", "HKCU\\" + UNINSTALL_KEY, "/f")
            probe("reg-delete", "HKCU")
            if os.path.exists(unix_path(self.shortcut)):
                os.remove(unix_path(self.shortcut))

    def test_a_running_bridge_is_neither_replaced_nor_half_removed(self):
        self.install()
        # An earlier version's file that this one lacks: a refused install leaves it.
        stale = os.path.join(unix_path(self.install_dir), "bridge-helper.dll")
        write_file(stale, "an earlier version's\n")
        record_file("bridge-helper.dll")
        # Holds the bridge's single-start mutex, as a running bridge does.
        bridge = subprocess.Popen([WINE_EXEC, SINGLE_START_PROBE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        try:
            self.assertEqual(bridge.stdout.readline().strip(), "running")
            again = run(WINE_EXEC, self.installer, "/S")
            self.assertNotEqual(again.returncode, 0)
            refused = run(WINE_EXEC, WIN_PROBE, "run-and-wait", self.install_dir + r"\Uninstall.exe", "/S")
            self.assertNotEqual(refused.returncode, 0)
            self.assertEqual(files_in(unix_path(self.install_dir)),
                             sorted(self.files + ["Uninstall.exe", "bridge-helper.dll"]))
            self.assertEqual(recorded_files(), sorted(self.files + ["bridge-helper.dll"]))
            self.assertTrue(os.path.isfile(unix_path(self.shortcut)))
            self.assertEqual(reg_query("HKCU\\" + UNINSTALL_KEY, "DisplayName"), "Tovrin Bridge")
        finally:
            bridge.stdin.close()
            bridge.wait(timeout=TIMEOUT)
            bridge.stdout.close()
        # Once the bridge has quit, the same install goes through.
        self.install()
        self.assertFalse(os.path.exists(stale))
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
