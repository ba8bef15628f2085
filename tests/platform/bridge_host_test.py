#!/usr/bin/env python3
"""The token and launch-at-login commands through bridge-host, end to end, with
the session's real keyring and autostart folder (run under scripts/with-session).

BRIDGE_HOST names the bridge-host executable.
"""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

SERVICE_ATTRIBUTES = ["service", "com.tovrin.bridge", "user", "api-token"]
LIMIT_TEXT = "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"


def utf16_units(text):
    return len(text.encode("utf-16-le")) // 2


def keyring_lookup():
    """The stored token as another program sees it, or None."""
    found = subprocess.run(["secret-tool", "lookup", *SERVICE_ATTRIBUTES], capture_output=True)
    return found.stdout.decode("utf-8") if found.returncode == 0 else None


class Host:
    """One bridge-host process; requests go one line at a time."""

    def __init__(self, config_home):
        env = dict(os.environ, XDG_CONFIG_HOME=config_home)
        self.process = subprocess.Popen(
            [os.environ["BRIDGE_HOST"]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=env, text=True, encoding="utf-8")
        self.next_id = 1

    def send_line(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline()
        if not reply:
            raise AssertionError("bridge-host ended: " + self.process.stderr.read())
        return json.loads(reply)

    def call(self, cmd, args=None):
        request = {"id": self.next_id, "cmd": cmd}
        if args is not None:
            request["args"] = args
        self.next_id += 1
        reply = self.send_line(json.dumps(request))
        assert reply["id"] == request["id"], reply
        return reply

    def value(self, cmd, args=None):
        reply = self.call(cmd, args)
        if not reply["ok"]:
            raise AssertionError(f"{cmd} failed: {reply['error']}")
        return reply["value"]

    def close(self):
        if self.process.stdin.closed:
            return
        self.process.stdin.close()
        status = self.process.wait(timeout=60)
        errors = self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()
        # A sanitizer's report at exit (a leak, say) shows only in the exit status.
        if status != 0:
            raise AssertionError(f"bridge-host exited with status {status}: {errors}")


class BridgeHostTest(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("BRIDGE_HOST"):
            self.skipTest("BRIDGE_HOST does not name a bridge-host executable")
        self.root = tempfile.mkdtemp(prefix="bridge-host-test.")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.config_home = os.path.join(self.root, "config")
        self.host = self.start()
        # The keyring is the session's; every test begins without a token.
        self.host.value("clear_token")

    def start(self):
        host = Host(self.config_home)
        self.addCleanup(host.close)
        return host

    def settings_text(self):
        path = os.path.join(self.config_home, "com.tovrin.bridge", "settings.json")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read()

    def assert_nowhere_on_disk(self, secret):
        """The token may be in the keyring's own file and nowhere else."""
        keyrings = os.path.join(os.environ["XDG_DATA_HOME"], "keyrings")
        needle = secret.encode("utf-8")
        for top in {self.root, os.environ["HOME"], os.environ["XDG_CONFIG_HOME"],
                    os.environ["XDG_CACHE_HOME"], os.environ["XDG_DATA_HOME"]}:
            for folder, _, files in os.walk(top):
                if os.path.commonpath([folder, keyrings]) == keyrings:
                    continue
                for name in files:
                    path = os.path.join(folder, name)
                    with open(path, "rb") as f:
                        self.assertNotIn(needle, f.read(), f"the token was written to {path}")

    def test_a_request_nested_past_the_cap_gets_one_error_and_the_host_goes_on(self):
        deep = "[" * 100000 + "]" * 100000
        # Answered under the number the line starts with, when it starts with one.
        for line, number in (('{"id":' + deep + ',"cmd":"get_status"}', None),
                             ('{"id":1,"cmd":"get_status","args":' + deep + '}', 1)):
            reply = self.host.send_line(line)
            self.assertEqual(reply, {"id": number, "ok": False,
                                     "error": "Malformed command message: it nests deeper than 128 levels."})
        self.assertEqual(self.host.value("get_sync_config")["savedVariablesPath"], "")

    def test_save_token_trims_and_keeps_it_in_the_keyring_only(self):
        token = "tvb_secret_5f1c2a"
        reply = self.host.send_line(json.dumps({"id": 1, "cmd": "save_token", "args": {"token": "  " + token + " \n"}}))
        self.assertEqual(reply, {"id": 1, "ok": True, "value": None})
        self.assertEqual(self.host.value("get_token"), token)
        self.assertIs(self.host.value("has_token"), True)
        self.assertEqual(keyring_lookup(), token)
        self.assertNotIn(token, self.settings_text() or "")
        self.assert_nowhere_on_disk(token)

    def test_clear_token_removes_it_from_the_keyring(self):
        self.host.value("save_token", {"token": "to-be-cleared"})
        self.assertIsNone(self.host.value("clear_token"))
        self.assertIsNone(self.host.value("get_token"))
        self.assertIs(self.host.value("has_token"), False)
        self.assertIsNone(keyring_lookup())
        self.assertIsNone(self.host.value("clear_token"), "clearing twice is not an error")

    def test_an_item_another_program_stored_as_bytes_that_are_not_utf8_is_reported(self):
        stored = subprocess.run(["secret-tool", "store", "--label=not text", *SERVICE_ATTRIBUTES],
                                input=b"\xff\xfe\x00A", capture_output=True)
        self.assertEqual(stored.returncode, 0, stored.stderr)
        for cmd in ("get_token", "has_token"):
            reply = self.host.call(cmd)
            self.assertEqual((reply["ok"], reply.get("error")), (False, "Data is not UTF-8 encoded"), cmd)

    def test_length_limit_counts_utf16_units_and_a_refusal_changes_nothing(self):
        # Characters outside the Basic Multilingual Plane count twice.
        at_limit = "a" * 1278 + "\U0001F511"
        over_limit = "b" * 1279 + "\U0001F511"
        self.assertEqual((utf16_units(at_limit), utf16_units(over_limit)), (1280, 1281))

        self.assertIsNone(self.host.value("save_token", {"token": at_limit}))
        self.assertEqual(self.host.value("get_token"), at_limit)
        settings_before = self.settings_text()

        reply = self.host.call("save_token", {"token": over_limit})
        self.assertEqual((reply["ok"], reply.get("error")), (False, LIMIT_TEXT))
        self.assertEqual(self.host.value("get_token"), at_limit)
        self.assertEqual(keyring_lookup(), at_limit)
        self.assertEqual(self.settings_text(), settings_before)

    def test_a_stored_token_is_read_by_the_next_run(self):
        self.host.value("save_token", {"token": "survives-restarts"})
        self.host.close()
        again = self.start()
        self.assertEqual(again.value("get_token"), "survives-restarts")
        self.assertIs(again.value("has_token"), True)

    def test_set_autostart_writes_a_valid_entry_the_status_reports(self):
        entry = os.path.join(self.config_home, "autostart", "com.tovrin.bridge.desktop")
        self.assertIs(self.host.value("get_autostart"), False)

        self.assertIs(self.host.value("set_autostart", {"enabled": True}), True)
        self.assertIs(self.host.value("get_status")["autostartEnabled"], True)
        self.assertTrue(os.path.exists(entry))
        with open(entry, encoding="utf-8") as f:
            content = f.read()
        executable = os.path.realpath(os.environ["BRIDGE_HOST"])
        self.assertIn('\nExec="' + executable + '" --hidden\n', content)
        validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)

        self.assertIs(self.host.value("set_autostart", {"enabled": False}), False)
        self.assertIs(self.host.value("get_status")["autostartEnabled"], False)
        self.assertFalse(os.path.exists(entry))


if __name__ == "__main__":
    unittest.main()
