#!/usr/bin/env python3
"""Tovrin Bridge end to end: the real application in a throw-away desktop session
(scripts/with-session --display), driven through its accessibility tree as a member
would use it, against the project's guild website on a loopback port, with a real
keyring and a game folder made for the test.

TOVRIN_BRIDGE names the application. Run with Debian's python3 (python3-gi,
python3-pyatspi).
"""

import json
import os
import random
import shutil
import signal
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))

from desktop import (Bridge, Notifications, Watcher, descendants, page_host_ids, pump, sync_log_lines,  # noqa: E402
                     visible_window, wait_until, web_process_ids, windows_of)
from fixtures import (Game, GuildSite, expected_web_data, files_containing, lua_web_data,  # noqa: E402
                      stored_token, wait_for_file)
from page import AccessibilityBus, Page, wait_for  # noqa: E402

from gi.repository import Atspi, Gio, GLib  # noqa: E402

APP = os.environ.get("TOVRIN_BRIDGE", "")

# A token that appears nowhere but where the test puts it, so that a copy of it in
# any file is found by a plain search.
TOKEN = "e2e-q7Rk2mVx9LwT4fZc"
MEMBER = "Ældric"
GUILD = "Quellmoor Vanguard"

UPLOADED = ("Uploaded 3 characters, 8 skills, 142 recipes, 17 equipped items, 64 bag items, "
            "4 tenure records.")
REJECTED_UPLOAD = "Token rejected by the website (revoked or expired)."
NO_TOKEN_LINE = "No token saved. Ask a GM or Officer for one."
UNVERIFIED_LINE = "Token saved but not verified yet — click Verify & save to check it with the website."
# On Linux the page and the tray speak of signing in, not of Windows.
STARTS = "Starts automatically when you sign in."
DOES_NOT_START = "Does not start automatically when you sign in."
AUTOSTART_BOX = "Start Tovrin Bridge when you sign in (runs in the tray)"


def test_webdata():
    """The demo document with the awkward cases a real guild has: a name with quotes
    and a backslash, an empty name, an event title over two lines, a missing flag."""
    with open(os.path.join(HERE, "..", "..", "tools", "guild-site", "demo-data", "webdata.json"),
              encoding="utf-8") as f:
        document = json.load(f)
    document["memberTenure"]["Zoë"] = {"name": "Zoë \"Ironhide\" \\o/", "joinedAt": 1730419200,
                                      "updatedAt": -1}
    document["memberTenure"]["Änne"] = {"name": ""}
    document["calendar"].append({"id": "evt-1004", "title": "Guild meeting\n(voice)", "category": "custom",
                                 "dateKey": "2026-01-14", "notes": "Bring \"ideas\"\tand snacks",
                                 "signups": {"accepted": 2}})
    return document


def setUpModule():
    global ACCESSIBILITY, LOGS
    LOGS = tempfile.mkdtemp(prefix="tovrin-e2e-logs-")
    ACCESSIBILITY = AccessibilityBus(LOGS)


def tearDownModule():
    ACCESSIBILITY.close()
    shutil.rmtree(LOGS, ignore_errors=True)


class BridgeSession(unittest.TestCase):
    """One member's computer: a game folder, the guild's website, the tray, and the
    bridge started with accessibility on."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tovrin-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.config_home = os.path.join(self.folder, "config")
        os.makedirs(self.config_home)
        self.game = Game(os.path.join(self.folder, "Game"))
        self.webdata = test_webdata()
        self.site = GuildSite(self.folder, tokens=[{"token": TOKEN, "memberName": MEMBER, "guildName": GUILD}],
                              webdata=self.webdata)
        self.addCleanup(self.site.close)
        self.watcher = Watcher()
        self.addCleanup(self.watcher.close)
        self.bridges = 0

    def start(self, *args):
        # The session turns the toolkit's accessibility bridge off for other tests;
        # a person with a screen reader has it on, and so do these tests.
        bridge = Bridge(APP, args, config_home=self.config_home, env={"NO_AT_BRIDGE": None})
        self.addCleanup(bridge.close)
        self.bridges += 1
        self.tray = self.watcher.wait_for_item(count=self.bridges)
        return bridge, Page(bridge.pid)

    # ---- steps a member takes ---------------------------------------------------------
    def connect(self, page, address=None):
        page.type_into("Website URL or IP address", address or self.site.base)
        page.type_into("SavedVariables file", self.game.saved_variables)
        page.press("Save connection")
        page.wait_line("sync-status", "Ready to upload SavedVariables.")

    def verify(self, page, token=TOKEN):
        page.type_into("Sync token", token)
        page.press("Verify & save")
        return page.wait_line("token-status", lambda text: text.startswith("Token verified for "))

    def sync_every_minute(self, page):
        """Sets the interval to one minute; the next sync is due a minute from now."""
        self.sync_every(page, 1)

    def sync_every(self, page, minutes):
        """Sets the interval; the next sync is due that long from now."""
        next_update = page.line("next-update")
        page.type_into("Sync every (minutes)", str(minutes))
        page.press("Apply")
        page.wait_line("next-update", lambda text: text != next_update)

    def settings(self):
        with open(os.path.join(self.config_home, "com.tovrin.bridge", "settings.json"), encoding="utf-8") as f:
            return json.load(f)

    def uploads(self):
        return self.site.requests("POST", "/sync/savedvariables")

    def assert_no_error(self, page):
        self.assertIsNone(page.line("error"), "the error line is hidden")


class FirstRun(BridgeSession):
    def test_a_new_member_connects_verifies_and_syncs(self):
        bridge, page = self.start()

        # The page as it stands before anything is set: its fixed texts, then the
        # status of a bridge with no settings.
        self.assertEqual(page.names(Atspi.Role.HEADING),
                         ["Tovrin Bridge", "Website connection", "Member sync token", "Update schedule",
                          "Startup"])
        self.assertEqual(page.names(Atspi.Role.PUSH_BUTTON),
                         ["Find", "Browse\u2026", "Save connection", "Sync now", "Verify & save", "Forget token",
                          "Apply", "Minimize to tray", "Copy diagnostics"])
        self.assertEqual([page.field(label).get_role() for label in
                          ["Website URL or IP address", "SavedVariables file", "Sync token",
                           "Sync every (minutes)"]],
                         [Atspi.Role.ENTRY, Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT, Atspi.Role.ENTRY])
        self.assertFalse(page.checked(page.checkbox(AUTOSTART_BOX)))
        status_lines = {
            "token-status": NO_TOKEN_LINE,
            "sync-status": "Set the SavedVariables file path to enable uploads.",
            "autostart-status": DOES_NOT_START,
            "last-update": "Not yet synced",
        }
        for element_id, text in status_lines.items():
            with self.subTest(line=element_id):
                page.wait_line(element_id, text)
        next_update = page.wait_line("next-update", lambda text: text not in (None, "", "Loading…"))
        self.assertEqual(page.value("Website URL or IP address"), "http://localhost:3001")
        self.assertEqual(page.value("SavedVariables file"), "")
        self.assertEqual(page.value("Sync every (minutes)"), "30")
        self.assertIsNone(page.line("relay-status"), "the relay line is hidden")
        self.assert_no_error(page)

        # Connection: the address without a scheme, as members type it.
        address = self.site.base.removeprefix("http://")
        self.connect(page, address)
        settings = self.settings()
        self.assertEqual((settings["api_base_url"], settings["saved_variables_path"]),
                         (self.site.base, self.game.saved_variables))

        # The token: checked with the website, then kept in the keyring only.
        token_line = self.verify(page)
        self.assertRegex(token_line, rf"^Token verified for {MEMBER} in {GUILD} \(checked .+\)\.$")
        self.assert_no_error(page)
        [check] = self.site.requests("GET", "/sync/eligibility")
        self.assertEqual(check["headers"]["authorization"], "Bearer " + TOKEN)
        self.assertEqual(check["headers"]["origin"], "app://main")
        self.assertNotIn("•", page.value("Sync token"), "the token field is emptied after storing")
        self.assertEqual(stored_token(), TOKEN)
        self.assertEqual((self.settings()["verified_member"], self.settings()["verified_guild"]), (MEMBER, GUILD))
        folders = [os.environ[name] for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")
                   if os.environ.get(name)] + [self.config_home, self.game.root]
        self.assertEqual(files_containing(TOKEN, folders), [], "the token is in no file")

        # Sync now: the file's text goes up unchanged, the website's data comes down
        # into the add-on's folder.
        page.press("Sync now")
        self.assertEqual(page.wait_line("sync-status", lambda text: text and text.startswith("Last sync")),
                         "Last sync succeeded: " + UPLOADED)
        [upload] = self.uploads()
        self.assertEqual(upload["headers"]["authorization"], "Bearer " + TOKEN)
        self.assertEqual(upload["headers"]["content-type"], "application/json")
        body = json.loads(upload["body"])
        self.assertEqual(list(body), ["text"])
        self.assertEqual(body["text"].encode("utf-8"), self.game.saved_variables_bytes,
                         "the upload is the file byte for byte, BOM and CR LF included")

        page.wait_line("relay-status", "Relayed 5 guildmate characters, 9 sections updated, "
                                       "1 stale section ignored. 4 calendar events synced to the addon.")
        [download] = self.site.requests("GET", "/sync/webdata")
        self.assertEqual(download["query"], "character=Aldric")
        self.assertEqual(download["headers"]["authorization"], "Bearer " + TOKEN)
        self.assertNotEqual(page.line("last-update"), "Not yet synced")
        self.assertNotEqual(page.line("next-update"), next_update, "the schedule moved on")
        self.assert_no_error(page)

        # The add-on finds exactly the website's data when the game loads the file.
        wait_for_file(self.game.data_file)
        self.assertEqual(lua_web_data(self.game.data_file), expected_web_data(self.webdata))
        self.assertEqual(bridge.stderr(), "")


class Schedule(BridgeSession):
    def test_a_due_sync_runs_while_the_window_is_hidden_in_the_tray(self):
        bridge, page = self.start()
        self.connect(page)
        self.verify(page)
        self.sync_every_minute(page)
        self.assertEqual(self.settings()["update_interval_minutes"], 1)
        page.press("Minimize to tray")
        wait_until("the window to hide", lambda: not windows_of(bridge.pid, only_visible=True))
        self.assertEqual(self.uploads(), [], "nothing was uploaded before the schedule said so")

        # The bridge tells the page when the sync is due, a minute from now.
        wait_until("the scheduled upload", lambda: self.uploads(), timeout=120)
        wait_for_file(self.game.data_file)
        self.assertEqual(windows_of(bridge.pid, only_visible=True), [], "the window stayed in the tray")
        self.assertEqual(json.loads(self.uploads()[0]["body"])["text"].encode("utf-8"),
                         self.game.saved_variables_bytes)

        self.tray.click("Show Tovrin Bridge")
        wait_until("the window to show", lambda: visible_window(bridge.pid))
        page.wait_line("sync-status", "Last sync succeeded: " + UPLOADED)
        self.assertNotEqual(page.line("last-update"), "Not yet synced")
        self.assertEqual(lua_web_data(self.game.data_file), expected_web_data(self.webdata))
        self.assertEqual(bridge.stderr(), "")


def web_processes(pid):
    """The web view's processes under the bridge: its web and network processes."""
    return sorted(name for _, name in descendants(pid) if name.startswith("WebKit"))


class PageRelease(BridgeSession):
    """The bridge runs the schedule itself and tells the page when a sync is due, so
    scheduled syncs come on time whether the page was kept or released. With a short
    interval the page stays; with a longer one it goes, web processes and all, between
    syncs, and comes back when it is needed."""

    INTERVAL = 60
    # The bridge tells the page at the due time; the rest is the page's own work.
    LATE_AT_MOST = 6

    def upload_times(self):
        return [upload["receivedAtMs"] / 1000 for upload in self.uploads()]

    def test_scheduled_syncs_stay_on_time_the_page_goes_between_distant_ones_and_show_brings_it_back(self):
        bridge, page = self.start()
        self.connect(page)
        self.verify(page)
        self.sync_every_minute(page)
        due = time.time() + self.INTERVAL
        page.press("Minimize to tray")
        wait_until("the window to hide", lambda: not windows_of(bridge.pid, only_visible=True))

        for cycle in range(4):
            with self.subTest(cycle=cycle):
                wait_until("the next scheduled upload", lambda: len(self.uploads()) == cycle + 1,
                           timeout=self.INTERVAL + 15)
                late = self.upload_times()[-1] - due
                print(f"cycle {cycle}: the upload came {late:+.1f} s after its due time", file=sys.stderr)
                self.assertGreaterEqual(late, -1.5, "not before its due time")
                self.assertLessEqual(late, self.LATE_AT_MOST, "on time")
                # The next is due the interval after the result, recorded at the answer.
                due = self.upload_times()[-1] + self.INTERVAL
                self.assertTrue(web_processes(bridge.pid), "a sync a minute away keeps the page")
        self.assertEqual(windows_of(bridge.pid, only_visible=True), [], "the window stayed in the tray")
        texts = [json.loads(upload["body"])["text"].encode("utf-8") for upload in self.uploads()]
        self.assertEqual(texts, [self.game.saved_variables_bytes] * 4)

        # Shown, set to sync every ten minutes and hidden again: the page goes once idle.
        self.tray.click("Show Tovrin Bridge")
        wait_until("the window to show", lambda: visible_window(bridge.pid))
        self.sync_every(page, 10)
        page.press("Minimize to tray")
        wait_until("the window to hide", lambda: not windows_of(bridge.pid, only_visible=True))
        wait_until("the page to go", lambda: web_processes(bridge.pid) == [], timeout=40)

        # Shown from the tray while the page is away: the window opens on the current status.
        self.tray.click("Show Tovrin Bridge")
        wait_until("the window to show", lambda: visible_window(bridge.pid))
        page.wait_line("sync-status", "Last sync succeeded: " + UPLOADED)
        page.wait_line("token-status", lambda text: text.startswith(f"Token verified for {MEMBER} in {GUILD}"))
        self.assertNotEqual(page.line("last-update"), "Not yet synced")
        self.assertEqual(page.value("Sync every (minutes)"), "10")
        self.assertTrue(web_processes(bridge.pid))
        self.assert_no_error(page)
        self.assertEqual(bridge.stderr(), "")


class PageProcessFailure(BridgeSession):
    """The page runs the schedule: when its web process dies (a crash, the memory
    killer, a member ending it), the page comes back and the schedule goes on."""

    INTERVAL = 60

    def kill_web_process(self, bridge):
        before = web_process_ids(bridge.pid)
        self.assertTrue(before, "the page is loaded")
        for pid in before:
            os.kill(pid, signal.SIGKILL)
        wait_until("the page to come back in a new web process",
                   lambda: [pid for pid in web_process_ids(bridge.pid) if pid not in before], timeout=20)

    def test_a_killed_web_process_brings_the_page_back_shown_or_hidden_and_the_schedule_goes_on(self):
        bridge, page = self.start()
        self.connect(page)
        self.verify(page)
        self.sync_every_minute(page)
        due = time.time() + self.INTERVAL

        # Shown: the window stays, and the page comes back with what it showed.
        window = visible_window(bridge.pid)
        self.kill_web_process(bridge)
        page.wait_line("token-status", lambda text: text.startswith(f"Token verified for {MEMBER} in {GUILD}"))
        page.wait_line("sync-status", "Ready to upload SavedVariables.")
        self.assertEqual(visible_window(bridge.pid), window)

        # Hidden, with its page still loaded.
        page.press("Minimize to tray")
        wait_until("the window to hide", lambda: not windows_of(bridge.pid, only_visible=True))
        self.kill_web_process(bridge)

        wait_until("the scheduled upload", lambda: self.uploads(), timeout=self.INTERVAL + 15)
        late = self.uploads()[0]["receivedAtMs"] / 1000 - due
        print(f"the upload came {late:+.1f} s after its due time", file=sys.stderr)
        # The bridge tells the page that came back at the due time.
        self.assertGreaterEqual(late, -1.5, "not before its due time")
        self.assertLessEqual(late, 6, "on time")
        self.assertEqual(windows_of(bridge.pid, only_visible=True), [], "the window stayed in the tray")
        wait_until("the sync in the log", lambda: any(" ok Uploaded " in line for line in sync_log_lines()))
        log = sync_log_lines()
        self.assertEqual(sum(" page The page's web process ended;" in line for line in log), 2, log)
        self.assertEqual(sum(" page The page is loaded again after a pause of " in line for line in log), 2, log)
        self.assertFalse(any(TOKEN in line for line in log))
        self.assertEqual(bridge.stderr(), "")


class PageHostKilled(BridgeSession):
    """The window and the page live in a process of their own, the page host, which the
    bridge starts again however it ends. Killed again and again at random moments of
    its start, it takes none of the bridge with it, and the next due sync runs."""

    KILLS = 5

    def test_a_page_host_killed_as_it_starts_again_and_again_leaves_the_schedule_running(self):
        bridge, page = self.start()
        self.connect(page)
        self.verify(page)
        self.sync_every_minute(page)
        page.press("Minimize to tray")
        wait_until("the window to hide", lambda: not windows_of(bridge.pid, only_visible=True))

        randomly = random.Random(int(os.environ.get("TOVRIN_TEST_SEED", time.time())))
        killed = []
        for _ in range(self.KILLS):
            # The bridge starts the next one after a pause that doubles each time.
            host = wait_until("a new page host", lambda: [pid for pid in page_host_ids(bridge.pid)
                                                          if pid not in killed], timeout=60)[0]
            time.sleep(randomly.uniform(0.0, 1.5))
            os.kill(host, signal.SIGKILL)
            killed.append(host)
        self.assertTrue(bridge.alive())

        wait_until("the scheduled upload", lambda: self.uploads(), timeout=120)
        self.assertTrue(bridge.alive())
        self.assertEqual(windows_of(bridge.pid, only_visible=True), [], "the window stayed in the tray")
        log = sync_log_lines()
        self.assertEqual(sum(" page The page's web process ended;" in line for line in log), self.KILLS, log)
        self.assertEqual(bridge.stderr().count("The page host ended: it was ended by signal 9."), self.KILLS)


class FailureNotice(BridgeSession):
    """Hidden in the tray, a sync that fails for a reason only the member can put right
    is told at once: in the tray's tooltip, by one notification that opens the window,
    in the sync log; and the window, opened later, still says what went wrong."""

    INTERVAL = 60

    def test_a_token_revoked_while_hidden_is_told_and_the_window_opened_from_the_notice_says_it(self):
        notifications = Notifications()
        self.addCleanup(notifications.close)
        bridge, page = self.start()
        self.connect(page)
        self.verify(page)
        self.site.write("tokens.json", [])  # an officer revokes the member's token

        # With the window shown, the page itself says it: no notification.
        page.press("Sync now")
        page.wait_line("sync-status", "Last sync failed: " + REJECTED_UPLOAD)
        pump(2.0)
        self.assertEqual(notifications.shown, [])

        # The next sync a minute from now, with the window in the tray.
        self.sync_every_minute(page)
        page.press("Minimize to tray")
        wait_until("the window to hide", lambda: not windows_of(bridge.pid, only_visible=True))
        wait_until("the notification", lambda: notifications.shown, timeout=self.INTERVAL + 15)
        shown = notifications.shown[0]
        self.assertEqual((shown["app_name"], shown["summary"], shown["body"]),
                         ("Tovrin Bridge", "Tovrin Bridge could not sync", REJECTED_UPLOAD))
        self.assertEqual(shown["actions"], ["default", "Show Tovrin Bridge"])
        self.assertEqual(len(self.uploads()), 1, "a refused token is checked, the file not sent again")
        self.assertEqual(len(self.site.requests("GET", "/sync/eligibility")), 2, "the verification, then the check")
        tooltip = self.tray.properties()["ToolTip"]
        self.assertEqual(tooltip[2], "Tovrin Bridge — sync failed: " + REJECTED_UPLOAD)
        wait_until("the failure in the log", lambda: sync_log_lines())
        self.assertTrue(sync_log_lines()[-1].endswith(" failed token-rejected " + REJECTED_UPLOAD), sync_log_lines())

        # Once the page has been released, the notice still opens the window on the error.
        wait_until("the page to go", lambda: web_processes(bridge.pid) == [], timeout=40)
        notifications.click(1)
        wait_until("the window to show", lambda: visible_window(bridge.pid))
        page.wait_line("error", REJECTED_UPLOAD)
        page.wait_line("sync-status", "Last sync failed: " + REJECTED_UPLOAD)
        self.assertEqual(len(notifications.shown), 1, "one notice for the run of failures")
        self.assertEqual(bridge.stderr(), "")


class GameSave(BridgeSession):
    """The game saves its file at logout or reload, in pieces; the bridge uploads it
    within seconds of the save settling, once, without waiting for the schedule."""

    QUIET = 10
    # What the upload may take after the quiet period: the page is told at once, or
    # loaded at once when it had been released.
    SOON = 6

    def game_saves(self, text, pieces=3):
        """Writes text in pieces a second apart; returns its bytes and when the file
        was closed."""
        data = text.encode("utf-8")
        step = len(data) // pieces + 1
        with open(self.game.saved_variables, "wb") as f:
            for at in range(0, len(data), step):
                if at:
                    time.sleep(1)
                f.write(data[at:at + step])
                f.flush()
        # The last touch of the file is closing it: the quiet period counts from there.
        return data, time.time()

    def upload_texts(self):
        return [json.loads(upload["body"])["text"].encode("utf-8") for upload in self.uploads()]

    def assert_uploaded_soon(self, count, written):
        wait_until("the upload after the save", lambda: len(self.uploads()) == count,
                   timeout=self.QUIET + self.SOON + 10)
        after = self.uploads()[-1]["receivedAtMs"] / 1000 - written
        print(f"upload {count}: {after:.1f} s after the save's last piece", file=sys.stderr)
        self.assertLessEqual(after, self.QUIET + self.SOON)

    def test_a_save_of_the_game_is_uploaded_once_soon_after(self):
        bridge, page = self.start()
        self.connect(page)
        self.verify(page)
        self.assertEqual(self.uploads(), [], "the schedule is half an hour away")

        # The page loaded: the shell tells it the schedule moved.
        saved, written = self.game_saves('QuellmoorDB = {\n  ["version"] = 8,\n  ["note"] = "after the raid",\n}\n')
        self.assert_uploaded_soon(1, written)
        time.sleep(self.QUIET + 2)
        self.assertEqual(self.upload_texts(), [saved], "one upload, of the whole saved file")

        # Hidden in the tray with the page released: the page is loaded at once and runs it.
        page.press("Minimize to tray")
        wait_until("the page to go", lambda: web_processes(bridge.pid) == [], timeout=40)
        hidden_save, written = self.game_saves('QuellmoorDB = {\n  ["version"] = 8,\n  ["note"] = "logged out",\n}\n')
        self.assert_uploaded_soon(2, written)
        time.sleep(self.QUIET + 2)
        self.assertEqual(self.upload_texts(), [saved, hidden_save], "once")
        self.tray.click("Show Tovrin Bridge")
        wait_until("the window to show", lambda: visible_window(bridge.pid))
        page.wait_line("sync-status", "Last sync succeeded: " + UPLOADED)

        # A new file renamed over the old one, as careful programs save, counts too.
        renamed = b'QuellmoorDB = {\n  ["version"] = 9,\n}\n'
        with open(self.game.saved_variables + ".new", "wb") as f:
            f.write(renamed)
        os.replace(self.game.saved_variables + ".new", self.game.saved_variables)
        self.assert_uploaded_soon(3, time.time())
        self.assertEqual(self.upload_texts(), [saved, hidden_save, renamed])
        self.assertEqual(bridge.stderr(), "")


class RevokedToken(BridgeSession):
    def test_a_revoked_token_loses_its_verification_but_stays_stored(self):
        bridge, page = self.start()
        self.connect(page)
        self.verify(page)

        self.site.write("tokens.json", [])  # an officer revokes the member's token
        page.press("Sync now")
        page.wait_line("sync-status", "Last sync failed: " + REJECTED_UPLOAD)
        self.assertEqual(page.line("error"), REJECTED_UPLOAD)
        self.assertEqual(page.line("token-status"),
                         "Token rejected — ask a GM or Officer for a new one and verify it again.")
        self.assertEqual(len(self.uploads()), 1)
        self.assertEqual(self.site.requests("GET", "/sync/webdata"), [], "no download after a refused upload")
        self.assertFalse(os.path.exists(self.game.data_file))
        settings = self.settings()
        self.assertEqual((settings["verified_member"], settings["verified_guild"],
                          settings["verified_at_unix_seconds"]), ("", "", None))
        self.assertEqual(stored_token(), TOKEN)

        # The next status shown knows a token is stored but no longer verified.
        page.press("Save connection")
        page.wait_line("token-status", UNVERIFIED_LINE)

        # Checking the same token again is refused and changes nothing stored.
        self.verify_refused(page)
        self.assertEqual(stored_token(), TOKEN)

        # And so it stays after a restart.
        bridge.close()
        bridge, page = self.start()
        page.wait_line("token-status", UNVERIFIED_LINE)
        page.wait_line("sync-status", "Ready to upload SavedVariables.")

    def verify_refused(self, page):
        page.type_into("Sync token", TOKEN)
        page.press("Verify & save")
        page.wait_line("error", "The website rejected this token. It may be revoked, expired or mistyped — "
                                "ask a GM or Officer for a new one.")
        self.assertEqual(page.line("token-status"), "Token not verified.")


class NoSecretService(BridgeSession):
    """A desktop without a Secret Service: run in a session without a keyring."""

    def test_the_page_says_so_and_the_token_goes_nowhere(self):
        bridge, page = self.start()
        secure_storage = lambda text: bool(text) and text.startswith("Couldn't access platform secure storage")
        page.wait_line("error", secure_storage)

        # Without the answer to "is a token stored?" the page fills in nothing: its
        # start texts stand.
        start_texts = {
            "token-status": "Checking token status…",
            "last-update": "Not yet synced",
            "next-update": "Loading…",
            "autostart-status": "Checking startup setting…",
            "sync-status": "Sync engine is not connected yet.",
        }
        for element_id, text in start_texts.items():
            with self.subTest(line=element_id):
                self.assertEqual(page.line(element_id), text)
        self.assertEqual(page.value("Website URL or IP address"), "")
        self.assertEqual(page.value("Sync every (minutes)"), "30")

        self.connect(page)
        self.assert_no_error(page)
        page.type_into("Sync token", TOKEN)
        page.press("Verify & save")
        page.wait_line("error", secure_storage)
        self.assertEqual(stored_token(), None)
        self.assertEqual(self.settings()["verified_member"], "")
        folders = [os.environ[name] for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")
                   if os.environ.get(name)] + [self.config_home, self.game.root]
        self.assertEqual(files_containing(TOKEN, folders), [], "no file stands in for the keyring")


class LaunchAtLoginAndQuit(BridgeSession):
    def test_page_and_tray_agree_with_the_autostart_entry_and_quit_ends_the_bridge(self):
        bridge, page = self.start()
        entry = bridge.autostart_entry()
        page.wait_line("autostart-status", DOES_NOT_START)

        def tray_mark():
            return dict(self.tray.layout())[self.tray.item_id("Start at sign-in")]["toggle-state"]

        steps = [
            ("page", True),
            ("tray", False),  # the tray asks the entry, not its own mark: it switches off
            ("tray", True),
            ("page", False),
        ]
        for where, enabled in steps:
            with self.subTest(where=where, enabled=enabled):
                if where == "page":
                    page.toggle(AUTOSTART_BOX)
                else:
                    self.tray.click("Start at sign-in")
                    wait_until("the tray's mark", lambda: tray_mark() == int(enabled))
                    # The page learns of it with the next status it shows.
                    page.press("Apply")
                wait_until("the autostart entry", lambda: os.path.exists(entry) == enabled)
                page.wait_line("autostart-status", STARTS if enabled else DOES_NOT_START)
                self.assertEqual(page.checked(page.checkbox(AUTOSTART_BOX)), enabled)
                if enabled:
                    launcher = Gio.DesktopAppInfo.new_from_filename(entry)
                    self.assertEqual(launcher.get_name(), "Tovrin Bridge")
                    self.assertEqual(GLib.shell_parse_argv(launcher.get_commandline())[1],
                                     [os.path.realpath(APP), "--hidden"])
                self.assert_no_error(page)

        self.tray.click("Quit")
        self.assertEqual(bridge.wait_exit(), 0)
        self.assertEqual(bridge.stderr(), "")


if __name__ == "__main__":
    unittest.main()
