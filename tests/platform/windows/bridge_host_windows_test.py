#!/usr/bin/env python3
"""bridge-host.exe under Wine, end to end: the settings file in the Wine user's
RoamingAppData, the system's texts for missing files, the add-on data file that
Debian's lua5.1 loads, the token in the credential store and the Run value.

Runs inside scripts/with-wine (CTest sets it up). Environment: BRIDGE_HOST and
WIN_PROBE name the Windows programs, WINE_EXEC the script that runs them, LUA_DUMP
the script that loads an add-on data file as the game does.
"""

import json
import os
import re
import resource
import signal
import shutil
import subprocess
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DEMO_DOCUMENT = os.path.join(REPO, "tools", "guild-site", "demo-data", "webdata.json")


def windows_path(unix_path):
    """The path as Windows programs under Wine see it: the host's root is drive Z:."""
    return "Z:" + os.path.realpath(unix_path).replace("/", "\\")


def run_windows(program, *args):
    done = subprocess.run([os.environ["WINE_EXEC"], program, *args], capture_output=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"{program} {args} failed: {done.stderr.decode('utf-8', 'replace')}")
    return done.stdout.decode("utf-8").strip()


def probe(*args):
    return run_windows(os.environ["WIN_PROBE"], *args)


def system_text(code):
    """What FormatMessageW says for the code, in the bridge's framing."""
    return f"{probe('error', str(code))} (os error {code})"


def unix_path(windows):
    return subprocess.run(["winepath", "-u", windows], capture_output=True, text=True, check=True).stdout.strip()


class Host:
    """One bridge-host.exe under Wine; requests go one line at a time."""

    def __init__(self, *args, max_file_size=None):
        def limit_file_size():
            # Writes past the limit fail as on a full disk instead of ending the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (max_file_size, max_file_size))

        self.process = subprocess.Popen(
            [os.environ["WINE_EXEC"], os.environ["BRIDGE_HOST"], *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=limit_file_size if max_file_size else None)
        self.next_id = 1

    def call(self, cmd, args=None):
        request = {"id": self.next_id, "cmd": cmd}
        if args is not None:
            request["args"] = args
        self.next_id += 1
        self.process.stdin.write(json.dumps(request).encode("utf-8") + b"\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise AssertionError("bridge-host.exe ended: " + self.process.stderr.read().decode("utf-8", "replace"))
        if not line.endswith(b"\n") or line.endswith(b"\r\n"):
            raise AssertionError(f"a reply line must end in a bare line feed: {line!r}")
        reply = json.loads(line.decode("utf-8"))
        assert reply["id"] == request["id"], reply
        return reply

    def value(self, cmd, args=None):
        reply = self.call(cmd, args)
        if not reply["ok"]:
            raise AssertionError(f"{cmd} failed: {reply['error']}")
        return reply["value"]

    def error(self, cmd, args=None):
        reply = self.call(cmd, args)
        if reply["ok"]:
            raise AssertionError(f"{cmd} did not fail: {reply}")
        return reply["error"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)
        self.process.stdout.close()
        self.process.stderr.close()


class BridgeHostWindowsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ("BRIDGE_HOST", "WIN_PROBE", "WINE_EXEC", "LUA_DUMP"):
            if not os.environ.get(name):
                raise unittest.SkipTest(f"{name} is not set; run through ctest --preset windows")
        cls.appdata = probe("appdata")
        cls.settings_folder = os.path.join(unix_path(cls.appdata), "com.tovrin.bridge")

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="bridge-host-windows.")
        self.addCleanup(shutil.rmtree, self.root, True)
        # One Wine user for every test: start each from no settings, no token and no
        # registration.
        shutil.rmtree(self.settings_folder, ignore_errors=True)
        self.reset_user_services()
        self.addCleanup(self.reset_user_services)
        self.host = self.start()

    def reset_user_services(self):
        for hive in ("HKLM", "HKCU"):
            probe("reg-delete", hive)
            probe("approval-delete", hive)
        if probe("cred-read") != "none":
            host = Host()
            try:
                host.value("clear_token")
            finally:
                host.close()

    def start(self, *args, **options):
        host = Host(*args, **options)
        self.addCleanup(host.close)
        return host

    def game_folder(self, name="Game \u00c6rth \u6771"):
        game = os.path.join(self.root, name)
        os.makedirs(os.path.join(game, "WTF", "Account", "NAME", "SavedVariables"))
        os.makedirs(os.path.join(game, "Interface", "AddOns", "Quellmoor"))
        return game

    def saved_variables_setting(self, game):
        return windows_path(game) + "\\WTF\\Account\\NAME\\SavedVariables\\Quellmoor.lua"

    def test_settings_json_is_in_roaming_appdata_in_its_exact_layout(self):
        self.assertTrue(self.appdata.endswith("\\AppData\\Roaming"), self.appdata)
        self.host.value("get_status")  # start-up is over once a command is answered
        self.assertTrue(os.path.isdir(self.settings_folder), "start-up makes the folder")
        self.assertEqual(os.listdir(self.settings_folder), [], "but writes no file")
        setting = "C:\\Games\\Spiel \u00fc \"quoted\"\\WTF\\Account\\NAME\\SavedVariables\\Quellmoor.lua"
        self.assertIsNone(self.host.value("save_sync_config", {"apiBaseUrl": "guild.example.com",
                                                               "savedVariablesPath": setting}))
        with open(os.path.join(self.settings_folder, "settings.json"), "rb") as f:
            written = f.read()
        expected = (
            "{\n"
            "  \"update_interval_minutes\": 30,\n"
            "  \"api_base_url\": \"http://guild.example.com\",\n"
            "  \"saved_variables_path\": \"C:\\\\Games\\\\Spiel \u00fc \\\"quoted\\\"\\\\WTF\\\\Account\\\\NAME"
            "\\\\SavedVariables\\\\Quellmoor.lua\",\n"
            "  \"verified_member\": \"\",\n"
            "  \"verified_guild\": \"\",\n"
            "  \"verified_at_unix_seconds\": null,\n"
            "  \"verified_website\": null\n"
            "}").encode("utf-8")
        self.assertEqual(written, expected)
        self.assertEqual(os.listdir(self.settings_folder), ["settings.json"], "no temporary file is left")

        self.host.close()
        again = self.start()
        self.assertEqual(again.value("get_sync_config")["savedVariablesPath"], setting)

    def test_read_saved_variables_gives_the_text_time_and_the_systems_texts(self):
        game = self.game_folder()
        setting = self.saved_variables_setting(game)
        self.host.value("save_sync_config", {"apiBaseUrl": "", "savedVariablesPath": setting})
        missing = self.host.error("read_saved_variables")
        self.assertEqual(missing, f"Cannot read {setting}: {system_text(2)}")
        self.assertTrue(missing.endswith(" (os error 2)"))

        text = "\ufeffQuellmoorDB = {\r\n  [\"name\"] = \"Ann\u00e9\",\r\n}\r\n"
        local = os.path.join(game, "WTF", "Account", "NAME", "SavedVariables", "Quellmoor.lua")
        with open(local, "wb") as f:
            f.write(text.encode("utf-8"))
        os.utime(local, (1_600_000_000, 1_650_000_000.75))
        read = self.host.value("read_saved_variables")
        self.assertEqual(read, {"path": setting, "text": text, "modifiedUnixSeconds": 1_650_000_000})

        no_folder = windows_path(self.root) + "\\no\\such\\folder\\Quellmoor.lua"
        self.host.value("save_sync_config", {"apiBaseUrl": "", "savedVariablesPath": no_folder})
        missing_folder = self.host.error("read_saved_variables")
        self.assertEqual(missing_folder, f"Cannot read {no_folder}: {system_text(3)}")
        self.assertTrue(missing_folder.endswith(" (os error 3)"))

    def test_write_web_sync_data_writes_a_file_lua51_loads(self):
        game = self.game_folder()
        self.host.value("save_sync_config", {"apiBaseUrl": "", "savedVariablesPath": self.saved_variables_setting(game)})
        with open(DEMO_DOCUMENT, encoding="utf-8") as f:
            document = json.load(f)
        written = self.host.value("write_web_sync_data", {"webData": document})
        expected_path = windows_path(game) + "\\Interface\\AddOns\\Quellmoor\\WebSyncBridgeData.lua"
        self.assertEqual(written["path"], expected_path)
        self.assertEqual(written["records"], len(document["memberTenure"]))
        self.assertEqual(written["calendarEvents"], len(document["calendar"]))

        local = os.path.join(game, "Interface", "AddOns", "Quellmoor", "WebSyncBridgeData.lua")
        with open(local, "rb") as f:
            content = f.read()
        self.assertNotIn(b"\r", content, "line feeds only, also on Windows")
        loaded = subprocess.run(["lua5.1", os.environ["LUA_DUMP"], local], capture_output=True, text=True)
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        self.assertIn("Aldric", loaded.stdout)
        self.assertEqual(os.listdir(os.path.dirname(local)), ["WebSyncBridgeData.lua"])

    def test_a_read_only_file_is_left_whole_with_the_systems_text(self):
        game = self.game_folder()
        self.host.value("save_sync_config", {"apiBaseUrl": "", "savedVariablesPath": self.saved_variables_setting(game)})
        local = os.path.join(game, "Interface", "AddOns", "Quellmoor", "WebSyncBridgeData.lua")
        with open(local, "wb") as f:
            f.write(b"-- the previous file\n")
        os.chmod(local, 0o444)  # what Wine shows as FILE_ATTRIBUTE_READONLY
        error = self.host.error("write_web_sync_data", {"webData": {"websiteUrl": "https://guild.example.com"}})
        expected_path = windows_path(game) + "\\Interface\\AddOns\\Quellmoor\\WebSyncBridgeData.lua"
        self.assertEqual(error, f"Could not write {expected_path}: {system_text(5)}")
        with open(local, "rb") as f:
            self.assertEqual(f.read(), b"-- the previous file\n")
        self.assertEqual(os.listdir(os.path.dirname(local)), ["WebSyncBridgeData.lua"])

    def test_a_linked_add_on_file_is_written_through_its_link(self):
        game = self.game_folder()
        self.host.value("save_sync_config", {"apiBaseUrl": "", "savedVariablesPath": self.saved_variables_setting(game)})
        real = os.path.join(self.root, "kept elsewhere.lua")
        with open(real, "wb") as f:
            f.write(b"-- the previous file\n")
        link = os.path.join(game, "Interface", "AddOns", "Quellmoor", "WebSyncBridgeData.lua")
        os.symlink(real, link)  # Wine shows a host link as the file it points at
        self.host.value("write_web_sync_data", {"webData": {"websiteUrl": "https://guild.example.com"}})
        self.assertTrue(os.path.islink(link), "the link stays a link")
        with open(real, "rb") as f:
            self.assertIn(b"https://guild.example.com", f.read())
        self.assertEqual(sorted(os.listdir(self.root)), sorted(["Game \u00c6rth \u6771", "kept elsewhere.lua"]))

    def test_a_full_disk_leaves_the_old_file_whole(self):
        game = self.game_folder()
        self.host.value("save_sync_config", {"apiBaseUrl": "", "savedVariablesPath": self.saved_variables_setting(game)})
        local = os.path.join(game, "Interface", "AddOns", "Quellmoor", "WebSyncBridgeData.lua")
        with open(local, "wb") as f:
            f.write(b"-- the previous file\n")
        with open(DEMO_DOCUMENT, encoding="utf-8") as f:
            document = json.load(f)

        # The host's process may write no file beyond 1,000 bytes: as far as it can
        # tell, the disk is full.
        host = self.start(max_file_size=1000)
        error = host.error("write_web_sync_data", {"webData": document})
        expected_path = windows_path(game) + "\\Interface\\AddOns\\Quellmoor\\WebSyncBridgeData.lua"
        found = re.fullmatch(re.escape(f"Could not write {expected_path}: ") + r"(.*) \(os error (\d+)\)", error)
        self.assertIsNotNone(found, error)
        self.assertEqual(error, f"Could not write {expected_path}: {system_text(int(found.group(2)))}")
        with open(local, "rb") as f:
            self.assertEqual(f.read(), b"-- the previous file\n")
        self.assertEqual(os.listdir(os.path.dirname(local)), ["WebSyncBridgeData.lua"], "the temporary file is gone")

    def test_the_token_is_a_generic_credential_other_programs_read(self):
        token = "tvb_\u00e6rth_\u6771_\U0001F511"
        self.assertIsNone(self.host.value("save_token", {"token": "  " + token + "\n"}))
        stored = json.loads(probe("cred-read"))
        self.assertEqual(stored, {"type": 1, "persist": 3, "userName": "api-token",
                                  "blob": token.encode("utf-16-le").hex()})
        self.assertEqual(self.host.value("get_token"), token)
        settings = os.path.join(self.settings_folder, "settings.json")
        with open(settings, encoding="utf-8") as f:
            self.assertNotIn(token, f.read())

        probe("cred-write-blob", "610062")  # odd size, written by another program
        for cmd in ("get_token", "has_token"):
            self.assertEqual(self.host.error(cmd), "Data is not UTF-8 encoded", cmd)

        self.assertIsNone(self.host.value("clear_token"))
        self.assertEqual(probe("cred-read"), "none")
        self.assertIs(self.host.value("has_token"), False)
        self.assertIsNone(self.host.value("clear_token"), "clearing twice is not an error")

    def test_memory_services_leave_the_credential_store_alone(self):
        host = self.start("--memory-services")
        host.value("save_token", {"token": "kept-in-memory"})
        self.assertEqual(host.value("get_token"), "kept-in-memory")
        self.assertIs(host.value("set_autostart", {"enabled": True}), True)
        self.assertEqual(probe("cred-read"), "none")
        self.assertEqual((probe("reg-read", "HKLM"), probe("reg-read", "HKCU")), ("none", "none"))

    def test_set_autostart_writes_the_quoted_run_value_for_this_user_and_honours_the_approval_list(self):
        self.assertIs(self.host.value("get_autostart"), False)
        self.assertIs(self.host.value("set_autostart", {"enabled": True}), True)
        self.assertIs(self.host.value("get_status")["autostartEnabled"], True)
        # Wine's user may write the machine's hive; the bridge still leaves it alone.
        self.assertEqual(probe("reg-read", "HKLM"), "none")
        executable = windows_path(os.environ["BRIDGE_HOST"])
        self.assertEqual(probe("reg-read", "HKCU").lower(), f"\"{executable}\" --hidden".lower())

        # Switched off in the system's list of start-up programs.
        probe("approval-write", "HKCU", "030000001122334455667788")
        self.assertIs(self.host.value("get_autostart"), False)
        self.assertNotEqual(probe("reg-read", "HKCU"), "none", "the Run value stays")
        self.assertIs(self.host.value("set_autostart", {"enabled": True}), True)
        self.assertEqual(probe("approval-read", "HKCU"), "020000000000000000000000")

        self.assertIs(self.host.value("set_autostart", {"enabled": False}), False)
        self.assertEqual((probe("reg-read", "HKLM"), probe("reg-read", "HKCU")), ("none", "none"))

    def test_set_autostart_rewrites_the_value_of_another_copy(self):
        other = '"C:\\Games\\Tovrin\\tovrin-bridge.exe" --hidden'
        probe("reg-write", "HKCU", other)
        self.assertIs(self.host.value("get_autostart"), True, "another copy's start counts")
        self.assertIs(self.host.value("set_autostart", {"enabled": True}), True)
        executable = windows_path(os.environ["BRIDGE_HOST"])
        self.assertEqual(probe("reg-read", "HKCU").lower(), f"\"{executable}\" --hidden".lower())
        self.assertEqual(probe("reg-read", "HKLM"), "none")

    def test_a_settings_file_that_cannot_be_read_stops_start_up_naming_it(self):
        self.host.close()
        os.makedirs(os.path.join(self.settings_folder, "settings.json"))
        done = subprocess.run([os.environ["WINE_EXEC"], os.environ["BRIDGE_HOST"]], input=b"",
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 1)
        settings = self.appdata + "\\com.tovrin.bridge\\settings.json"
        self.assertEqual(done.stderr.decode("utf-8").strip(),
                         f"Cannot load the settings file {settings}: {system_text(5)}")


if __name__ == "__main__":
    unittest.main()
