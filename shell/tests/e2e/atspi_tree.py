#!/usr/bin/python3
"""Prints the accessibility tree of one running program as a screen reader
reads it over AT-SPI: one JSON object per line, in document order, with the
node's depth, role, name, description and states.

    atspi_tree.py PID

Reads the accessibility bus of the session bus in DBUS_SESSION_BUS_ADDRESS.
Prints nothing when no program of that process id is on the bus (yet). The
walk is bounded in depth and in nodes, so that a page with a huge document
cannot keep it going; the caller bounds its time.
"""

import json
import sys

import pyatspi

MAX_DEPTH = 40
MAX_NODES = 4000


def walk(node, depth, out):
    if depth > MAX_DEPTH or len(out) >= MAX_NODES:
        return
    try:
        entry = {
            "depth": depth,
            "role": node.getRoleName(),
            "name": node.name or "",
            "description": node.description or "",
            "states": sorted(pyatspi.stateToString(s) for s in node.getState().getStates()),
        }
        count = node.childCount
    except Exception:  # a node that went while the tree was read
        return
    out.append(entry)
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    for application in pyatspi.Registry.getDesktop(0):
        try:
            if application is None or application.get_process_id() != pid:
                continue
        except Exception:
            continue
        out = []
        walk(application, 0, out)
        for entry in out:
            print(json.dumps(entry, ensure_ascii=False))
        return


main()
