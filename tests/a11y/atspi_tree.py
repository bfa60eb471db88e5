#!/usr/bin/python3
"""Reads one application's accessible tree over AT-SPI, as a screen reader
does, and prints it as JSON: role, name, description, states and actions of
every object, with its children.

    atspi_tree.py PID [SECONDS]
    atspi_tree.py child:PID [SECONDS]
    atspi_tree.py events:PID [SECONDS]

With "events:", prints instead, one JSON line each, what that process's
objects announce as they come (shown, alerts, announcements) until SECONDS
have passed or the input closes; "ready" comes first, once it listens.

Waits (up to SECONDS, 30 by default) until the application of that process
(or of a child process of it) is on the desktop with a window that has
content.  Exit status 2: the
application never came; 3: pyatspi is missing.
"""
import json
import os
import sys
import time

# The shared reader code is a sibling module; no cache files in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_reader import (MAX_DEPTH, MAX_NODES, application, events_of,  # noqa: E402
                          listen_until, parent_of, pyatspi)


def fresh(acc):
    # What the application says now, not what an earlier read cached.
    try:
        acc.clear_cache()
    except Exception:
        pass


def actions(acc):
    try:
        action = acc.queryAction()
    except NotImplementedError:
        return []
    except Exception:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def text(acc, role):
    # The words of a text object (a web page's paragraph); never a password.
    if role == "password text":
        return ""
    try:
        t = acc.queryText()
    except NotImplementedError:
        return ""
    except Exception:
        return ""
    return t.getText(0, min(t.characterCount, 500))


def dump(acc, depth, budget):
    budget[0] -= 1
    fresh(acc)
    role = acc.getRoleName()
    node = {
        "role": role,
        "name": acc.name or "",
        "description": acc.description or "",
        "text": text(acc, role),
        "states": sorted(pyatspi.stateToString(s) for s in acc.getState().getStates()),
        "actions": actions(acc),
        "children": [],
    }
    if depth >= MAX_DEPTH or budget[0] <= 0:
        return node
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            node["children"].append(dump(child, depth + 1, budget))
    return node


def listen(pid, seconds):
    def announced(event, source):
        return {"type": event.type, "detail1": event.detail1, "role": source.getRoleName(),
                "name": source.name or ""}

    kinds = ["object:state-changed:showing", "object:announcement", "window:create"]
    for kind in kinds:
        pyatspi.Registry.registerEventListener(events_of(pid, announced), kind)
    listen_until(seconds)


def main():
    if sys.argv[1].startswith("events:"):
        listen(int(sys.argv[1].split(":")[-1]), float(sys.argv[2]) if len(sys.argv) > 2 else 30.0)
        return
    child = sys.argv[1].startswith("child:")
    pid = int(sys.argv[1].split(":")[-1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    deadline = time.monotonic() + seconds
    while True:
        app = application(pid, child)
        if app is not None:
            fresh(app)
            if any(app.getChildAtIndex(i).childCount > 0 for i in range(app.childCount)):
                break
        if time.monotonic() > deadline:
            sys.stderr.write("application %d is not on the accessibility bus; there are:\n" % pid)
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                other = desktop.getChildAtIndex(i)
                try:
                    found = other.get_process_id()
                    sys.stderr.write("  %s pid %d parent %d, %d windows\n"
                                     % (other.name, found, parent_of(found), other.childCount))
                except Exception:
                    pass
            sys.exit(2)
        time.sleep(0.05)
    json.dump(dump(app, 0, [MAX_NODES]), sys.stdout)


if __name__ == "__main__":
    main()
