"""Helpers for driving the real Tovrin Bridge inside scripts/with-session --display:
the bridge's process, its windows on the X display, a StatusNotifierWatcher that the
test owns on the session bus, and a small website that the page reports to.

Run with Debian's python3 (python3-gi).
"""

import http.server
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

TITLE = "Tovrin Bridge"
WAIT_SECONDS = 30


# Contexts pump() turns besides the default one (a released HeldKeyring's).
SERVED_CONTEXTS = []


def pump(seconds=0.0):
    """Runs the test's GLib main loop (the watcher answers through it)."""
    end = time.monotonic() + seconds
    while True:
        for context in [GLib.MainContext.default(), *SERVED_CONTEXTS]:
            while context.pending():
                context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_until(what, predicate, timeout=WAIT_SECONDS):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


# --------------------------------------------------------------------------------
# The bridge's process
# --------------------------------------------------------------------------------
class Bridge:
    """One bridge process with its own configuration folder (settings, autostart)."""

    def __init__(self, executable, args=(), settings=None, config_home=None, env=None):
        self.own_config = config_home is None
        self.config_home = config_home or tempfile.mkdtemp(prefix="tovrin-app-config-")
        if settings is not None:
            folder = os.path.join(self.config_home, "com.tovrin.bridge")
            os.makedirs(folder)
            with open(os.path.join(folder, "settings.json"), "w", encoding="utf-8") as f:
                f.write(settings if isinstance(settings, str) else json.dumps(settings))
        self.stderr_path = os.path.join(self.config_home, "stderr.txt")
        environment = dict(os.environ, XDG_CONFIG_HOME=self.config_home)
        for key, value in (env or {}).items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = value
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen([executable, *args], env=environment, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr)

    @property
    def pid(self):
        return self.process.pid

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_exit(self, timeout=WAIT_SECONDS):
        end = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > end:
                raise AssertionError("the bridge did not end")
            pump(0.05)
        return self.process.returncode

    def alive(self):
        return self.process.poll() is None

    def autostart_entry(self):
        return os.path.join(self.config_home, "autostart", "com.tovrin.bridge.desktop")

    def settings_file(self):
        return os.path.join(self.config_home, "com.tovrin.bridge", "settings.json")

    def close(self):
        stop_process(self.process)
        if self.own_config:
            shutil.rmtree(self.config_home, ignore_errors=True)


# --------------------------------------------------------------------------------
# Windows on the X display
# --------------------------------------------------------------------------------
def stop_process(process):
    """Ends a process we started, by its id: politely first, then for good."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=False).stdout


def windows_of(pid, only_visible):
    """The bridge's windows: the page host's, a child of the bridge's process."""
    found = []
    for owner in [pid] + [child for child, _ in descendants(pid)]:
        command = ["xdotool", "search", "--all", "--pid", str(owner), "--name", "^" + TITLE + "$"]
        if only_visible:
            command.insert(2, "--onlyvisible")
        found += [int(w) for w in run(*command).split()]
    return found


def child_processes(pid):
    """(id, name) of every process whose parent is pid; the kernel keeps 15
    characters of a name ("WebKitWebProces")."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            found.append((int(entry), stat[stat.index("(") + 1:stat.rindex(")")]))
    return found


def descendants(pid):
    """(id, name) of every process below pid: its children, theirs, and so on."""
    found = []
    for child in child_processes(pid):
        found.append(child)
        found += descendants(child[0])
    return found


def page_host_ids(pid):
    """The ids of the bridge's page host (the window and its page): none while the
    page is released."""
    return [child for child, name in child_processes(pid) if name.startswith("tovrin-bridge")]


def web_process_ids(pid):
    """The ids of the processes that run the bridge's page (WebKit's web process)."""
    return [child for child, name in descendants(pid) if name.startswith("WebKitWebProc")]


def visible_window(pid):
    found = windows_of(pid, only_visible=True)
    return found[0] if len(found) == 1 else None


def window_info(window):
    info = {}
    for line in run("xwininfo", "-id", str(window)).splitlines():
        key, sep, value = line.strip().partition(":")
        if sep:
            info[key.strip()] = value.strip()
    return info


def inner_size(window):
    info = window_info(window)
    return int(info["Width"]), int(info["Height"])


def is_viewable(window):
    return window_info(window).get("Map State") == "IsViewable"


def net_wm_state(window):
    return run("xprop", "-id", str(window), "_NET_WM_STATE")


def active_window():
    out = run("xdotool", "getactivewindow").strip()
    return int(out) if out else None


def close_window(window):
    """What the title bar's close button does: _NET_CLOSE_WINDOW to the window manager."""
    subprocess.run(["wmctrl", "-i", "-c", hex(window)], check=True)


def minimize_window(window):
    subprocess.run(["xdotool", "windowminimize", str(window)], check=True)


def resize_window(window, width, height):
    subprocess.run(["xdotool", "windowsize", str(window), str(width), str(height)], check=True)


# --------------------------------------------------------------------------------
# The notification area's side of the tray: org.kde.StatusNotifierWatcher
# --------------------------------------------------------------------------------
WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>"""
WATCHER_NAME = "org.kde.StatusNotifierWatcher"


class Watcher:
    """Owns the watcher's name on its own connection and records registrations."""

    def __init__(self, export=True, host=True):
        self.host = host  # whether a notification area has registered with it
        self.bus = Gio.DBusConnection.new_for_address_sync(
            Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None),
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.registrations = []  # (sender, service)
        self.registration_id = 0
        if export:
            self.export()
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", GLib.Variant("(su)", (WATCHER_NAME, 4)), None,
                                   Gio.DBusCallFlags.NONE, -1, None)
        assert reply.unpack()[0] == 1, "the test could not own the watcher's name"

    def export(self):
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.registration_id = self.bus.register_object(
            "/StatusNotifierWatcher", info, self._on_call, self._on_property, None)

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.registrations.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _on_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [service for _, service in self.registrations])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.host)
        return GLib.Variant("i", 0)

    def wait_for_item(self, count=1):
        wait_until("the tray item to register", lambda: len(self.registrations) >= count)
        sender, service = self.registrations[-1]
        return TrayItem(self.bus, service if not service.startswith("/") else sender)

    def close(self):
        """Gives up the name, as a notification area that quits does. Idempotent."""
        if self.bus.is_closed():
            return
        if self.registration_id:
            self.bus.unregister_object(self.registration_id)
        self.bus.close_sync(None)


NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
    <signal name="ActionInvoked"><arg name="id" type="u"/><arg name="action_key" type="s"/></signal>
    <signal name="NotificationClosed"><arg name="id" type="u"/><arg name="reason" type="u"/></signal>
  </interface>
</node>"""


class Notifications:
    """A notification daemon on the test's bus that records what it is asked to show."""

    def __init__(self):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None),
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.shown = []  # dicts of the Notify arguments
        info = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]
        self.registration_id = self.bus.register_object(
            "/org/freedesktop/Notifications", info, self._on_call, None, None)
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", GLib.Variant("(su)", ("org.freedesktop.Notifications", 4)), None,
                                   Gio.DBusCallFlags.NONE, -1, None)
        assert reply.unpack()[0] == 1, "the test could not own the notification daemon's name"

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "Notify":
            names = ["app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints", "expire_timeout"]
            self.shown.append(dict(zip(names, params.unpack())))
            invocation.return_value(GLib.Variant("(u)", (len(self.shown),)))
        else:
            invocation.return_value(GLib.Variant("(as)", (["body"],)))

    def click(self, number):
        """The member clicks notification `number` (1 for the first shown): the daemon
        invokes its default action and closes it, as notification daemons do."""
        self.bus.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                             "ActionInvoked", GLib.Variant("(us)", (number, "default")))
        self.bus.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                             "NotificationClosed", GLib.Variant("(uu)", (number, 2)))
        self.bus.flush_sync(None)

    def close(self):
        if self.bus.is_closed():
            return
        self.bus.unregister_object(self.registration_id)
        self.bus.close_sync(None)


SECRETS_XML = """
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/>
      <arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/>
      <arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/>
      <arg name="locked" type="ao" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
</node>"""


class HeldKeyring:
    """A Secret Service that takes every call and answers none, as a keyring waiting on
    its unlock prompt does, until release(); from then on it refuses every call. Needs a
    session without a real keyring (scripts/with-session --no-keyring).

    Its calls are dispatched in a main context of its own, which nothing turns while the
    keyring is held."""

    REFUSAL = "The test's keyring stays locked"

    def __init__(self):
        self.context = GLib.MainContext.new()
        self.context.push_thread_default()
        try:
            self.bus = Gio.DBusConnection.new_for_address_sync(
                Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None),
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            info = Gio.DBusNodeInfo.new_for_xml(SECRETS_XML).interfaces[0]
            self.registration_id = self.bus.register_object(
                "/org/freedesktop/secrets", info, self._on_call, self._on_property, None)
        finally:
            self.context.pop_thread_default()
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", GLib.Variant("(su)", ("org.freedesktop.secrets", 4)), None,
                                   Gio.DBusCallFlags.NONE, -1, None)
        assert reply.unpack()[0] == 1, "the test could not own the Secret Service's name"

    def asked(self):
        """Whether a call is waiting."""
        return self.context.pending()

    def release(self):
        SERVED_CONTEXTS.append(self.context)

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", self.REFUSAL)

    def _on_property(self, connection, sender, path, interface, name):
        return GLib.Variant("ao", [])

    def close(self):
        if self.context in SERVED_CONTEXTS:
            SERVED_CONTEXTS.remove(self.context)
        if self.bus.is_closed():
            return
        self.bus.unregister_object(self.registration_id)
        self.bus.close_sync(None)


class TrayItem:
    """The bridge's StatusNotifierItem and its dbusmenu, as a tray host reads them."""

    ITEM = "org.kde.StatusNotifierItem"
    MENU = "com.canonical.dbusmenu"

    def __init__(self, bus, name):
        self.bus = bus
        self.name = name

    def _call(self, path, interface, method, params, reply_type=None):
        # The test's own loop turns while it waits: the bridge may be asking the test's
        # watcher something as it handles the call (whether a tray host is there).
        done = []
        self.bus.call(self.name, path, interface, method, params,
                      GLib.VariantType(reply_type) if reply_type else None,
                      Gio.DBusCallFlags.NONE, 10000, None,
                      lambda bus, result: done.append(result))
        wait_until(f"the bridge to answer {method}", lambda: done, timeout=15)
        return self.bus.call_finish(done[0])

    def properties(self):
        reply = self._call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                           GLib.Variant("(s)", (self.ITEM,)), "(a{sv})")
        return reply.unpack()[0]

    def menu_path(self):
        return self.properties()["Menu"]

    def activate(self):
        self._call("/StatusNotifierItem", self.ITEM, "Activate", GLib.Variant("(ii)", (0, 0)))

    def layout(self):
        """The menu's items: [(dbusmenu id, properties)] in order."""
        reply = self._call(self.menu_path(), self.MENU, "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _, (_, _, children) = reply.unpack()
        return [(child[0], child[1]) for child in children]

    def item_id(self, label):
        for item_id, props in self.layout():
            if props.get("label") == label:
                return item_id
        raise AssertionError("no menu item " + label)

    def click(self, label):
        self._call(self.menu_path(), self.MENU, "Event",
                   GLib.Variant("(isvu)", (self.item_id(label), "clicked", GLib.Variant("i", 0), 0)))

    def owned(self):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", GLib.Variant("(s)", (self.name,)), None,
                                   Gio.DBusCallFlags.NONE, -1, None)
        return reply.unpack()[0]


# --------------------------------------------------------------------------------
# The website the probe page talks to
# --------------------------------------------------------------------------------
def non_loopback_address():
    """An IPv4 address of this machine other than loopback, or None."""
    for address in run("hostname", "-I").split():
        if "." in address and not address.startswith("127."):
            return address
    return None


class Website:
    """Answers GET /plan with the test's plan, serves the foreign page, and records
    every request with its method, path, headers and body. CORS for everyone."""

    def __init__(self, plan):
        self.plan = plan
        self.requests = []
        here = os.path.dirname(os.path.abspath(__file__))
        files = {
            "/foreign.html": ("text/html", os.path.join(here, "foreign_page.html")),
            "/foreign.js": ("text/javascript", os.path.join(here, "foreign_page.js")),
        }
        website = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def _cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "Authorization")

            def _record(self, body=None):
                website.requests.append({"method": self.command, "path": self.path,
                                         "headers": dict(self.headers), "body": body})

            def do_OPTIONS(self):
                self._record()
                self.send_response(204)
                self._cors()
                self.end_headers()

            def do_GET(self):
                self._record()
                if self.path == "/plan":
                    body, kind = json.dumps(website.plan).encode(), "application/json"
                elif self.path in files:
                    kind, path = files[self.path]
                    with open(path, "rb") as f:
                        body = f.read()
                else:
                    body, kind = b"hello", "text/plain"
                self.send_response(200)
                self._cors()
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                self._record(json.loads(self.rfile.read(length) or b"null"))
                self.send_response(204)
                self._cors()
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("0.0.0.0", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def base(self, host="127.0.0.1"):
        return f"http://{host}:{self.port}"

    def posted(self, path):
        for request in self.requests:
            if request["method"] == "POST" and request["path"] == path:
                return request["body"]
        return None

    def wait_for_post(self, path):
        return wait_until("the page to post " + path, lambda: self.posted(path) is not None) and self.posted(path)

    def requested(self, path):
        return any(request["path"] == path for request in self.requests)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def sync_log_lines():
    """The bridge's sync log, a line each, as the session's state folder holds it."""
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.environ["HOME"], ".local", "state")
    try:
        with open(os.path.join(state, "com.tovrin.bridge", "sync.log"), encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
