"""What the long-running benchmarks share: the bridge's process tree and its memory,
guild-site with its control API, the bridge set up through bridge-host as a member
would have it, and the sync log. Used by bench/soak/soak and bench/game-save/measure,
each inside scripts/with-session --display."""

import json
import os
import shutil
import subprocess
import sys
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, "tools", "guild-site", "server.js")
DEMO_DATA = os.path.join(ROOT, "tools", "guild-site", "demo-data")
TOKEN = "demo-token-quellmoor"
SAVED_VARIABLES_TEXT = 'QuellmoorDB = {\n  ["version"] = 7,\n  ["note"] = "a long night in the tray",\n}\n'


# ------------------------------------------------------------------------------
# Processes
# ------------------------------------------------------------------------------
def process_tree(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                    stat = f.read()
            except OSError:
                continue
            parents.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
    found, pending = [], [pid]
    while pending:
        current = pending.pop()
        found.append(current)
        pending.extend(parents.get(current, []))
    return found


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return ""


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def own_memory_kib(pid):
    """The process's own memory from /proc/PID/smaps_rollup, in KiB: Rss, Pss,
    Anonymous (its heap and other written pages no file backs) and the like."""
    found = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as f:
            for line in f:
                name, sep, rest = line.partition(":")
                if sep and rest.strip().endswith("kB"):
                    found[name] = int(rest.split()[0])
    except OSError:
        pass
    return found


def open_files(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def thread_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return 0


def tree_pss_mib(pid):
    return sum(pss_kib(p) for p in process_tree(pid)) / 1024


def web_processes(pid):
    return [p for p in process_tree(pid) if name_of(p).startswith("WebKitWebProc")]


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# ------------------------------------------------------------------------------
# The website
# ------------------------------------------------------------------------------
class Site:
    def __init__(self, folder):
        self.data = os.path.join(folder, "site-data")
        shutil.copytree(DEMO_DATA, self.data)
        self.process = subprocess.Popen(
            ["node", SERVER, "--port", "0", "--host", "127.0.0.1", "--data", self.data,
             "--allow-origin", "app://main", "--control"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        self.base = line.split(" on ", 1)[1].strip()

    def control(self, method, route, body=None):
        request = urllib.request.Request(f"{self.base}/__control/{route}", method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={} if body is None else {"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def uploads(self):
        return [r for r in self.control("GET", "requests")
                if r["method"] == "POST" and r["path"].startswith("/sync/savedvariables")]

    def close(self):
        stop(self.process)


# ------------------------------------------------------------------------------
# The bridge's set-up and log
# ------------------------------------------------------------------------------
def set_up(bridge_host, folder, base, interval_minutes=1):
    """The member's set-up: a game folder, the address, the path, the token and its
    verification, the interval. Returns the SavedVariables file's path."""
    game = os.path.join(folder, "Game")
    saved = os.path.join(game, "WTF", "Account", "SOAKER", "SavedVariables", "Quellmoor.lua")
    os.makedirs(os.path.dirname(saved))
    os.makedirs(os.path.join(game, "Interface", "AddOns", "Quellmoor"))
    with open(saved, "w", encoding="utf-8") as f:
        f.write(SAVED_VARIABLES_TEXT)
    requests = [
        {"id": 1, "cmd": "save_sync_config", "args": {"apiBaseUrl": base, "savedVariablesPath": saved}},
        {"id": 2, "cmd": "set_update_interval", "args": {"minutes": interval_minutes}},
        {"id": 3, "cmd": "save_token", "args": {"token": TOKEN}},
        {"id": 4, "cmd": "save_token_verification", "args": {"memberName": "Soaker", "guildName": "Night Watch"}},
    ]
    text = "".join(json.dumps(r) + "\n" for r in requests)
    result = subprocess.run([bridge_host], input=text.encode(), capture_output=True, check=True)
    for line in result.stdout.decode().splitlines():
        reply = json.loads(line)
        if not reply["ok"]:
            raise SystemExit(f"set-up failed: {reply['error']}")
    return saved


def inside_session(script, marker, argv):
    """Runs script again inside a throw-away desktop session unless this is that run."""
    if os.environ.get(marker):
        return
    command = [os.path.join(ROOT, "scripts", "with-session"), "--display", "--",
               "env", f"{marker}=1", sys.executable, os.path.abspath(script), *argv]
    raise SystemExit(subprocess.run(command, check=False).returncode)


def default_bridge():
    return os.path.join(ROOT, "build", "ci", "src", "app", "tovrin-bridge")


def default_bridge_host():
    return os.path.join(ROOT, "build", "ci", "tools", "bridge-host", "bridge-host")


def log_path():
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.environ["HOME"], ".local", "state")
    return os.path.join(state, "com.tovrin.bridge", "sync.log")
