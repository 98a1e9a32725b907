"""The timeline of one start (bench/run --timeline): when each step of a
start happens, from the start of the process, read from outside without
changing what the program does.

- process starts (execve) and the first connections (connect), from strace
  limited to these two calls, which a start makes a few dozen times;
- files opened, through inotify: the web-process module (loaded in the
  web process), the address file (read by the shell when the page calls
  get_server_ip, right after the page's load event), the site-data files;
- the server's request times, and the framed page's own navigation and
  paint times (performance.timeOrigin, its navigation entry and its first
  contentful paint), which that page sends back to the server after it has
  been painted;
- the pixel probe: the page on screen."""

import ctypes
import os
import re
import struct
import threading
import time

IN_OPEN = 0x20
IN_ACCESS = 0x01

# The framed page's report: sent once it has painted, so that it cannot
# delay what is measured.
REPORT_SCRIPT = (
    "<script>addEventListener('load',function(){setTimeout(function(){"
    "var n=performance.getEntriesByType('navigation')[0]||{};"
    "var p=performance.getEntriesByName('first-contentful-paint')[0];"
    "var q={origin:performance.timeOrigin,fetch:n.fetchStart,response:n.responseEnd,"
    "interactive:n.domInteractive,load:n.loadEventStart,paint:p?p.startTime:null};"
    "fetch('/timeline?'+encodeURIComponent(JSON.stringify(q)),{cache:'no-store'});},1500);});</script>")


class FileWatch:
    """Notes the first times that files in some folders are opened."""

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders = {}  # watch descriptor -> folder
        self.opened = {}  # path -> [monotonic times]
        self.lock = threading.Lock()
        self.stopped = False
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def watch(self, folder):
        os.makedirs(folder, exist_ok=True)
        wd = self.libc.inotify_add_watch(self.fd, folder.encode(), IN_OPEN)
        if wd >= 0:
            self.folders[wd] = folder

    def read(self):
        import select
        while not self.stopped:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            now = time.monotonic()
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            at = 0
            while at + 16 <= len(data):
                wd, mask, _, size = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + size].split(b"\0", 1)[0].decode(errors="replace")
                at += 16 + size
                folder = self.folders.get(wd)
                if folder is not None:
                    with self.lock:
                        self.opened.setdefault(os.path.join(folder, name), []).append(now)

    def first(self, predicate, after=0.0):
        with self.lock:
            times = [t for path, ts in self.opened.items() if predicate(path) for t in ts if t >= after]
        return min(times) if times else None

    def close(self):
        self.stopped = True
        self.thread.join()
        os.close(self.fd)


LINE = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(\w+)\((.*)$")


def parse_strace(path, wall_to_mono):
    """(monotonic time, pid, call, arguments) of each traced call that succeeded
    or is still in progress (connect on a non-blocking socket)."""
    events = []
    with open(path, errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if not m:
                continue
            pid, wall, call, rest = int(m.group(1)), float(m.group(2)), m.group(3), m.group(4)
            if "= -1 ENOENT" in rest or "<unfinished" in rest and call == "execve":
                # A failed lookup of a program along PATH; the unfinished
                # form of a successful execve comes back as "resumed".
                if "<unfinished" not in rest:
                    continue
            events.append((wall + wall_to_mono, pid, call, rest))
    return events


def marks_from_trace(events):
    """The steps of a start that the process starts and connections show."""
    marks = {}

    def first(name, call, test):
        if name in marks:
            return
        for t, _, c, rest in events:
            if c == call and test(rest):
                marks[name] = t
                return

    first("process start", "execve", lambda r: "morv-app" in r.split(",", 1)[0] or "morv-bench-floor" in r.split(",", 1)[0])
    first("sandbox check (bwrap) start", "execve", lambda r: r.startswith('"/usr/bin/bwrap"') and '"true"' in r)
    first("display connected", "connect", lambda r: "X11-unix" in r)
    first("accessibility bus connected", "connect", lambda r: "at-spi" in r)
    first("network process start", "execve", lambda r: "WebKitNetworkProcess" in r.split(",", 1)[0])
    first("web process sandbox (bwrap) start", "execve",
          lambda r: r.startswith('"/usr/bin/bwrap"') and "WebKitWebProcess" in r)
    first("xdg-dbus-proxy start", "execve", lambda r: "xdg-dbus-proxy" in r.split(",", 1)[0])
    first("web process start", "execve", lambda r: r.startswith('"/usr/lib') and "WebKitWebProcess" in r.split(",", 1)[0])
    first("frame's connection to the server", "connect", lambda r: "sin_port=htons(8000)" in r)
    return marks
