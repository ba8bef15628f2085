"""What the end-to-end tests set up around the bridge: the guild website (the
project's guild-site on a loopback port), a game folder, and the means to check
the keyring and the add-on data file from outside the bridge."""

import json
import os
import shutil
import subprocess
import time
import urllib.request

from desktop import stop_process  # tests/app's helpers, on the path set by the tests

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SERVER = os.path.join(ROOT, "tools", "guild-site", "server.js")
DEMO_DATA = os.path.join(ROOT, "tools", "guild-site", "demo-data")
DUMP_WEB_DATA = os.path.join(ROOT, "tests", "core", "dump_web_data.lua")


# --------------------------------------------------------------------------------
# The guild website
# --------------------------------------------------------------------------------
class GuildSite:
    """guild-site on a free loopback port, answering the page's origin, with its
    control API for reading what was asked. Its data folder is a copy of the demo
    data that the test may change between requests (the site reads it every time)."""

    def __init__(self, folder, tokens=(), webdata=None):
        self.data = os.path.join(folder, "site-data")
        shutil.copytree(DEMO_DATA, self.data)
        if tokens:
            self.write("tokens.json", list(tokens))
        if webdata is not None:
            self.write("webdata.json", webdata)
        self.log_path = os.path.join(folder, "guild-site.log")
        node = os.environ.get("TOVRIN_NODE") or shutil.which("node") or "node"
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [node, SERVER, "--port", "0", "--host", "127.0.0.1", "--data", self.data,
                 "--allow-origin", "app://main", "--control"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
        line = self.process.stdout.readline().decode()
        if not line.startswith("guild-site listening on "):
            self.close()
            raise AssertionError("guild-site did not start: " + line + self.log())
        self.base = line.split(" on ", 1)[1].strip()

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def read(self, name):
        with open(os.path.join(self.data, name), encoding="utf-8") as f:
            return json.load(f)

    def write(self, name, value):
        with open(os.path.join(self.data, name), "w", encoding="utf-8") as f:
            json.dump(value, f, ensure_ascii=False, indent=2)

    def _control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.load(reply)

    def requests(self, method=None, path=None):
        """The requests recorded so far (preflights included unless a method is given)."""
        return [r for r in self._control("GET", "/__control/requests")
                if (method is None or r["method"] == method) and (path is None or r["path"] == path)]

    def reset(self):
        self._control("POST", "/__control/reset", {})

    def close(self):
        stop_process(self.process)
        self.process.stdout.close()


# --------------------------------------------------------------------------------
# The game folder
# --------------------------------------------------------------------------------
# What the game writes: a byte-order mark, CR LF line ends, text beyond ASCII and
# the characters JSON has to escape, so that an upload that is not byte for byte
# the file shows.
SAVED_VARIABLES = (
    "\ufeff\r\n"
    "QuellmoorDB = {\r\n"
    "\t[\"profileKeys\"] = {\r\n"
    "\t\t[\"Ældric - Sturmwacht\"] = \"Default\",\r\n"
    "\t},\r\n"
    "\t[\"notes\"] = \"tab\\there, quote \\\" and back\\\\slash\",\r\n"
    "\t[\"raidNote\"] = \"Ember Vault — wing 1 ✓\",\r\n"
    "}\r\n"
)


class Game:
    """<root>/WTF/Account/<account>/SavedVariables/Quellmoor.lua and the add-on folder
    <root>/Interface/AddOns/Quellmoor, where the bridge writes its data file."""

    def __init__(self, root, account="E2E", text=SAVED_VARIABLES):
        self.root = root
        self.saved_variables = os.path.join(root, "WTF", "Account", account, "SavedVariables", "Quellmoor.lua")
        self.addon = os.path.join(root, "Interface", "AddOns", "Quellmoor")
        self.data_file = os.path.join(self.addon, "WebSyncBridgeData.lua")
        os.makedirs(os.path.dirname(self.saved_variables))
        os.makedirs(self.addon)
        self.saved_variables_bytes = text.encode("utf-8")
        with open(self.saved_variables, "wb") as f:
            f.write(self.saved_variables_bytes)


# --------------------------------------------------------------------------------
# The keyring, as secret-tool sees it
# --------------------------------------------------------------------------------
def stored_token():
    """The token in the session's keyring, or None."""
    result = subprocess.run(["secret-tool", "lookup", "service", "com.tovrin.bridge", "user", "api-token"],
                            capture_output=True, check=False)
    return result.stdout.decode() if result.returncode == 0 else None


def files_containing(needle, folders):
    """Every file under the folders whose bytes contain needle."""
    found = []
    data = needle.encode()
    for folder in folders:
        for parent, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(parent, name)
                try:
                    with open(path, "rb") as f:
                        if data in f.read():
                            found.append(path)
                except OSError:
                    pass  # sockets, vanished files
    return found


# --------------------------------------------------------------------------------
# The add-on data file in Lua 5.1
# --------------------------------------------------------------------------------
def lua_web_data(path):
    """NS.WebData after loading the file the way the game does, as dump_web_data.lua
    prints it: one value a line, keys sorted."""
    result = subprocess.run(["lua5.1", DUMP_WEB_DATA, path], capture_output=True, check=False)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return result.stdout.decode()


def expected_web_data(document):
    """What the add-on should find in NS.WebData for a website data document: the
    add-on's Lua names, a missing text as empty text, a missing flag or count as false
    or 0, a value that is absent or null left out, an empty tenure name replaced by
    its key."""

    def present(record, names):
        return {name: record[name] for name in names if record.get(name) is not None}

    web_data = present(document, ["syncedAt", "maxOfficerRankIndex"])
    web_data["websiteURL"] = document.get("websiteUrl", "")
    web_data["discordURL"] = document.get("discordUrl", "")
    web_data["memberTenure"] = {
        key: {"name": record.get("name") or key,
              "joinedEstimated": record.get("joinedEstimated", False),
              "manualOverride": record.get("manualOverride", False),
              **present(record, ["joinedAt", "rankChangedAt", "updatedAt"])}
        for key, record in document.get("memberTenure", {}).items()
    }
    web_data["calendar"] = [
        {**{name: event.get(name, "") for name in ["id", "title", "category", "dateKey", "time", "dateTime"]},
         **present(event, ["instanceId", "instanceName", "zone", "raidLeader", "notes"]),
         "openAttendance": event.get("openAttendance", False),
         "repeatWeekly": event.get("repeatWeekly", False),
         "signups": {name: event.get("signups", {}).get(name, 0) for name in ["accepted", "tentative", "declined"]}}
        for event in document.get("calendar", [])
    ]
    web_data["accountCharacters"] = [
        {"name": character.get("name", ""),
         **present(character, ["realm", "level", "className"]),
         "isPrimary": character.get("isPrimary", False)}
        for character in document.get("accountCharacters", [])
    ]
    return lua_dump("WebData", web_data)


def lua_dump(prefix, value):
    """A value in dump_web_data.lua's form: lists become tables keyed 1..n, keys in
    Lua's order (numbers first, texts by their bytes), texts quoted with control
    characters, quotes and backslashes as \\ddd."""
    if isinstance(value, list):
        value = {index: item for index, item in enumerate(value, start=1)}
    if isinstance(value, dict):
        if not value:
            return f"{prefix} = {{}}\n"
        keys = sorted(value, key=lambda k: (0, k, b"") if isinstance(k, int) else (1, 0, k.encode()))
        return "".join(lua_dump(prefix + lua_key(key), value[key]) for key in keys)
    if isinstance(value, bool):
        return f"{prefix} = boolean:{'true' if value else 'false'}\n"
    if isinstance(value, int):
        return f"{prefix} = {value}\n"
    return f"{prefix} = {lua_quote(value)}\n"


def lua_key(key):
    return f"[{key}]" if isinstance(key, int) else f"[{lua_quote(key)}]"


def lua_quote(text):
    out = []
    for ch in text:
        if ord(ch) < 32 or ord(ch) == 127 or ch in '"\\':
            out.append(f"\\{ord(ch):03d}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def wait_for_file(path, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + path)
