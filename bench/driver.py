#!/usr/bin/env python3
"""The benchmark driver. bench/run starts it on a test display (loopback-only
network namespace, Xvfb, openbox, a session bus and the accessibility bus);
it serves the start page, runs the launcher and the floors in alternation,
and prints and writes the figures."""

import argparse
import datetime
import http.server
import json
import os
import platform
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import timeline

APP_ID = "com.root.morv-app"
PORT = 8000
COLOUR = "ff00aa"  # the start page's one colour, also the launcher's tab frames' page
SCREEN_W, SCREEN_H = 1920, 1080
LAUNCHER_PAUSE_S = 0.6  # the page waits this long before it frames the server, by design
SETTLE_S = 3.0  # memory is read this long after the page is on screen
RUN_TIMEOUT_S = 30.0

START_PAGE = (
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Start</title>"
    "<style>html,body{margin:0;height:100%;background:#" + COLOUR + "}</style>"
    "</head><body></body></html>").encode()

RELOADING_PAGE = START_PAGE.replace(
    b"</body>", b"<script>setTimeout(function(){location.reload();},1000);</script></body>")


class Server:
    """The server on one address of the namespace: every path gets the start page
    (with the timeline's report script when `page` is given)."""

    def __init__(self, address, page=START_PAGE):
        self.requests = []  # (monotonic time, path)
        self.lock = threading.Lock()
        self.reloading = False  # the long day's page that reloads itself every second
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with outer.lock:
                    outer.requests.append((time.monotonic(), self.path))
                body = RELOADING_PAGE if outer.reloading else page
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer((address, PORT), Handler)
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def since(self, t0):
        with self.lock:
            return [r for r in self.requests if r[0] >= t0]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class SlowResolver:
    """A DNS server on one loopback address, port 53, that answers for one
    name only, and only after a delay, as a slow resolver does: its A
    record, and no record of any other type; every other name is unknown at
    once. Notes when the name was asked for."""

    def __init__(self, address, name, answer, delay_s):
        self.name, self.delay_s = name.lower(), delay_s
        self.answer = socket.inet_aton(answer)
        self.asked = []  # monotonic times of the queries for the name
        self.lock = threading.Lock()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((address, 53))
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                query, peer = self.sock.recvfrom(4096)
            except OSError:
                return
            reply = self.reply(query)
            if reply is None:
                continue
            delay, data = reply
            timer = threading.Timer(delay, self.send, (data, peer))
            timer.daemon = True
            timer.start()

    def send(self, data, peer):
        try:
            self.sock.sendto(data, peer)
        except OSError:
            pass

    def reply(self, query):
        if len(query) < 12 or query[2] & 0x80:
            return None
        at, labels = 12, []
        while at < len(query) and query[at] != 0:
            size = query[at]
            labels.append(query[at + 1:at + 1 + size].decode("ascii", "replace"))
            at += 1 + size
        if at + 5 > len(query):
            return None
        qtype = int.from_bytes(query[at + 1:at + 3], "big")
        question = query[12:at + 5]
        name = ".".join(labels).lower()
        flags = 0x8000 | (query[2] & 0x01) << 8 | 0x80  # response, recursion desired as asked, available
        if name != self.name:
            header = query[:2] + (flags | 3).to_bytes(2, "big") + b"\0\1\0\0\0\0\0\0"  # NXDOMAIN
            return 0.0, header + question
        with self.lock:
            self.asked.append(time.monotonic())
        records = b""
        if qtype == 1:
            records = b"\xc0\x0c\0\1\0\1" + (60).to_bytes(4, "big") + b"\0\4" + self.answer
        header = query[:2] + flags.to_bytes(2, "big") + b"\0\1" + (1 if records else 0).to_bytes(2, "big") \
            + b"\0\0\0\0"
        return self.delay_s, header + question + records

    def since(self, t0):
        with self.lock:
            return [t for t in self.asked if t >= t0]

    def close(self):
        self.sock.close()


def process_table():
    """pid -> parent pid of every process that can be seen."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: split after the last ")".
        fields = stat[stat.rfind(")") + 2:].split()
        table[int(entry)] = int(fields[1])
    return table


def descendants(root):
    table = process_table()
    children = {}
    for pid, parent in table.items():
        children.setdefault(parent, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in table:
            found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def rollup_kib(pid, *fields):
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.split(":", 1)[0] in fields:
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def pss_kib(pid):
    return rollup_kib(pid, "Pss")


def tree_resident_kib(pids):
    """The distinct physical pages that the processes map, in KiB: what the
    tree would take if it ran alone. PSS divides a library's pages among all
    processes of the machine that map it, so it drops while other programs
    of the same libraries run; this figure does not."""
    frames = set()
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps") as smaps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
                start = end = None
                for line in smaps:
                    head = line.split(None, 1)[0]
                    if "-" in head and not head.endswith(":"):
                        start, end = (int(x, 16) for x in head.split("-"))
                    elif head == "Rss:" and int(line.split()[1]) > 0:
                        # Only ranges that hold pages are read: the engine
                        # reserves many gigabytes that it never touches.
                        pagemap.seek(start // 4096 * 8)
                        data = pagemap.read((end - start) // 4096 * 8)
                        for i in range(0, len(data), 8):
                            entry = int.from_bytes(data[i:i + 8], "little")
                            if entry >> 63:
                                frames.add(entry & ((1 << 55) - 1))
        except OSError:
            continue
    return len(frames) * 4


def tree_memory(root):
    """PSS, anonymous memory and distinct resident pages of a process tree, in MiB."""
    tree = descendants(root)
    return {"pss_mib": sum(rollup_kib(p, "Pss") for p in tree) / 1024.0,
            "anonymous_mib": sum(rollup_kib(p, "Anonymous") for p in tree) / 1024.0,
            "alone_mib": tree_resident_kib(tree) / 1024.0}


def maps_gl_driver(pid):
    """Whether the process has loaded a Mesa GL driver (software GL here)."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return any("swrast_dri" in line or "libgallium" in line or "libLLVM" in line for line in f)
    except OSError:
        return False


def fresh_home(base):
    home = tempfile.mkdtemp(prefix="home-", dir=base)
    env = {"HOME": home}
    for var, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                     ("XDG_CACHE_HOME", ".cache"), ("XDG_STATE_HOME", ".local/state")):
        os.makedirs(os.path.join(home, sub))
        env[var] = os.path.join(home, sub)
    return home, env


class Bench:
    def __init__(self, args):
        self.args = args
        self.address = args.address
        self.base_url = f"http://{self.address}:{PORT}"
        self.work = tempfile.mkdtemp(prefix="morv-bench-")
        page = START_PAGE
        if args.timeline:
            page = page.replace(b"</body>", timeline.REPORT_SCRIPT.encode() + b"</body>")
        self.server = Server(self.address, page)
        self.resolver = SlowResolver(args.dns_server, args.dns_name, self.address, args.dns_delay) \
            if args.dns_server else None
        self.seed_data = None  # site data with 9 saved tabs, made by a first launcher life
        self.logs = os.path.join(self.work, "logs")
        os.makedirs(self.logs)

    def close(self):
        self.server.close()
        if self.resolver:
            self.resolver.close()
        shutil.rmtree(self.work, ignore_errors=True)

    # --- one life of a program -------------------------------------------------

    def pixel(self, *extra, timeout_ms):
        return subprocess.Popen(
            [self.args.pixel, str(SCREEN_W // 2), str(SCREEN_H // 2), COLOUR, str(timeout_ms), *extra],
            stdout=subprocess.PIPE, text=True)

    def wait_screen_clear(self):
        watcher = self.pixel("--until-not", timeout_ms=10000)
        watcher.stdout.readline()
        if watcher.wait(timeout=15) != 0:
            raise RuntimeError("the screen still shows the start page's colour")

    def start(self, config, home_env, log_name):
        env = dict(os.environ)
        env.update(home_env)
        env.update(config.get("env", {}))
        log = open(os.path.join(self.logs, log_name), "w")
        proc = subprocess.Popen(config["argv"], env=env, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        return proc, log

    def stop(self, proc, graceful_title=None):
        tree = descendants(proc.pid)
        if graceful_title:
            subprocess.run(["wmctrl", "-c", graceful_title], check=False)
        else:
            proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            alive = [p for p in tree if os.path.exists(f"/proc/{p}")]
            if not alive:
                break
            time.sleep(0.05)
        for pid in tree:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def run_once(self, config, label):
        home, home_env = fresh_home(self.work)
        try:
            if config["kind"] == "launcher":
                folder = os.path.join(home_env["XDG_CONFIG_HOME"], APP_ID)
                os.makedirs(folder)
                with open(os.path.join(folder, "server_ip.conf"), "w") as f:
                    f.write(config.get("address", self.address))
                if config["tabs"] > 1:
                    shutil.copytree(self.seed_data, os.path.join(home_env["XDG_DATA_HOME"], APP_ID))
            self.wait_screen_clear()
            watcher = self.pixel(timeout_ms=int(RUN_TIMEOUT_S * 1000))
            watcher.stdout.readline()
            t0 = time.monotonic()
            proc, log = self.start(config, home_env, label + ".log")
            try:
                out = watcher.stdout.readline().strip()
                watcher.wait()
                if not out:
                    raise RuntimeError(f"{label}: the page was not on screen within {RUN_TIMEOUT_S} s")
                t_screen = float(out)
                time.sleep(max(0.0, t_screen + SETTLE_S - time.monotonic()))
                tree = descendants(proc.pid)
                by_process, private = {}, {}
                for p in tree:
                    name = process_name(p)
                    by_process[name] = by_process.get(name, 0) + pss_kib(p) / 1024.0
                    private[name] = private.get(name, 0) + rollup_kib(p, "Private_Clean", "Private_Dirty") / 1024.0
                pss = sum(by_process.values()) * 1024.0
                alone = tree_resident_kib(tree)
                names = sorted(by_process)
                gl = sorted(process_name(p) for p in tree if maps_gl_driver(p))
                requests = self.server.since(t0)
                lookups = self.resolver.since(t0) if self.resolver and "address" in config else []
            finally:
                self.stop(proc)
                log.close()
            pause = LAUNCHER_PAUSE_S if config["kind"] == "launcher" else 0.0
            frames = sum(1 for _, path in requests if path == "/")
            if frames != config["tabs"]:
                raise RuntimeError(f"{label}: the server saw {frames} frame loads, not {config['tabs']}")
            return {
                "screen_s": t_screen - t0 - pause,
                "request_s": (requests[0][0] - t0 - pause) if requests else None,
                # When the engine first asked for the server's name, from the
                # start of the process (the pause not taken off).
                "lookup_s": (lookups[0] - t0) if lookups else None,
                "pss_mib": pss / 1024.0,
                "alone_mib": alone / 1024.0,
                "processes": names,
                "gl_driver_in": gl,
                "pss_by_process_mib": by_process,
                "private_by_process_mib": private,
            }
        finally:
            shutil.rmtree(home, ignore_errors=True)

    # --- the long day ----------------------------------------------------------

    def long_day(self, config, tab_rounds, reload_s):
        """One life as a long day of work: the tree's memory right after the
        start, after the first key (which loads the launcher's spelling
        dictionaries), after `tab_rounds` rounds of opening 9 tabs and
        closing them again (Ctrl+T, Ctrl+W), and after a tab whose page
        reloads itself every second for `reload_s` seconds. In the launcher
        each round proves that the last one closed its tabs: with them still
        open the tab cap would refuse the next ones. The floor's tab bar
        (`--tab-bar`) takes the same keys."""
        home, home_env = fresh_home(self.work)
        folder = os.path.join(home_env["XDG_CONFIG_HOME"], APP_ID)
        os.makedirs(folder)
        with open(os.path.join(folder, "server_ip.conf"), "w") as f:
            f.write(self.address)
        self.wait_screen_clear()
        watcher = self.pixel(timeout_ms=int(RUN_TIMEOUT_S * 1000))
        watcher.stdout.readline()
        t0 = time.monotonic()
        proc, log = self.start(config, home_env, f"long-day-{config['name']}.log")
        figures = {"tab_rounds": tab_rounds, "reload_s": reload_s, "load": [os.getloadavg()[0]]}

        def frames_since(t):
            return sum(1 for _, p in self.server.since(t) if p == "/")

        def wait_frames(t, count, what):
            deadline = time.monotonic() + 20
            while frames_since(t) < count:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"long day: {what}: the server saw {frames_since(t)} frame loads, "
                                       f"not {count}")
                time.sleep(0.05)

        try:
            if not watcher.stdout.readline().strip():
                raise RuntimeError("long day: the launcher did not show the page")
            watcher.wait()
            time.sleep(SETTLE_S)
            figures["start"] = tree_memory(proc.pid)
            # The spelling dictionaries load at the user's first key: once,
            # and not part of what a day of work adds.
            subprocess.run(["xdotool", "key", "shift"], check=True)
            time.sleep(SETTLE_S)
            figures["after_first_key"] = tree_memory(proc.pid)
            for r in range(tab_rounds):
                t = time.monotonic()
                subprocess.run(["xdotool", "key", "--delay", "100"] + ["ctrl+t"] * 9, check=True)
                wait_frames(t, 9, f"round {r + 1}")
                subprocess.run(["xdotool", "key", "--delay", "100"] + ["ctrl+w"] * 9, check=True)
                time.sleep(0.3)
            time.sleep(SETTLE_S)
            figures["after_tabs"] = tree_memory(proc.pid)
            figures["load"].append(os.getloadavg()[0])
            self.server.reloading = True
            t = time.monotonic()
            try:
                subprocess.run(["xdotool", "key", "ctrl+t"], check=True)
                time.sleep(reload_s)
            finally:
                self.server.reloading = False
            figures["reloads"] = frames_since(t)
            if figures["reloads"] < reload_s / 2:
                raise RuntimeError(f"long day: the reloading tab loaded {figures['reloads']} times in {reload_s} s")
            # The page shown now no longer reloads; the tab is closed as a user would.
            time.sleep(1.5)
            subprocess.run(["xdotool", "key", "ctrl+w"], check=True)
            time.sleep(SETTLE_S)
            figures["after_reloads"] = tree_memory(proc.pid)
            figures["load"].append(os.getloadavg()[0])
        finally:
            self.stop(proc, graceful_title=config.get("title"))
            log.close()
            shutil.rmtree(home, ignore_errors=True)
        return figures

    # --- the timeline of one start ---------------------------------------------

    def run_timeline(self, config, label):
        """One start under strace (process starts and connections only) and
        the file watch: the time of each step from the start of the process."""
        home, home_env = fresh_home(self.work)
        watch = timeline.FileWatch()
        try:
            launcher = config["kind"] == "launcher"
            if launcher:
                folder = os.path.join(home_env["XDG_CONFIG_HOME"], APP_ID)
                os.makedirs(folder)
                with open(os.path.join(folder, "server_ip.conf"), "w") as f:
                    f.write(self.address)
                watch.watch(folder)
                data = os.path.join(home_env["XDG_DATA_HOME"], APP_ID)
                os.makedirs(os.path.join(data, "localstorage"), mode=0o700)
                os.chmod(data, 0o700)
                watch.watch(data)
                watch.watch(os.path.join(data, "localstorage"))
                watch.watch(os.path.join(os.path.dirname(config["argv"][0]), "web-process"))
            trace = os.path.join(self.logs, label + ".strace")
            traced = dict(config)
            traced["argv"] = ["strace", "-f", "--seccomp-bpf", "-ttt", "-s", "200", "-o", trace,
                              "-e", "trace=execve,connect"] + config["argv"]
            self.wait_screen_clear()
            watcher = self.pixel(timeout_ms=int(RUN_TIMEOUT_S * 1000))
            watcher.stdout.readline()
            t0 = time.monotonic()
            wall_to_mono = time.monotonic() - time.time()
            proc, log = self.start(traced, home_env, label + ".log")
            try:
                out = watcher.stdout.readline().strip()
                watcher.wait()
                if not out:
                    raise RuntimeError(f"{label}: the page was not on screen within {RUN_TIMEOUT_S} s")
                t_screen = float(out)
                deadline = time.monotonic() + 10
                report = None
                while time.monotonic() < deadline and report is None:
                    report = next((p for _, p in self.server.since(t0) if p.startswith("/timeline?")), None)
                    time.sleep(0.05)
            finally:
                self.stop(proc)
                log.close()
            events = timeline.parse_strace(trace, wall_to_mono)
            marks = timeline.marks_from_trace(events)
            start = marks.get("process start", t0)
            if launcher:
                module = watch.first(lambda path: path.endswith(".so"))
                if module:
                    marks["web-process module opened"] = module
                read = watch.first(lambda path: path.endswith("server_ip.conf"))
                if read:
                    # The bridge reads it as it is made, before the page
                    # loads, so the page's pause cannot be placed from it.
                    marks["address read (as the bridge is made)"] = read
                stored = watch.first(lambda path: "localstorage" in path and path.endswith(".localstorage"))
                if stored:
                    marks["saved tabs' storage opened"] = stored
            requests = [t for t, path in self.server.since(t0) if path == "/"]
            if requests:
                marks["server saw the frame's request"] = requests[0]
            if report:
                import urllib.parse
                q = json.loads(urllib.parse.unquote(report.split("?", 1)[1]))
                origin = q["origin"] / 1000.0 + wall_to_mono
                marks["frame's navigation starts"] = origin
                for key, name in (("response", "frame's response received"),
                                  ("interactive", "frame's document parsed"),
                                  ("paint", "frame's first paint")):
                    if q.get(key):
                        marks[name] = origin + q[key] / 1000.0
            marks["page on screen"] = t_screen
            return {name: t - start for name, t in marks.items()} | {"strace start to process start": start - t0}
        finally:
            watch.close()
            shutil.rmtree(home, ignore_errors=True)

    # --- the saved tabs ---------------------------------------------------------

    def seed_saved_tabs(self, launcher_argv):
        """A first launcher life in which the page itself saves 9 tabs, opened
        with Ctrl+T 9 times (the keyboard focus is in the shown tab's page,
        which the shortcut reaches too); the window is then closed as a user
        would, and its site data kept."""
        home, home_env = fresh_home(self.work)
        folder = os.path.join(home_env["XDG_CONFIG_HOME"], APP_ID)
        os.makedirs(folder)
        with open(os.path.join(folder, "server_ip.conf"), "w") as f:
            f.write(self.address)
        self.wait_screen_clear()
        watcher = self.pixel(timeout_ms=int(RUN_TIMEOUT_S * 1000))
        watcher.stdout.readline()
        t0 = time.monotonic()
        proc, log = self.start({"argv": launcher_argv}, home_env, "seed.log")
        try:
            if not watcher.stdout.readline().strip():
                raise RuntimeError("seeding: the launcher did not show the page")
            watcher.wait()
            time.sleep(0.5)
            for _ in range(9):
                time.sleep(0.2)
                subprocess.run(["xdotool", "key", "ctrl+t"], check=True)
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                if sum(1 for _, p in self.server.since(t0) if p == "/") >= 10:
                    break
                time.sleep(0.1)
            time.sleep(1.0)
        finally:
            self.stop(proc, graceful_title="System Morv")
            log.close()
        loads = sum(1 for _, p in self.server.since(t0) if p == "/")
        if loads != 10:
            raise RuntimeError(f"seeding: the launcher framed the server {loads} times, not 10")
        self.seed_data = os.path.join(self.work, "seed-data")
        shutil.copytree(os.path.join(home_env["XDG_DATA_HOME"], APP_ID), self.seed_data)
        shutil.rmtree(home, ignore_errors=True)


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "values": values}


def stripped_size(path):
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["strip", "-o", out.name, path], check=True)
        return os.path.getsize(out.name)


def machine():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    render_nodes = sorted(n for n in os.listdir("/dev/dri") if n.startswith("renderD")) \
        if os.path.isdir("/dev/dri") else []
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True,
                            text=True).stdout.strip()
    gtk = subprocess.run(["pkg-config", "--modversion", "gtk+-3.0"], capture_output=True,
                         text=True).stdout.strip()
    os_name = "?"
    try:
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    os_name = line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return {"os": os_name, "kernel": platform.release(), "cpu": cpu, "cores": os.cpu_count(),
            "memory_gib": round(mem_kib / 1024 / 1024, 1), "gpu_render_nodes": render_nodes,
            "webkitgtk": webkit, "gtk": gtk, "display": f"Xvfb {SCREEN_W}x{SCREEN_H}x24, openbox",
            "load_before": os.getloadavg()}


def source_state():
    """Which launcher was measured: the commit and the page's digest."""
    import hashlib
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    git = lambda *a: subprocess.run(["git", "-C", root, *a], capture_output=True, text=True).stdout.strip()
    state = {"commit": git("rev-parse", "--short", "HEAD") or None,
             "tree_changed": bool(git("status", "--porcelain", "--untracked-files=no"))}
    page = os.path.join(root, "src", "index.html")
    if os.path.exists(page):
        with open(page, "rb") as f:
            data = f.read()
        state["page_bytes"] = len(data)
        state["page_sha256"] = hashlib.sha256(data).hexdigest()
        state["page_committed"] = bool(git("ls-files", "src/index.html"))
    return state


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--pixel", required=True)
    parser.add_argument("--address", default="192.0.2.2")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--best-env", default="",
                        help="the floor's best rendering settings, as NAME=VALUE,NAME=VALUE")
    parser.add_argument("--explore", action="store_true",
                        help="compare rendering settings of the floor instead")
    parser.add_argument("--variants", help="with --explore: only these settings, comma-separated")
    parser.add_argument("--skip-launcher", action="store_true")
    parser.add_argument("--trace", help="run the launcher and the best floor once each under strace, "
                        "with the traces written into this folder")
    parser.add_argument("--dns-server", help="serve the server's name from a slow resolver on this "
                        "address (the system's resolver must point at it)")
    parser.add_argument("--dns-name", default="morv-bench.test")
    parser.add_argument("--dns-delay", type=float, default=0.3)
    parser.add_argument("--baseline-launcher", help="REVISION:PATH of another build of the launcher, "
                        "run in the same rounds and compared with this one")
    parser.add_argument("--timeline", action="store_true",
                        help="the timeline of a start: when each step happens, for the launcher and the best "
                        "floor, in alternating rounds")
    parser.add_argument("--tab-rounds", type=int, default=50,
                        help="the long day: rounds of opening and closing 9 tabs")
    parser.add_argument("--reload-minutes", type=float, default=1.0,
                        help="the long day: how long a tab's page reloads itself every second")
    parser.add_argument("--long-day", action="store_true", help="the long day's reloads for 10 minutes")
    parser.add_argument("--only-long-day", action="store_true", help="the long day alone, no timed rounds")
    parser.add_argument("--out")
    args = parser.parse_args()
    if args.long_day:
        args.reload_minutes = 10.0

    best_env = dict(kv.split("=", 1) for kv in args.best_env.split(",") if kv)
    baseline_revision, baseline_path = args.baseline_launcher.split(":", 1) if args.baseline_launcher else (None, None)
    host = machine()
    bench = Bench(args)
    try:
        url = bench.base_url
        if args.timeline:
            return print_timeline(bench, args, best_env, url, baseline_path)
        if args.explore:
            variants = {
                "default": {},
                "no-compositing": {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"},
                "no-dmabuf": {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"},
                "cpu-painting": {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"},
                "no-compositing+no-dmabuf": {"WEBKIT_DISABLE_COMPOSITING_MODE": "1",
                                             "WEBKIT_DISABLE_DMABUF_RENDERER": "1"},
            }
            configs = []
            for name, env in variants.items():
                configs.append({"name": name, "kind": "floor", "tabs": 1, "env": env,
                                "argv": [args.floor, url, "1"]})
            configs.append({"name": "policy-never", "kind": "floor", "tabs": 1, "env": {},
                            "argv": [args.floor, url, "1", "--never-accelerate"]})
            if args.variants:
                wanted = args.variants.split(",")
                configs = [c for c in configs if c["name"] in wanted]
        else:
            configs = []
            for tabs in (1, 10):
                if not args.skip_launcher:
                    configs.append({"name": f"launcher/{tabs}", "kind": "launcher", "tabs": tabs,
                                    "argv": [args.launcher]})
                    # The same launcher with the engine's sandbox switched off: its cost.
                    configs.append({"name": f"launcher-nosandbox/{tabs}", "kind": "launcher", "tabs": tabs,
                                    "env": {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"},
                                    "argv": [args.launcher]})
                    if baseline_path:
                        configs.append({"name": f"baseline/{tabs}", "kind": "launcher", "tabs": tabs,
                                        "argv": [baseline_path]})
                configs.append({"name": f"floor-default/{tabs}", "kind": "floor", "tabs": tabs,
                                "env": {}, "argv": [args.floor, url, str(tabs)]})
                configs.append({"name": f"floor-best/{tabs}", "kind": "floor", "tabs": tabs,
                                "env": best_env, "argv": [args.floor, url, str(tabs)]})
                # The best floor in the engine's sandbox: what the sandbox costs a bare program.
                configs.append({"name": f"floor-sandbox/{tabs}", "kind": "floor", "tabs": tabs,
                                "env": best_env, "argv": [args.floor, url, str(tabs), "--sandbox"]})
                # The same, with a page that runs a script and shows a line of
                # text: what any such page costs, told apart from the launcher's own.
                configs.append({"name": f"floor-page/{tabs}", "kind": "floor", "tabs": tabs, "env": best_env,
                                "argv": [args.floor, url, str(tabs), "--sandbox", "--script-and-text"]})
            if args.dns_server and not args.skip_launcher:
                # The server's address stored as a name that the slow resolver
                # answers, with and without the early lookup.
                for name, env in (("launcher-dns", {}), ("launcher-dns-noprefetch", {"MORV_BENCH_NO_DNS_PREFETCH": "1"})):
                    configs.append({"name": f"{name}/1", "kind": "launcher", "tabs": 1, "env": env,
                                    "address": args.dns_name, "argv": [args.launcher]})
            if args.trace:
                os.makedirs(args.trace, exist_ok=True)
                configs = [c for c in configs if c["name"] in ("launcher/1", "floor-best/1")]
                for c in configs:
                    out = os.path.join(args.trace, c["name"].replace("/", "-") + ".strace")
                    syscalls = os.environ.get("MORV_BENCH_STRACE", "execve,openat,connect,stat,newfstatat")
                    c["argv"] = ["strace", "-f", "--seccomp-bpf", "-ttt", "-o", out, "-e",
                                 "trace=" + syscalls] + c["argv"]
                args.runs, args.warmup = 1, 0
            elif not args.skip_launcher and not args.only_long_day:
                print("seeding 9 saved tabs through the launcher's page", flush=True)
                bench.seed_saved_tabs([args.launcher])
            if args.only_long_day:
                configs, args.runs, args.warmup = [], 0, 0

        results = {c["name"]: [] for c in configs}
        processes = {}
        rounds = args.warmup + args.runs
        for r in range(rounds):
            for c in configs:
                label = f"{c['name'].replace('/', '-')}-{r}"
                try:
                    m = bench.run_once(c, label)
                except Exception:
                    log = os.path.join(bench.logs, label + ".log")
                    if os.path.exists(log):
                        with open(log, errors="replace") as f:
                            sys.stderr.write(f"--- end of {label}.log\n" + "".join(f.readlines()[-30:]))
                    raise
                processes[c["name"]] = {"names": m.pop("processes"), "gl_driver_in": m.pop("gl_driver_in")}
                # The main process is named after the program; file it under one name.
                for key in ("pss_by_process_mib", "private_by_process_mib"):
                    m[key] = {("ui" if n.startswith(("morv-app", "morv-bench")) else n): v
                              for n, v in m[key].items()}
                tag = "warm-up" if r < args.warmup else f"run {r - args.warmup + 1}"
                print(f"{tag:8} {c['name']:22} screen {m['screen_s']:.3f} s  "
                      f"request {m['request_s']:.3f} s  pss {m['pss_mib']:.0f} MiB  alone {m['alone_mib']:.0f} MiB",
                      flush=True)
                if r >= args.warmup:
                    results[c["name"]].append(m)
        long_day = None
        if not args.explore and not args.trace and not args.skip_launcher and args.tab_rounds >= 0:
            print(f"long day: {args.tab_rounds} rounds of 9 tabs, then a page reloading every second for "
                  f"{args.reload_minutes:g} min", flush=True)
            long_day = bench.long_day({"name": "launcher", "argv": [args.launcher], "title": "System Morv"},
                                      args.tab_rounds, args.reload_minutes * 60.0)
            print("long day of the floor: its tab bar in the sandbox, the same rounds", flush=True)
            long_day["floor"] = bench.long_day(
                {"name": "floor", "env": best_env, "title": "floor",
                 "argv": [args.floor, url, "1", "--sandbox", "--tab-bar"]},
                args.tab_rounds, args.reload_minutes * 60.0)
    finally:
        bench.close()

    figures = {name: {key: summary([m[key] for m in runs])
                      for key in ("screen_s", "request_s", "lookup_s", "pss_mib", "alone_mib")}
               for name, runs in results.items()}
    for name, runs in results.items():
        for key in ("pss_by_process_mib", "private_by_process_mib"):
            parts = sorted({p for m in runs for p in m[key]})
            figures[name][key] = {p: summary([m[key].get(p, 0.0) for m in runs]) for p in parts}
    report = {
        "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
        "machine": host,
        "source": source_state(),
        "runs": args.runs, "warmup": args.warmup,
        "launcher_pause_subtracted_s": LAUNCHER_PAUSE_S,
        "settle_s": SETTLE_S,
        "floor_best_env": best_env,
        "dns": {"server": args.dns_server, "name": args.dns_name, "delay_s": args.dns_delay}
        if args.dns_server else None,
        "configs": {c["name"]: {"argv": [os.path.basename(c["argv"][0])] + c["argv"][1:],
                                "env": c.get("env", {}), "address": c.get("address"),
                                "processes": processes.get(c["name"])}
                    for c in configs},
        "figures": figures,
        "long_day": long_day,
        "load_after": os.getloadavg(),
    }
    if args.explore:
        print_explore(figures, processes)
        print_breakdown(figures)
    else:
        report["stripped_bytes"] = {"launcher": stripped_size(args.launcher),
                                    "floor": stripped_size(args.floor)}
        if baseline_path:
            report["baseline"] = {"revision": baseline_revision}
            report["stripped_bytes"]["baseline"] = stripped_size(baseline_path)
        report["ratios"], report["targets"] = ratios_and_targets(figures, report["stripped_bytes"])
        if figures:
            print_table(figures, report)
            print_breakdown(figures)
        print_ratios(report)
    if args.out:
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        with open(args.out, "w") as f:
            json.dump(report, f, indent=2)
            f.write("\n")
        print(f"written {args.out}")


ROWS = [("screen_s", 1, "page on screen, 1 tab", "s"),
        ("request_s", 1, "first request, 1 tab", "s"),
        ("pss_mib", 1, "PSS, 1 tab", "MiB"),
        ("screen_s", 10, "page on screen, 10 tabs", "s"),
        ("pss_mib", 10, "PSS, 10 tabs", "MiB"),
        ("alone_mib", 1, "resident alone, 1 tab", "MiB"),
        ("alone_mib", 10, "resident alone, 10 tabs", "MiB")]


def median(figures, name, key):
    f = figures.get(name, {}).get(key)
    return f["median"] if f else None


def ratios_and_targets(figures, sizes):
    ratios = {}
    for key, tabs, _, _ in ROWS:
        lm = median(figures, f"launcher/{tabs}", key)
        for floor in ("floor-default", "floor-best", "floor-sandbox", "floor-page", "launcher-nosandbox", "baseline"):
            fm = median(figures, f"{floor}/{tabs}", key)
            if lm is not None and fm:
                ratios[f"{key}/{tabs} vs {floor}"] = lm / fm
    targets = {}

    def check(name, ratio_key, limit):
        if ratio_key in ratios:
            targets[name] = {"ratio": ratios[ratio_key], "limit": limit, "met": ratios[ratio_key] <= limit}

    check("screen vs best floor <= 1.05", "screen_s/1 vs floor-best", 1.05)
    check("PSS 1 tab vs best floor <= 1.05", "pss_mib/1 vs floor-best", 1.05)
    check("PSS 10 tabs vs best floor <= 1.05", "pss_mib/10 vs floor-best", 1.05)
    # The same for memory counted as if each tree ran alone (see tree_resident_kib).
    check("resident alone 1 tab vs best floor <= 1.05", "alone_mib/1 vs floor-best", 1.05)
    check("resident alone 10 tabs vs best floor <= 1.05", "alone_mib/10 vs floor-best", 1.05)
    check("screen faster than default floor", "screen_s/1 vs floor-default", 1.0)
    check("PSS 1 tab lighter than default floor", "pss_mib/1 vs floor-default", 1.0)
    check("PSS 10 tabs lighter than default floor", "pss_mib/10 vs floor-default", 1.0)
    targets["stripped executable < 1 MiB"] = {"bytes": sizes["launcher"], "met": sizes["launcher"] < 1 << 20}
    return ratios, targets


def cell(f, unit):
    if not f:
        return "-"
    digits = 3 if unit == "s" else 0
    return f"{f['median']:.{digits}f} ({f['min']:.{digits}f}-{f['max']:.{digits}f})"


def print_table(figures, report):
    header = (f"{'figure':26} {'launcher':>22} {'floor default':>22} {'floor best':>22} {'L/default':>9} "
              f"{'L/best':>7} {'no sandbox':>22} {'L/no sandbox':>12} {'floor sandboxed':>22} {'L/sandboxed':>11} "
              f"{'floor page':>22} {'L/page':>6}")
    print()
    print("median (min-max) over", report["runs"], "runs; launcher times exclude the page's 600 ms pause")
    print(header)
    print("-" * len(header))
    ratio = lambda v: f"{v:.2f}" if v else "-"
    for key, tabs, title, unit in ROWS:
        cells = [cell(figures.get(f"{n}/{tabs}", {}).get(key), unit)
                 for n in ("launcher", "floor-default", "floor-best", "launcher-nosandbox", "floor-sandbox",
                           "floor-page")]
        r = report["ratios"]
        rd = r.get(f"{key}/{tabs} vs floor-default")
        rb = r.get(f"{key}/{tabs} vs floor-best")
        rs = r.get(f"{key}/{tabs} vs launcher-nosandbox")
        rf = r.get(f"{key}/{tabs} vs floor-sandbox")
        rp = r.get(f"{key}/{tabs} vs floor-page")
        print(f"{title + ' [' + unit + ']':26} {cells[0]:>22} {cells[1]:>22} {cells[2]:>22} "
              f"{ratio(rd):>9} {ratio(rb):>7} {cells[3]:>22} {ratio(rs):>12} {cells[4]:>22} {ratio(rf):>11} "
              f"{cells[5]:>22} {ratio(rp):>6}")
    sizes = report["stripped_bytes"]
    print(f"{'stripped executable [KiB]':26} {sizes['launcher'] / 1024:>22.0f} {sizes['floor'] / 1024:>22.0f}")
    if "baseline/1" in figures:
        print()
        print(f"against the launcher of {report['baseline']['revision']}, run in the same rounds")
        header = f"{'figure':26} {'this launcher':>22} {'baseline':>22} {'L/baseline':>11}"
        print(header)
        print("-" * len(header))
        for key, tabs, title, unit in ROWS:
            a = figures.get(f"launcher/{tabs}", {}).get(key)
            b = figures.get(f"baseline/{tabs}", {}).get(key)
            rl = report["ratios"].get(f"{key}/{tabs} vs baseline")
            print(f"{title + ' [' + unit + ']':26} {cell(a, unit):>22} {cell(b, unit):>22} {ratio(rl):>11}")
        print(f"{'stripped executable [KiB]':26} {sizes['launcher'] / 1024:>22.0f} {sizes['baseline'] / 1024:>22.0f}")
    if "launcher-dns/1" in figures:
        dns = report["dns"]
        print()
        print(f"server address stored as the name {dns['name']}, which the resolver answers after "
              f"{dns['delay_s'] * 1000:.0f} ms; 1 tab")
        header = f"{'figure':26} {'early lookup':>22} {'no early lookup':>22} {'difference':>11}"
        print(header)
        print("-" * len(header))
        for key, title in (("screen_s", "page on screen [s]"), ("request_s", "first request [s]"),
                           ("lookup_s", "name asked for at [s]")):
            a, b = figures["launcher-dns/1"].get(key), figures["launcher-dns-noprefetch/1"].get(key)
            diff = f"{b['median'] - a['median']:+.3f}" if a and b else "-"
            print(f"{title:26} {cell(a, 's'):>22} {cell(b, 's'):>22} {diff:>11}")
    print()
    for name, t in report["targets"].items():
        print(f"{'met    ' if t['met'] else 'NOT met'}  {name}"
              + (f"  (ratio {t['ratio']:.2f})" if "ratio" in t else f"  ({t['bytes']} bytes)"))


def print_timeline(bench, args, best_env, url, baseline_path=None):
    configs = [{"name": "launcher", "kind": "launcher", "tabs": 1, "argv": [args.launcher]},
               {"name": "launcher-nosandbox", "kind": "launcher", "tabs": 1, "argv": [args.launcher],
                "env": {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}},
               {"name": "floor-best", "kind": "floor", "tabs": 1, "env": best_env,
                "argv": [args.floor, url, "1"]},
               {"name": "floor-sandbox", "kind": "floor", "tabs": 1, "env": best_env,
                "argv": [args.floor, url, "1", "--sandbox"]}]
    if baseline_path:
        configs.append({"name": "baseline", "kind": "launcher", "tabs": 1, "argv": [baseline_path]})
    marks = {c["name"]: {} for c in configs}
    loads = []
    for r in range(args.warmup + args.runs):
        for c in configs:
            loads.append(os.getloadavg()[0])
            got = bench.run_timeline(c, f"timeline-{c['name']}-{r}")
            print(f"{'warm-up' if r < args.warmup else 'run ' + str(r - args.warmup + 1):8} {c['name']:20} "
                  f"on screen {got['page on screen']:.3f} s", flush=True)
            if r >= args.warmup:
                for name, t in got.items():
                    marks[c["name"]].setdefault(name, []).append(t)
    med = {n: {k: statistics.median(v) for k, v in m.items()} for n, m in marks.items()}
    print()
    print(f"timeline of a start, median of {args.runs} runs under strace (execve and connect only), "
          f"from the start of the process [s]; load average {min(loads):.2f}-{max(loads):.2f}")
    names = sorted({k for m in med.values() for k in m if k != "strace start to process start"},
                   key=lambda k: med["launcher"].get(k, med["floor-best"].get(k, 99)))
    header = f"{'step':54} {'launcher':>9} {'no sandbox':>10} {'floor best':>10} {'floor sandboxed':>15}" + \
        (f" {'baseline':>10}" if baseline_path else "")
    print(header)
    print("-" * len(header))
    for k in names:
        cells = [med[c["name"]].get(k) for c in configs]
        print(f"{k:54} " + " ".join(f"{('%.3f' % v) if v is not None else '-':>{w}}"
                                    for v, w in zip(cells, (9, 10, 10, 15, 10))))
    if args.out:
        with open(args.out, "w") as f:
            json.dump({"date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
                       "machine": machine(), "source": source_state(), "runs": args.runs,
                       "load": loads, "marks": marks, "medians": med}, f, indent=2)
            f.write("\n")
        print(f"written {args.out}")
    return 0


def print_ratios(report):
    """The figures that say how the launcher stands, in one place."""
    r = report.get("ratios", {})
    print()
    print(f"ratios (load average before {report['machine']['load_before'][0]:.2f}, "
          f"after {report['load_after'][0]:.2f})")
    rows = [("page on screen, 1 tab", "screen_s/1"), ("page on screen, 10 tabs", "screen_s/10"),
            ("PSS, 1 tab", "pss_mib/1"), ("PSS, 10 tabs", "pss_mib/10"),
            ("resident alone, 1 tab", "alone_mib/1"), ("resident alone, 10 tabs", "alone_mib/10")]
    print(f"  {'':26} {'/ floor best':>12} {'/ floor default':>15} {'/ no sandbox':>12} {'/ sandboxed floor':>17} "
          f"{'/ page floor':>12}")
    fmt = lambda v: f"{v:.2f}" if v else "-"
    for title, key in rows:
        print(f"  {title:26} {fmt(r.get(key + ' vs floor-best')):>12} {fmt(r.get(key + ' vs floor-default')):>15} "
              f"{fmt(r.get(key + ' vs launcher-nosandbox')):>12} {fmt(r.get(key + ' vs floor-sandbox')):>17} "
              f"{fmt(r.get(key + ' vs floor-page')):>12}")
    day = report.get("long_day")
    if day:
        print_long_day(day)


def print_long_day(day):
    """The launcher's long day against right after its start, then the same of
    the floor with its tab bar, and what the rounds alone add in each."""
    memory_figures = (("pss_mib", "PSS"), ("anonymous_mib", "anonymous"), ("alone_mib", "alone"))
    added = lambda d, key: d["after_tabs"][key] - d["after_first_key"][key]
    floor = day.get("floor")
    for who, d in (("launcher", day), ("floor, tab bar", floor)):
        if not d:
            continue
        print(f"  long day of the {who}, against right after the start [MiB] "
              f"(load {', '.join('%.2f' % v for v in d['load'])})")
        for stage, title in (("after_first_key", "after the first key (dictionaries)"),
                             ("after_tabs", f"after {d['tab_rounds']} rounds of 9 tabs"),
                             ("after_reloads", f"after {d['reloads']} reloads in {d['reload_s'] / 60:g} min")):
            cells = []
            for key, name in memory_figures:
                a, b = d["start"][key], d[stage][key]
                cells.append(f"{name} {a:.0f} -> {b:.0f} ({b - a:+.1f}, {b / a:.2f})")
            print(f"  {title:34} " + "   ".join(cells))
        print(f"  {'the rounds alone':34} " + "   ".join(
            f"{name} {added(d, key):+.1f}" for key, name in memory_figures))
    if floor:
        # What the launcher's rounds add beyond what the bare engine's tab bar adds.
        print(f"  {'rounds, launcher less floor':34} " + "   ".join(
            f"{name} {added(day, key) - added(floor, key):+.1f}" for key, name in memory_figures))


def print_breakdown(figures):
    print()
    print("by process, median PSS / private [MiB]")
    for name, f in figures.items():
        pss, private = f.get("pss_by_process_mib", {}), f.get("private_by_process_mib", {})
        print(f"  {name:20} " + "  ".join(f"{p} {v['median']:.0f}/{private[p]['median']:.0f}"
                                          for p, v in sorted(pss.items()) if v and p in private))


def print_explore(figures, processes):
    print()
    print(f"{'floor settings':26} {'on screen [s]':>22} {'first request [s]':>22} {'PSS [MiB]':>16} "
          f"{'alone [MiB]':>16}")
    for name, f in figures.items():
        print(f"{name:26} {cell(f['screen_s'], 's'):>22} {cell(f['request_s'], 's'):>22} "
              f"{cell(f['pss_mib'], 'MiB'):>16} {cell(f['alone_mib'], 'MiB'):>16}  "
              f"GL driver in: {', '.join(processes[name]['gl_driver_in']) or 'none'}")


if __name__ == "__main__":
    sys.exit(main())
