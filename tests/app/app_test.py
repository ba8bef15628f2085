#!/usr/bin/env python3
"""The real Tovrin Bridge on a virtual display (run under scripts/with-session
--display): its window, its tray as a StatusNotifierWatcher sees it, and its page's
command bridge, driven with xdotool, wmctrl and D-Bus.

TOVRIN_BRIDGE names the application; TOVRIN_BRIDGE_PROBE the same program built with
the probe page of this folder; TOVRIN_BRIDGE_UNCONFINED the probe without the
navigation guard; TOVRIN_BRIDGE_HOST the headless command host, which sets a member
up the way the page would.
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

from desktop import (Bridge, HeldKeyring, Notifications, Watcher, Website, active_window, close_window, inner_size, is_viewable,
                     minimize_window, net_wm_state, non_loopback_address, page_host_ids, pump, resize_window, run,
                     sync_log_lines, descendants, visible_window, wait_until, web_process_ids, window_info,
                     windows_of)

# The project's guild-site and a game folder, as the end-to-end tests make them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from fixtures import Game, GuildSite  # noqa: E402

APP = os.environ.get("TOVRIN_BRIDGE", "")
PROBE = os.environ.get("TOVRIN_BRIDGE_PROBE", "")
UNLOADABLE = os.environ.get("TOVRIN_BRIDGE_UNLOADABLE", "")
UNCONFINED = os.environ.get("TOVRIN_BRIDGE_UNCONFINED", "")
BRIDGE_HOST = os.environ.get("TOVRIN_BRIDGE_HOST", "")

BLUE_ARGB = [0xFF, 0x33, 0x99, 0xFF]
CLEAR_ARGB = [0, 0, 0, 0]


class BridgeTestCase(unittest.TestCase):
    def setUp(self):
        self.watcher = Watcher()
        self.addCleanup(self.watcher.close)

    def start(self, *args, executable=None, **kwargs):
        bridge = Bridge(executable or APP, args, **kwargs)
        self.addCleanup(bridge.close)
        return bridge

    def shown_window(self, bridge):
        return wait_until("the window to show", lambda: visible_window(bridge.pid))

    def wait_hidden(self, bridge):
        wait_until("the window to hide", lambda: not windows_of(bridge.pid, only_visible=True))

    def assert_stays_hidden(self, bridge):
        self.wait_hidden(bridge)
        pump(1.0)  # a window that would come back has had its chance
        self.assertEqual(windows_of(bridge.pid, only_visible=True), [])

    def assert_shown_in_front(self, bridge):
        window = self.shown_window(bridge)
        wait_until("the window to be active", lambda: active_window() == window)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", net_wm_state(window))
        return window


class StartUp(BridgeTestCase):
    def test_plain_start_shows_one_window_of_480_by_660_that_stops_at_420_by_560(self):
        bridge = self.start()
        window = self.shown_window(bridge)
        self.assertEqual(inner_size(window), (480, 660))
        self.assertEqual(window_info(window).get("Map State"), "IsViewable")
        self.watcher.wait_for_item()

        resize_window(window, 300, 300)
        wait_until("the window manager to apply the resize", lambda: inner_size(window) != (480, 660))
        self.assertEqual(inner_size(window), (420, 560))
        resize_window(window, 700, 800)
        wait_until("the window to grow", lambda: inner_size(window) == (700, 800))

    def test_only_the_exact_word_hidden_starts_hidden(self):
        cases = [
            (["--hidden"], False),
            (["first", "--hidden", "third"], False),
            (["--HIDDEN"], True),
            (["--hidden=1"], True),
            (["--unknown", "x"], True),
        ]
        for number, (args, shown) in enumerate(cases, start=1):
            with self.subTest(args=args):
                bridge = self.start(*args)
                self.watcher.wait_for_item(count=number)
                if shown:
                    self.shown_window(bridge)
                else:
                    self.assert_stays_hidden(bridge)
                self.assertTrue(bridge.alive())
                self.assertEqual(bridge.stderr(), "")
                bridge.close()

    def test_an_interval_of_zero_ends_start_up_without_a_tray_icon(self):
        bridge = self.start(settings={"update_interval_minutes": 0})
        self.assertNotEqual(bridge.wait_exit(), 0)
        self.assertIn("Saved update interval is outside the supported range.", bridge.stderr())
        pump(0.5)
        self.assertEqual(self.watcher.registrations, [])

    def test_without_a_display_it_says_what_is_missing(self):
        bridge = self.start(env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
        self.assertNotEqual(bridge.wait_exit(), 0)
        self.assertEqual(bridge.stderr(),
                         "failed to run Tovrin Bridge: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n")
        self.assertEqual(self.watcher.registrations, [])


class WindowToTray(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.bridge = self.start()
        self.window = self.shown_window(self.bridge)
        self.tray = self.watcher.wait_for_item()

    def test_close_hides_and_a_click_on_the_icon_brings_it_back(self):
        close_window(self.window)
        self.assert_stays_hidden(self.bridge)
        self.assertTrue(self.bridge.alive())
        self.assertTrue(self.tray.owned())
        self.tray.activate()
        self.assertEqual(self.assert_shown_in_front(self.bridge), self.window)
        self.assertEqual(self.bridge.stderr(), "")

    def test_minimize_hides_and_the_icon_brings_it_back_restored(self):
        minimize_window(self.window)
        self.assert_stays_hidden(self.bridge)
        self.assertTrue(self.bridge.alive())
        self.tray.activate()
        self.assert_shown_in_front(self.bridge)
        self.assertEqual(inner_size(self.window), (480, 660))
        self.assertEqual(self.bridge.stderr(), "")

    def test_show_item_brings_it_back_and_a_shown_window_to_the_front(self):
        close_window(self.window)
        self.wait_hidden(self.bridge)
        self.tray.click("Show Tovrin Bridge")
        self.assert_shown_in_front(self.bridge)
        self.tray.activate()  # already shown: stays shown, in front
        self.assert_shown_in_front(self.bridge)
        self.assertEqual(self.bridge.stderr(), "")


class Tray(BridgeTestCase):
    def test_icon_tooltip_and_properties(self):
        bridge = self.start("--hidden")
        item = self.watcher.wait_for_item()
        self.assertTrue(item.name.startswith(f"org.kde.StatusNotifierItem-{bridge.pid}-"))
        props = item.properties()
        self.assertEqual(props["Id"], "com.tovrin.bridge")
        self.assertEqual(props["Category"], "ApplicationStatus")
        self.assertEqual(props["Title"], "Tovrin Bridge")
        self.assertEqual(props["Status"], "Active")
        self.assertEqual(props["IconName"], "")
        self.assertIs(props["ItemIsMenu"], False)
        self.assertEqual(props["ToolTip"], ("", [], "Tovrin Bridge", ""))
        [(width, height, pixels)] = props["IconPixmap"]
        self.assertEqual((width, height), (16, 16))
        self.assertEqual(len(pixels), 16 * 16 * 4)
        for y in range(16):
            for x in range(16):
                at = (y * 16 + x) * 4
                expected = BLUE_ARGB if 3 <= x <= 12 and 3 <= y <= 12 else CLEAR_ARGB
                self.assertEqual(list(pixels[at:at + 4]), expected, f"pixel {x},{y}")

    def test_menu_has_three_items_without_separators_or_icons(self):
        self.start("--hidden")
        item = self.watcher.wait_for_item()
        layout = item.layout()
        self.assertEqual([props.get("label") for _, props in layout],
                         ["Show Tovrin Bridge", "Start at sign-in", "Quit"])
        for _, props in layout:
            self.assertNotIn("type", props)  # "separator" would be the only other type
            self.assertNotIn("icon-name", props)
            self.assertNotIn("icon-data", props)
            self.assertNotEqual(props.get("enabled"), False)
        self.assertNotIn("toggle-type", layout[0][1])
        self.assertEqual(layout[1][1]["toggle-type"], "checkmark")
        self.assertEqual(layout[1][1]["toggle-state"], 0)
        self.assertNotIn("toggle-type", layout[2][1])

    def test_start_at_sign_in_writes_and_removes_the_autostart_entry(self):
        config_home = tempfile.mkdtemp(prefix="tovrin-app-config-")
        self.addCleanup(shutil.rmtree, config_home, ignore_errors=True)
        bridge = self.start("--hidden", config_home=config_home)
        item = self.watcher.wait_for_item()
        mark = lambda: dict(item.layout())[item.item_id("Start at sign-in")]["toggle-state"]

        item.click("Start at sign-in")
        wait_until("the autostart entry", lambda: os.path.exists(bridge.autostart_entry()))
        wait_until("the mark", lambda: mark() == 1)
        with open(bridge.autostart_entry(), encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("Name=Tovrin Bridge", entry)
        self.assertIn("--hidden", entry)

        # Started again, the bridge finds launch at login enabled.
        bridge.close()
        bridge = self.start("--hidden", config_home=config_home)
        item = self.watcher.wait_for_item(count=2)
        wait_until("the mark of the new start", lambda: mark() == 1)

        item.click("Start at sign-in")
        wait_until("the autostart entry to go", lambda: not os.path.exists(bridge.autostart_entry()))
        wait_until("the mark", lambda: mark() == 0)
        self.assertEqual(bridge.stderr(), "")

    def test_quit_while_hidden_ends_with_status_zero_and_takes_the_icon(self):
        bridge = self.start("--hidden")
        item = self.watcher.wait_for_item()
        item.click("Quit")
        self.assertEqual(bridge.wait_exit(), 0)
        self.assertFalse(item.owned())
        self.assertEqual(bridge.stderr(), "")

    def test_registers_again_with_a_restarted_watcher(self):
        self.start("--hidden")
        self.watcher.wait_for_item()
        self.watcher.close()
        restarted = Watcher()
        self.addCleanup(restarted.close)
        restarted.wait_for_item()

    def test_keeps_asking_a_watcher_that_has_not_exported_its_object_yet(self):
        self.watcher.close()
        late = Watcher(export=False)
        self.addCleanup(late.close)
        self.start("--hidden")
        pump(1.5)  # the bridge's first calls fail: nothing answers at the path yet
        self.assertEqual(late.registrations, [])
        late.export()
        late.wait_for_item()


class OneBridge(BridgeTestCase):
    """A later start hands over to the running bridge instead of running beside it."""

    def test_a_later_start_brings_the_hidden_window_back_and_ends_with_status_zero(self):
        bridge = self.start()
        window = self.shown_window(bridge)
        self.watcher.wait_for_item()
        for hide in (close_window, minimize_window):
            with self.subTest(hide=hide.__name__):
                hide(window)
                self.assert_stays_hidden(bridge)
                later = self.start(config_home=bridge.config_home)
                self.assertEqual(later.wait_exit(), 0)
                self.assertEqual(self.assert_shown_in_front(bridge), window)
                self.assertEqual(inner_size(window), (480, 660))
                self.assertEqual(later.stderr(), "")
        pump(0.5)
        self.assertEqual(len(self.watcher.registrations), 1, "one tray icon")
        self.assertTrue(bridge.alive())
        self.assertEqual(bridge.stderr(), "")

    def test_a_later_hidden_start_ends_and_leaves_the_window_as_it_was(self):
        bridge = self.start("--hidden")
        self.watcher.wait_for_item()
        later = self.start("--hidden", config_home=bridge.config_home)
        self.assertEqual(later.wait_exit(), 0)
        self.assert_stays_hidden(bridge)
        self.assertEqual(len(self.watcher.registrations), 1, "one tray icon")
        self.assertEqual(later.stderr(), "")

    def test_version_and_help_beside_a_running_bridge_print_and_hand_nothing_over(self):
        bridge = self.start("--hidden")
        self.watcher.wait_for_item()
        for flag in ("--version", "--help"):
            with self.subTest(flag=flag):
                later = subprocess.run([APP, flag], env=dict(os.environ, XDG_CONFIG_HOME=bridge.config_home),
                                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                self.assertEqual(later.returncode, 0)
                self.assertTrue(later.stdout.startswith(b"Tovrin Bridge " if flag == "--version" else b"Usage: "),
                                later.stdout)
                self.assertEqual(later.stderr, b"")
        self.assert_stays_hidden(bridge)
        self.assertEqual(len(self.watcher.registrations), 1, "one tray icon")
        self.assertEqual(bridge.stderr(), "")

    def test_after_quit_the_next_start_runs_again(self):
        bridge = self.start("--hidden")
        self.watcher.wait_for_item().click("Quit")
        self.assertEqual(bridge.wait_exit(), 0)
        again = self.start(config_home=bridge.config_home)
        self.shown_window(again)
        self.watcher.wait_for_item(count=2)
        self.assertTrue(again.alive())


class NoTrayHost(BridgeTestCase):
    """A desktop whose session has no notification area (stock GNOME): no watcher, or a
    watcher with no host. Hiding the window then says once how to get it back."""

    TITLE = "Tovrin Bridge is still running"
    BODY = ("It keeps syncing in the background. To open its window again, start Tovrin Bridge from "
            "your applications menu.")

    def setUp(self):
        super().setUp()
        self.notifications = Notifications()
        self.addCleanup(self.notifications.close)

    def without_a_host(self, kind):
        self.watcher.close()
        if kind == "watcher without a host":
            self.watcher = Watcher(host=False)
            self.addCleanup(self.watcher.close)

    def assert_told_once(self):
        wait_until("the notification", lambda: self.notifications.shown)
        [shown] = self.notifications.shown
        self.assertEqual((shown["app_name"], shown["summary"], shown["body"]),
                         ("Tovrin Bridge", self.TITLE, self.BODY))
        self.assertEqual(shown["hints"].get("desktop-entry"), "com.tovrin.bridge")

    def test_the_first_close_tells_the_member_and_a_new_start_brings_the_window_back(self):
        for kind in ("no watcher", "watcher without a host"):
            with self.subTest(kind=kind):
                self.notifications.shown.clear()
                self.without_a_host(kind)
                bridge = self.start()
                window = self.shown_window(bridge)
                close_window(window)
                self.assert_stays_hidden(bridge)
                self.assert_told_once()

                later = self.start(config_home=bridge.config_home)
                self.assertEqual(later.wait_exit(), 0)
                self.assert_shown_in_front(bridge)
                minimize_window(window)
                self.assert_stays_hidden(bridge)
                pump(1.0)
                self.assertEqual(len(self.notifications.shown), 1, "once a run")
                self.assertEqual(bridge.stderr(), "")
                bridge.close()

    def test_a_hidden_start_tells_the_member(self):
        self.without_a_host("no watcher")
        bridge = self.start("--hidden")
        self.assert_told_once()
        self.assertEqual(bridge.stderr(), "")

    def test_with_a_notification_area_nothing_is_said(self):
        bridge = self.start()
        window = self.shown_window(bridge)
        self.watcher.wait_for_item()
        close_window(window)
        self.assert_stays_hidden(bridge)
        pump(1.0)
        self.assertEqual(self.notifications.shown, [])


class PageHost(BridgeTestCase):
    """The window and its page live in the page host, a process of the bridge's own
    that the bridge starts, ends and starts again; the bridge itself maps no toolkit
    and no web engine."""

    def page_host(self, bridge):
        return wait_until("the page host", lambda: page_host_ids(bridge.pid))[0]

    def test_the_bridge_maps_neither_gtk_nor_the_web_engine(self):
        bridge = self.start()
        self.shown_window(bridge)
        self.assertTrue(web_process_ids(bridge.pid), "the page is loaded")
        with open(f"/proc/{bridge.pid}/maps", encoding="utf-8") as maps:
            libraries = {line.split()[-1] for line in maps if ".so" in line}
        for library in ("libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk"):
            self.assertFalse([path for path in libraries if library in path], library)
        with open(f"/proc/{self.page_host(bridge)}/maps", encoding="utf-8") as maps:
            self.assertIn("libwebkit2gtk", maps.read())

    def test_a_killed_page_host_comes_back_where_the_window_was_and_the_bridge_lives_on(self):
        bridge = self.start()
        window = self.shown_window(bridge)
        resize_window(window, 600, 700)
        wait_until("the new size", lambda: inner_size(window) == (600, 700))
        pump(1.0)  # the page host tells the bridge once a resize has settled
        host = self.page_host(bridge)
        os.kill(host, signal.SIGKILL)
        # Shown again in a new page host, a second later, at the size it had.
        again = wait_until("a new page host", lambda: [pid for pid in page_host_ids(bridge.pid) if pid != host])
        window = wait_until("the new page host's window", lambda: windows_of(again[0], only_visible=True))[0]
        self.assertEqual(inner_size(window), (600, 700))
        self.assertTrue(bridge.alive())
        self.assertIn("The page host ended: it was ended by signal 9.", bridge.stderr())

        # Closed, then killed while hidden: shown from the tray, it comes back as it was.
        close_window(window)
        self.wait_hidden(bridge)
        os.kill(again[0], signal.SIGKILL)
        tray = self.watcher.wait_for_item()
        tray.activate()
        window = self.shown_window(bridge)
        self.assertEqual(inner_size(window), (600, 700))
        self.assertTrue(bridge.alive())

    def test_a_hidden_start_starts_no_page_host_until_the_window_is_shown(self):
        bridge = self.start("--hidden")
        tray = self.watcher.wait_for_item()
        pump(3.0)
        self.assertEqual(page_host_ids(bridge.pid), [])
        self.assertEqual(web_process_ids(bridge.pid), [])
        tray.activate()
        self.assert_shown_in_front(bridge)
        self.assertTrue(page_host_ids(bridge.pid))
        self.assertEqual(bridge.stderr(), "")

    def test_a_page_host_that_never_tells_how_its_page_loaded_is_ended_and_replaced(self):
        bridge = self.start()
        # Stopped before its page could load: it never says how the load ended.
        host = None
        while host is None:
            found = page_host_ids(bridge.pid)
            if found:
                host = found[0]
                os.kill(host, signal.SIGSTOP)
            else:
                time.sleep(0.01)
        again = wait_until("a page host in its place",
                           lambda: [pid for pid in page_host_ids(bridge.pid) if pid != host], timeout=90)
        self.assertTrue(wait_until("its window", lambda: windows_of(again[0], only_visible=True), timeout=60))
        self.assertIn("The page host did not say how the page's load ended within 30 s; it is ended.", bridge.stderr())
        self.assertTrue(any("The page host did not answer and was ended" in line for line in sync_log_lines()))

    def test_a_page_host_that_cannot_start_is_told_once_and_tried_again_when_next_needed(self):
        # A bridge whose page host goes missing while it runs (an upgrade gone wrong).
        folder = tempfile.mkdtemp(prefix="tovrin-app-copy-")
        self.addCleanup(shutil.rmtree, folder, True)
        program = os.path.join(folder, "tovrin-bridge")
        shutil.copy(APP, program)
        shutil.copy(APP + "-page", program + "-page")
        notifications = Notifications()
        self.addCleanup(notifications.close)
        bridge = self.start("--hidden", executable=program)
        tray = self.watcher.wait_for_item()
        os.remove(program + "-page")

        def told():
            return [line for line in sync_log_lines() if "The page host could not be started:" in line]
        tray.activate()
        wait_until("the notice", lambda: notifications.shown)
        [shown] = notifications.shown
        self.assertEqual(shown["summary"], "Tovrin Bridge cannot open its window")
        self.assertIn(program + "-page", shown["body"])
        self.assertTrue(shown["body"].endswith("(reinstall Tovrin Bridge)"), shown["body"])
        wait_until("the sync log's line", told)
        pump(5.0)
        self.assertEqual(len(told()), 1, "not tried again on a timer")
        log = sync_log_lines()
        since = log[log.index(told()[0]):]
        self.assertFalse(any("web process ended" in line for line in since), since)

        tray.activate()
        wait_until("a second try", lambda: len(told()) == 2)
        pump(1.0)
        self.assertEqual(len(notifications.shown), 1, "told once")
        self.assertTrue(bridge.alive())

    def test_a_page_that_does_not_load_is_logged_and_loaded_again(self):
        def not_loaded():
            return [line for line in sync_log_lines() if " page The page did not load (" in line]
        before = len(not_loaded())
        bridge = self.start(executable=UNLOADABLE)
        self.shown_window(bridge)
        host = self.page_host(bridge)
        # Loaded again after its pause, and failing again, in the same page host.
        wait_until("two loads that failed", lambda: len(not_loaded()) >= before + 2, timeout=60)
        line = not_loaded()[before]
        self.assertIn("; the page is loaded again in 1 s.", line)
        self.assertEqual(page_host_ids(bridge.pid), [host])
        self.assertTrue(bridge.alive())

    def test_the_page_host_and_its_web_processes_end_with_the_bridge_killed(self):
        bridge = self.start()
        self.shown_window(bridge)
        wait_until("the web process", lambda: web_process_ids(bridge.pid))
        below = [pid for pid, _ in descendants(bridge.pid)]
        os.kill(bridge.pid, signal.SIGKILL)
        bridge.wait_exit()

        def gone(pid):
            try:
                with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
                    return f.read().split(") ")[1][0] == "Z"  # ended, not yet reaped by its new parent
            except OSError:
                return True
        wait_until("every process below the bridge to end", lambda: all(gone(pid) for pid in below), timeout=20)
        self.assertEqual(windows_of(bridge.pid, only_visible=False), [])


class Responsive(BridgeTestCase):
    """Commands run off the event-loop thread (run under with-session --no-keyring)."""

    def test_a_command_waiting_on_the_keyring_freezes_neither_the_window_nor_the_tray(self):
        keyring = HeldKeyring()
        self.addCleanup(keyring.close)
        website = Website({"fetches": [], "held": True})
        self.addCleanup(website.close)
        bridge = self.start(executable=PROBE,
                            settings={"update_interval_minutes": 30, "api_base_url": website.base()})
        window = self.shown_window(bridge)
        tray = self.watcher.wait_for_item()
        website.wait_for_post("/sent")
        wait_until("the keyring to be asked", keyring.asked)

        # Held: the tray menu opens, its items work, and the window closes to the tray.
        self.assertEqual([props.get("label") for _, props in tray.layout()],
                         ["Show Tovrin Bridge", "Start at sign-in", "Quit"])
        close_window(window)
        self.wait_hidden(bridge)
        tray.click("Show Tovrin Bridge")
        self.assert_shown_in_front(bridge)
        self.assertFalse(website.requested("/held-report"))

        keyring.release()
        report = website.wait_for_post("/held-report")
        [(first, token), (second, config)] = report["settled"]
        self.assertEqual((first, second), ("has_token", "get_sync_config"), "settled in the order sent")
        self.assertEqual(token["type"], "string")
        self.assertIn(HeldKeyring.REFUSAL, token["rejected"])
        self.assertEqual(config["resolved"]["apiBaseUrl"], website.base())
        self.assertEqual(bridge.stderr(), "")

    def test_replies_meant_for_a_page_whose_process_died_are_dropped_and_the_new_page_gets_its_own(self):
        keyring = HeldKeyring()
        self.addCleanup(keyring.close)
        website = Website({"fetches": [], "held": True})
        self.addCleanup(website.close)
        bridge = self.start(executable=PROBE,
                            settings={"update_interval_minutes": 30, "api_base_url": website.base()})
        self.shown_window(bridge)
        website.wait_for_post("/sent")
        wait_until("the keyring to be asked", keyring.asked)

        # The page's process dies while two of its commands wait; the page comes back
        # and its first command queues behind them.
        victims = web_process_ids(bridge.pid)
        self.assertTrue(victims)
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        wait_until("the page in a new web process",
                   lambda: [pid for pid in web_process_ids(bridge.pid) if pid not in victims])
        pump(1.0)

        keyring.release()
        report = website.wait_for_post("/held-report")
        [(first, token), (second, config)] = report["settled"]
        self.assertEqual((first, second), ("has_token", "get_sync_config"))
        self.assertIn(HeldKeyring.REFUSAL, token["rejected"])
        self.assertEqual(config["resolved"]["apiBaseUrl"], website.base())
        pump(1.0)
        sent = [r for r in website.requests if r["method"] == "POST" and r["path"] == "/sent"]
        reports = [r for r in website.requests if r["method"] == "POST" and r["path"] == "/held-report"]
        self.assertEqual((len(sent), len(reports)), (2, 1), "one report, from the page that came back")
        self.assertTrue(bridge.alive())
        self.assertEqual(bridge.stderr(), "")

    def test_quit_does_not_wait_for_a_command_that_never_ends(self):
        keyring = HeldKeyring()
        self.addCleanup(keyring.close)
        website = Website({"fetches": [], "held": True})
        self.addCleanup(website.close)
        bridge = self.start(executable=PROBE,
                            settings={"update_interval_minutes": 30, "api_base_url": website.base()})
        tray = self.watcher.wait_for_item()
        wait_until("the keyring to be asked", keyring.asked)
        tray.click("Quit")
        self.assertEqual(bridge.wait_exit(), 0)
        self.assertFalse(tray.owned())
        self.assertEqual(bridge.stderr(), "")


class Wayland(BridgeTestCase):
    """A Wayland session (run under with-session --wayland: weston with XWayland). The
    bridge's window goes through XWayland, where minimized windows and requests to come
    to the front work as they do on X11."""

    def test_the_window_runs_through_xwayland_and_goes_to_the_tray_and_back(self):
        self.assertTrue(os.environ.get("WAYLAND_DISPLAY"), "needs a Wayland session")
        website = Website({"fetches": [], "minimize": True})
        self.addCleanup(website.close)
        bridge = self.start(executable=PROBE,
                            settings={"update_interval_minutes": 30, "api_base_url": website.base()})
        # An X11 window, on XWayland's display: GTK did not take the Wayland socket.
        wait_until("the window on XWayland", lambda: windows_of(bridge.pid, only_visible=False))
        self.watcher.wait_for_item()
        self.assertEqual(website.wait_for_post("/minimized"), {"resolved": None})
        self.assert_stays_hidden(bridge)

        later = self.start(config_home=bridge.config_home)
        self.assertEqual(later.wait_exit(), 0)
        window = self.shown_window(bridge)
        self.assertEqual(window_info(window).get("Map State"), "IsViewable")

        # Minimized as GNOME's and KDE's window managers mark an XWayland window (weston's
        # own cannot minimize): the bridge sees it and sends the window to the tray.
        run("xprop", "-id", str(window), "-f", "_NET_WM_STATE", "32a", "-set", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN")
        self.assert_stays_hidden(bridge)
        # Nothing of the page's processes complains about the session either.
        self.assertEqual(bridge.stderr(), "")

    def test_a_wayland_session_without_xwayland_still_gets_a_bridge(self):
        bridge = self.start("--hidden", env={"DISPLAY": None})
        self.watcher.wait_for_item()
        pump(1.0)
        self.assertTrue(bridge.alive())
        self.assertNotIn("failed to run", bridge.stderr())


class ReleaseNotice(BridgeTestCase):
    """A feed (guild-site's scripted answer) naming a newer version: one notice with its
    action, which opens the release page through the desktop's real launcher. The
    default http handler is a script of this test's, in a throw-away XDG set-up."""

    def test_a_newer_version_is_told_once_and_its_action_opens_the_release_page(self):
        folder = tempfile.mkdtemp(prefix="tovrin-app-release-")
        self.addCleanup(shutil.rmtree, folder, True)
        notifications = Notifications()
        self.addCleanup(notifications.close)
        feed = GuildSite(folder)
        self.addCleanup(feed.close)
        page = feed.base + "/releases/tag/v99.0.0"
        feed._control("POST", "/__control/next", {
            "path": "/releases/latest", "times": 10,
            "body": {"tag_name": "v99.0.0", "html_url": page, "draft": False, "prerelease": False}})

        opened = os.path.join(folder, "opened.txt")
        browser = os.path.join(folder, "browser")
        with open(browser, "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\nprintf "%s" "$1" > "{opened}"\n')
        os.chmod(browser, 0o755)
        config_home = os.path.join(folder, "config")
        applications = os.path.join(folder, "data", "applications")
        os.makedirs(config_home)
        os.makedirs(applications)
        with open(os.path.join(applications, "tovrin-test-browser.desktop"), "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                    f"Exec={browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(config_home, "mimeapps.list"), "w", encoding="utf-8") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=tovrin-test-browser.desktop\n"
                    "x-scheme-handler/https=tovrin-test-browser.desktop\n")

        bridge = self.start(config_home=config_home,
                            env={"TOVRIN_UPDATE_FEED": feed.base + "/releases/latest",
                                 "XDG_DATA_HOME": os.path.join(folder, "data")})
        wait_until("the notice", lambda: notifications.shown)
        [shown] = notifications.shown
        self.assertEqual(shown["summary"], "Tovrin Bridge 99.0.0 is available")
        self.assertEqual(shown["actions"][:2], ["default", "Open the release page"])
        pump(1.0)
        self.assertEqual(len(notifications.shown), 1, "told once")
        self.assertEqual(len(feed.requests(method="GET", path="/releases/latest")), 1, "asked once")

        notifications.click(1)
        wait_until("the browser to be started", lambda: os.path.exists(opened) and os.path.getsize(opened) > 0)
        with open(opened, encoding="utf-8") as f:
            self.assertEqual(f.read(), page)
        self.assertTrue(any(line.endswith(" release Tovrin Bridge 99.0.0 is available: " + page)
                            for line in sync_log_lines()), sync_log_lines())
        self.assertTrue(bridge.alive())


class Page(BridgeTestCase):
    def start_probe(self, plan, executable=None):
        website = Website(plan)
        self.addCleanup(website.close)
        bridge = self.start(executable=executable or PROBE,
                            settings={"update_interval_minutes": 30, "api_base_url": website.base()})
        return bridge, website

    def test_the_page_reaches_the_commands_and_plain_http_websites(self):
        lan = non_loopback_address()
        fetches = ["http://127.0.0.1:{port}/loopback"] + ([f"http://{lan}:{{port}}/lan"] if lan else [])
        website = Website({})
        self.addCleanup(website.close)
        website.plan = {"fetches": [f.format(port=website.port) for f in fetches], "minimize": True}
        bridge = self.start(executable=PROBE,
                            settings={"update_interval_minutes": 30, "api_base_url": website.base()})
        self.shown_window(bridge)
        report = website.wait_for_post("/report")

        self.assertEqual(report["bridgeKeys"], ["invoke", "platform", "events"])
        self.assertEqual(report["platform"], "linux")
        self.assertEqual(report["origin"], "app://main")
        self.assertFalse(report["inlineScriptRan"], "the page's rules allow no inline script")
        self.assertEqual(report["config"]["apiBaseUrl"], website.base())
        self.assertEqual(report["status"]["resolved"]["updateIntervalMinutes"], 30)
        self.assertEqual(report["hasToken"], {"resolved": False})
        self.assertEqual(report["notFound"], {"rejected": "Command no_such_command not found", "type": "string"})
        self.assertEqual(report["wrongCapitals"], {"rejected": "Command Get_Status not found", "type": "string"})
        self.assertEqual(report["badArgument"]["type"], "string")
        self.assertTrue(report["badArgument"]["rejected"].startswith(
            "invalid args `minutes` for command `set_update_interval`: "), report["badArgument"])
        self.assertEqual(report["missingArgument"],
                         {"rejected": "command save_sync_config missing required key savedVariablesPath",
                          "type": "string"})
        self.assertEqual(report["ownPage"], {
            "policy": "default-src 'self'; style-src 'self'; script-src 'self'; connect-src 'self' http: https:; "
                      "frame-src 'none'; object-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'",
            "nosniff": "nosniff",
            "contentType": "text/html; charset=utf-8",
        })
        self.assertIn("failed", report["otherScheme"], "the page's rules allow only http: and https:")
        for address in website.plan["fetches"]:
            self.assertEqual(report["fetches"][address], {"status": 200, "body": "hello"}, address)
        # The preflight and the request both came from the page's origin.
        for request in website.requests:
            self.assertEqual(request["headers"].get("Origin"), "app://main", request["path"])
        self.assertTrue(any(r["method"] == "OPTIONS" for r in website.requests))

        self.assertEqual(website.wait_for_post("/minimized"), {"resolved": None})
        self.assert_stays_hidden(bridge)
        self.assertTrue(bridge.alive())
        # Hidden, the page's timers still run and still reach the commands.
        self.assertEqual(website.wait_for_post("/hidden-tick-3"), {"visibility": "hidden", "status": True})

    def test_no_other_origin_gets_into_the_view(self):
        website = Website({})
        self.addCleanup(website.close)
        website.plan = {"fetches": [], "foreign": website.base("localhost") + "/foreign.html"}
        bridge = self.start(executable=PROBE,
                            settings={"update_interval_minutes": 30, "api_base_url": website.base()})
        self.assertEqual(website.wait_for_post("/still-here"), {"origin": "app://main"})
        pump(1.0)
        self.assertFalse(website.requested("/foreign.html"))
        self.assertEqual(len(windows_of(bridge.pid, only_visible=False)) >= 1, True)
        self.assertEqual(len(windows_of(bridge.pid, only_visible=True)), 1, "no second window")

    def test_the_file_dialog_answers_the_page_with_the_file_chosen_or_nothing(self):
        folder = tempfile.mkdtemp(prefix="tovrin-choose-")
        self.addCleanup(shutil.rmtree, folder, True)
        chosen = os.path.join(folder, "Quellmoor.lua")
        with open(chosen, "w", encoding="utf-8") as f:
            f.write("QuellmoorDB = {}\n")
        bridge, website = self.start_probe({"fetches": [], "choose": 2})
        self.shown_window(bridge)

        def dialog():
            return [int(w) for w in run("xdotool", "search", "--onlyvisible", "--name",
                                        "^Choose the SavedVariables file$").split()]
        def answer(window, *keys):
            pump(1.0)  # the dialog takes keys once it has drawn itself
            subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], check=True)
            for key in keys:
                subprocess.run(["xdotool", *key], check=True)
                pump(0.3)

        first = wait_until("the file dialog", dialog)[0]
        answer(first, ["key", "ctrl+l"], ["type", "--delay", "20", chosen], ["key", "Return"])
        self.assertEqual(website.wait_for_post("/chosen-1"), {"resolved": chosen})

        again = wait_until("the file dialog again", lambda: [w for w in dialog() if w != first])[0]
        answer(again, ["key", "Escape"])
        self.assertEqual(website.wait_for_post("/chosen-2"), {"resolved": None})
        # GTK's dialog may complain of the synthetic key that closed it reaching a widget
        # already gone; the bridge itself has nothing to say.
        said = [line for line in bridge.stderr().splitlines() if line and not line.startswith("(com.tovrin.bridge:")]
        self.assertEqual(said, [])

    def test_other_commands_are_answered_while_the_file_dialog_is_open(self):
        bridge, website = self.start_probe({"fetches": [], "statusWhileChoosing": True})
        self.shown_window(bridge)
        dialog = wait_until("the file dialog", lambda: run("xdotool", "search", "--onlyvisible", "--name",
                                                           "^Choose the SavedVariables file$").split())
        status = website.wait_for_post("/status-while-choosing")
        self.assertIn("resolved", status, status)
        self.assertIn("nextUpdateUnixSeconds", status["resolved"])
        # Still open: the status came without the member's answer.
        self.assertTrue(run("xdotool", "search", "--onlyvisible", "--name", "^Choose the SavedVariables file$").split())
        pump(1.0)
        subprocess.run(["xdotool", "windowactivate", "--sync", dialog[0]], check=True)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        self.assertEqual(website.wait_for_post("/chosen-1"), {"resolved": None})

    def test_a_message_not_posted_by_the_top_frames_bridge_runs_no_command(self):
        website = Website({"fetches": [], "stray": True})
        self.addCleanup(website.close)
        bridge = self.start(executable=PROBE,
                            settings={"update_interval_minutes": 30, "api_base_url": website.base()})
        with open(bridge.settings_file(), encoding="utf-8") as f:
            settings_before = f.read()
        report = website.wait_for_post("/stray-report")
        refused = {"resolved": json.dumps(
            {"ok": False, "error": "Commands are only available to the bridge's own page."},
            separators=(",", ":"))}
        self.assertEqual(report["byHand"], refused)
        self.assertEqual(report["fromFrame"], refused)
        self.assertEqual(report["stillWorks"]["resolved"]["apiBaseUrl"], website.base())
        with open(bridge.settings_file(), encoding="utf-8") as f:
            self.assertEqual(f.read(), settings_before)

    def test_a_command_message_over_64_mib_is_refused_before_it_is_posted_or_read(self):
        website = Website({"fetches": [], "oversize": True})
        self.addCleanup(website.close)
        bridge = self.start(executable=PROBE,
                            settings={"update_interval_minutes": 30, "api_base_url": website.base()})
        with open(bridge.settings_file(), encoding="utf-8") as f:
            settings_before = f.read()
        report = website.wait_for_post("/oversize-report")
        too_large = "Malformed command message: it is larger than 64 MiB."
        self.assertEqual(report["accented"], {"rejected": too_large, "type": "string"})
        self.assertEqual(report["numbers"], {"rejected": too_large, "type": "string"})
        self.assertEqual(report["postedWhileRefusing"], 0, "refused by the script, never posted")
        self.assertEqual(report["postedAfter"], 1)
        self.assertEqual(report["stillWorks"]["resolved"]["apiBaseUrl"], website.base())
        # Refused by its length, before the handler reads it (it lacks the script's key,
        # which the handler looks for only in a message it has read).
        self.assertEqual(report["byHand"], {"resolved": json.dumps({"ok": False, "error": too_large},
                                                                   separators=(",", ":"))})
        with open(bridge.settings_file(), encoding="utf-8") as f:
            self.assertEqual(f.read(), settings_before)
        self.assertTrue(bridge.alive())

    def test_a_page_of_another_origin_cannot_reach_any_command(self):
        website = Website({})
        self.addCleanup(website.close)
        website.plan = {"fetches": [], "foreign": website.base("localhost") + "/foreign.html"}
        bridge = self.start(executable=UNCONFINED,
                            settings={"update_interval_minutes": 30, "api_base_url": website.base()})
        with open(bridge.settings_file(), encoding="utf-8") as f:
            settings_before = f.read()
        report = website.wait_for_post("/foreign-report")
        refused = {"resolved": json.dumps(
            {"ok": False, "error": "Commands are only available to the bridge's own page."},
            separators=(",", ":"))}
        self.assertEqual(report["origin"], website.base("localhost"))
        self.assertEqual(report["bridgeGlobal"], "undefined")
        self.assertEqual(report["getToken"], refused)
        self.assertEqual(report["saveConfig"], refused)
        with open(bridge.settings_file(), encoding="utf-8") as f:
            self.assertEqual(f.read(), settings_before)

    def test_copy_diagnostics_puts_the_report_on_the_desktops_clipboard(self):
        bridge = self.start(settings={"update_interval_minutes": 45})
        window = self.shown_window(bridge)
        self.watcher.wait_for_item()
        [web] = wait_until("the page's web process", lambda: web_process_ids(bridge.pid))
        # The page has loaded and its script has run: one press must find the link.
        wait_settled("the page to settle", web)
        subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], check=True)
        # From the document's start, Shift+Tab wraps round to its last control, the link;
        # Return on it is the member's own activation, as a click is. Once only: a
        # second Shift+Tab would land on "Minimize to tray".
        subprocess.run(["xdotool", "key", "shift+Tab", "Return"], check=True)
        clipboard = desktop_clipboard()
        report = wait_until("the report on the clipboard", clipboard.wait_for_text)
        lines = report.split("\n")
        self.assertEqual(lines[0], "Tovrin Bridge diagnostics")
        for line in ["Sync interval: 45 minutes", "Tray host: yes", "Page host: running", "Token stored: no"]:
            self.assertIn(line, lines, report)


def desktop_clipboard():
    """The display's CLIPBOARD selection, as another program on the desktop reads it.
    GTK is taken in only here: the other tests' process keeps no display of its own."""
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, Gtk
    return Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)


def process_state(pid):
    """The kernel's one-letter state of a process ("T" when stopped), or None once it
    has gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rindex(")") + 2:].split()[0]


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) + int(fields[12])  # utime, stime


def wait_settled(what, pid):
    """Waits until a process has used no processor time for a second, or has ended: a
    web process that has loaded its page and run what the page runs at its start, or
    whose page has been released."""
    previous = [None]

    def settled():
        ticks, previous[0] = previous[0], cpu_ticks(pid)
        if previous[0] is None:
            return True
        pump(1.0)
        return ticks is not None and ticks == previous[0]

    wait_until(what, settled, timeout=60)


class HungPage(BridgeTestCase):
    """The page runs each sync, so a page whose web process hangs must not stop the
    schedule: the bridge records the due sync it never ran, loads the page afresh in a
    new web process and the next sync goes up (run under with-session --display, with
    the keyring and the project's guild-site)."""

    TOKEN = "hung-page-Vd3kQ8rLx2"
    MEMBER = "Orlen Vasko"
    GUILD = "Quellmoor Vanguard"
    NOT_RUN = "The sync did not run: the page did not answer."
    # The watchdog's wait for a page that does not start a due sync is two minutes;
    # the game's save counts once the file has rested ten seconds. Generous beyond.
    RECORDED_WITHIN = 10 + 120 + 120

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="tovrin-app-hung-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.site = GuildSite(self.folder, tokens=[{"token": self.TOKEN, "memberName": self.MEMBER,
                                                    "guildName": self.GUILD}])
        self.addCleanup(self.site.close)
        self.game = Game(os.path.join(self.folder, "Game"), account="HUNG")
        self.config_home = os.path.join(self.folder, "config")
        os.makedirs(self.config_home)

    def set_up_member(self, interval_minutes):
        """The address, the file, a verified token in the keyring and the interval, as
        the page stores them."""
        requests = [
            {"cmd": "save_sync_config", "args": {"apiBaseUrl": self.site.base,
                                                  "savedVariablesPath": self.game.saved_variables}},
            {"cmd": "save_token", "args": {"token": self.TOKEN}},
            {"cmd": "save_token_verification", "args": {"memberName": self.MEMBER, "guildName": self.GUILD}},
            {"cmd": "set_update_interval", "args": {"minutes": interval_minutes}},
        ]
        lines = "".join(json.dumps({"id": number, **request}) + "\n" for number, request in enumerate(requests, 1))
        result = subprocess.run([BRIDGE_HOST], input=lines.encode(), capture_output=True, timeout=60, check=False,
                                env=dict(os.environ, XDG_CONFIG_HOME=self.config_home))
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        for line in result.stdout.decode().splitlines():
            reply = json.loads(line)
            self.assertTrue(reply["ok"], reply)

    def game_saves(self, note):
        text = f'QuellmoorDB = {{\n  ["version"] = 8,\n  ["note"] = "{note}",\n}}\n'.encode()
        with open(self.game.saved_variables, "wb") as f:
            f.write(text)
        return text

    def uploads(self):
        return self.site.requests("POST", "/sync/savedvariables")

    def tooltip(self, tray):
        return tray.properties()["ToolTip"][2]

    def test_a_due_sync_on_a_stopped_web_process_is_recorded_and_the_next_one_runs_in_a_new_one(self):
        began = time.monotonic()
        # Four minutes: the hidden bridge keeps its page while the next sync follows
        # the last (here, the start) by less than five, so the page is still there to
        # hang when the sync falls due. Started shown and then closed: a hidden start
        # would load no page before the sync is due.
        self.set_up_member(interval_minutes=4)
        bridge = self.start(config_home=self.config_home)
        tray = self.watcher.wait_for_item()
        close_window(self.shown_window(bridge))
        self.wait_hidden(bridge)
        [hung] = wait_until("the page's web process", lambda: web_process_ids(bridge.pid), timeout=60)

        # Stopped once it has settled after its start: WebKit reads a new web
        # process's id from it as it starts, a read nothing should interrupt.
        wait_settled("the page to settle", hung)
        os.kill(hung, signal.SIGSTOP)

        def let_go():
            for sig in (signal.SIGKILL, signal.SIGCONT):
                try:
                    os.kill(hung, sig)
                except ProcessLookupError:
                    pass
        self.addCleanup(let_go)
        wait_until("the web process to stop", lambda: process_state(hung) == "T")

        # The game saves: the sync falls due, and the page never answers.
        self.game_saves("before the hang")
        line = wait_until("the sync that did not run in the sync log",
                          lambda: [line for line in sync_log_lines() if " not-run " in line],
                          timeout=self.RECORDED_WITHIN)
        self.assertTrue(line[0].endswith(" not-run not-run " + self.NOT_RUN), line)
        recorded_at = time.monotonic()
        wait_until("the tooltip to tell it",
                   lambda: self.tooltip(tray) == "Tovrin Bridge \u2014 sync failed: " + self.NOT_RUN)
        self.assertEqual(self.uploads(), [])

        # The page is loaded afresh, in a web process of its own, and finds the next
        # sync at the retry five minutes on: the save that made the hung one due goes
        # up then, not at once. (With the retry that far away, the page may be released
        # again meanwhile.)
        [fresh] = wait_until("the page in a new web process",
                             lambda: [pid for pid in web_process_ids(bridge.pid) if pid != hung], timeout=60)
        wait_settled("the new page to settle", fresh)
        self.assertEqual(self.uploads(), [])

        # The next save: the sync runs now, not at the retry five minutes on.
        saved = self.game_saves("after the hang")
        wait_until("the upload", self.uploads, timeout=120)
        self.assertIn(process_state(hung), ("T", None), "the hung process never ran again")
        [upload] = self.uploads()
        self.assertEqual(json.loads(upload["body"])["text"].encode(), saved)
        self.assertEqual(upload["headers"]["authorization"], "Bearer " + self.TOKEN)
        wait_until("the sync in the log", lambda: " ok Uploaded " in sync_log_lines()[-1], timeout=60)
        wait_until("the tooltip to tell it",
                   lambda: self.tooltip(tray).startswith("Tovrin Bridge \u2014 last sync at "))
        log = sync_log_lines()
        self.assertEqual([entry.split(" ")[1] for entry in log], ["not-run", "ok"], log)
        self.assertFalse(any(self.TOKEN in entry for entry in log))
        self.assertTrue(bridge.alive())
        self.assertEqual(windows_of(bridge.pid, only_visible=True), [], "the window stayed in the tray")
        print(f"recorded {recorded_at - began:.0f} s after the start, uploaded "
              f"{time.monotonic() - recorded_at:.0f} s after that", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
