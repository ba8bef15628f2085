"""The bridge's window as a screen reader sees it: the page's fields, buttons and
lines through AT-SPI, and typing through AT-SPI's synthesized key events.

Fields and buttons are found by their accessible names (their labels and captions);
the page's lines, which have no name, by the id WebKit exposes as an attribute.

WebKitGTK's web content offers no EditableText interface, so text is typed the way a
person types it: focus the field, select what is in it, type over it.
"""

import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from desktop import WAIT_SECONDS, pump, stop_process  # noqa: E402

FIELD_ROLES = (Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT)


class AccessibilityBus:
    """The session's accessibility bus and its registry, which a desktop session
    normally provides. Started before the bridge so that the bridge's toolkit and its
    web process find it; stopped by process id."""

    LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
    REGISTRY = "/usr/libexec/at-spi2-registryd"

    def __init__(self, log_dir):
        self.processes = []
        self.log = open(os.path.join(log_dir, "at-spi.log"), "wb")
        self._start([self.LAUNCHER, "--launch-immediately"])
        wait_for("the accessibility bus", lambda: _bus_has_name(["--session"], "org.a11y.Bus"))
        address = _a11y_bus_address()
        self._start([self.REGISTRY])
        wait_for("the accessibility registry", lambda: _bus_has_name(["--address", address],
                                                                      "org.a11y.atspi.Registry"))
        Atspi.init()

    def _start(self, command):
        self.processes.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.log,
                                               stderr=self.log))

    def close(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.log.close()


def _gdbus_call(bus, dest, path, method, *args):
    return subprocess.run(["gdbus", "call", *bus, "--dest", dest, "--object-path", path,
                           "--method", method, *args],
                          capture_output=True, text=True, check=False).stdout


def _bus_has_name(bus, name):
    return "true" in _gdbus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.NameHasOwner", name)


def _a11y_bus_address():
    # The reply is a one-string tuple: ('unix:path=...,guid=...',)
    reply = _gdbus_call(["--session"], "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress")
    return reply.strip()[2:-3]


def wait_for(what, predicate, timeout=WAIT_SECONDS):
    end = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < end:
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # noqa: BLE001 - the tree changes under us; try again
            last_error = error
        pump(0.1)
    raise AssertionError(f"timed out waiting for {what}" + (f" (last error: {last_error})" if last_error else ""))


def _attributes(node):
    try:
        return node.get_attributes() or {}
    except Exception:  # noqa: BLE001 - a node that went away while we walked
        return {}


def _walk(node):
    yield node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from _walk(child)


def text_of(node):
    if "Text" not in node.get_interfaces():
        return node.get_name()
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def _parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            stat = f.read()
    except OSError:
        return None
    return int(stat[stat.rindex(")") + 2:].split()[1])


class Page:
    """The page in the bridge's window, found through the bridge's process id: the
    window is its page host's, a child process that the bridge starts again when it
    needs the page after letting it go."""

    def __init__(self, pid):
        self.pid = pid
        self.document = wait_for("the bridge's page in the accessibility tree", self._find_document)

    def _find_document(self):
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is None or _parent_of(app.get_process_id()) != self.pid:
                continue
            for node in _walk(app):
                if node.get_role() == Atspi.Role.DOCUMENT_WEB and self._has_heading(node):
                    return node
        return None

    @staticmethod
    def _has_heading(document):
        return any(node.get_role() == Atspi.Role.HEADING for node in _walk(document))

    def _nodes(self):
        # The bridge lets its page go while the window is hidden and loads it again
        # later: a new document then stands where the old one was.
        if not self._document_alive():
            self.document = wait_for("the bridge's page in the accessibility tree", self._find_document)
        self.document.clear_cache()
        return _walk(self.document)

    def _document_alive(self):
        try:
            self.document.clear_cache()
            return (self.document.get_role() == Atspi.Role.DOCUMENT_WEB
                    and not self.document.get_state_set().contains(Atspi.StateType.DEFUNCT)
                    and self.document.get_child_count() > 0)
        except Exception:  # noqa: BLE001 - the page's process has gone
            return False

    def _find(self, what, match):
        for node in self._nodes():
            if match(node):
                return node
        raise LookupError(what)

    # ---- finding --------------------------------------------------------------------
    def by_id(self, element_id):
        """The element with this id, or None while it is hidden (not in the tree)."""
        for node in self._nodes():
            if _attributes(node).get("id") == element_id:
                return node
        return None

    def field(self, label):
        return self._find("field " + label, lambda n: n.get_role() in FIELD_ROLES and n.get_name() == label)

    def button(self, name):
        return self._find("button " + name, lambda n: n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == name)

    def checkbox(self, name):
        return self._find("check box " + name, lambda n: n.get_role() == Atspi.Role.CHECK_BOX and n.get_name() == name)

    def names(self, role):
        return [n.get_name() for n in self._nodes() if n.get_role() == role]

    def texts(self, role):
        return [text_of(n) for n in self._nodes() if n.get_role() == role]

    # ---- reading ----------------------------------------------------------------------
    def line(self, element_id):
        """What a line shows; None while it is hidden."""
        node = self.by_id(element_id)
        return None if node is None else text_of(node)

    def value(self, label):
        return text_of(self.field(label))

    def wait_line(self, element_id, expected, timeout=WAIT_SECONDS):
        """Waits until the line shows `expected` (a text, or a test of the text) and
        returns its text; the failure names what the line showed last."""
        test = expected if callable(expected) else (lambda text: text == expected)
        seen = []

        def shows():
            text = self.line(element_id)
            seen.append(text)
            return test(text)

        try:
            wait_for(f"#{element_id} to show {expected!r}", shows, timeout)
        except AssertionError as error:
            raise AssertionError(f"{error}; it showed {seen[-1] if seen else None!r}") from None
        return seen[-1]

    @staticmethod
    def checked(node):
        return node.get_state_set().contains(Atspi.StateType.CHECKED)

    # ---- acting -----------------------------------------------------------------------
    def type_into(self, label, text, attempts=3):
        """Replaces the field's text with `text`, typed from the keyboard, and checks
        what the field then holds (a password field: one bullet a character). Typing
        starts over when a synthesized key went astray."""
        field = self.field(label)
        hidden = field.get_role() == Atspi.Role.PASSWORD_TEXT
        shown = "\u2022" * len(text) if hidden else text
        for attempt in range(attempts):
            wait_for("focus in " + label, lambda: Atspi.Component.grab_focus(field)
                     and field.get_state_set().contains(Atspi.StateType.FOCUSED))
            count = Atspi.Text.get_character_count(field)
            if count > 0:
                Atspi.Text.set_selection(field, 0, 0, count) or Atspi.Text.add_selection(field, 0, count)
                Atspi.generate_keyboard_event(KEYSYM_BACKSPACE, None, Atspi.KeySynthType.SYM)
            if text:
                Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)
            try:
                wait_for(f"{label} to hold {shown!r}", lambda: text_of(field) == shown, timeout=5)
                return
            except AssertionError:
                if attempt == attempts - 1:
                    raise

    def press(self, name):
        self._do(self.button(name), name)

    def toggle(self, name):
        self._do(self.checkbox(name), name)

    @staticmethod
    def _do(node, name):
        assert "Action" in node.get_interfaces() and Atspi.Action.get_n_actions(node) > 0, \
            f"{name} offers no action"
        assert Atspi.Action.do_action(node, 0), f"{name} refused its action"


KEYSYM_BACKSPACE = 0xFF08
