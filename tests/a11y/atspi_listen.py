#!/usr/bin/python3
"""A reader that keeps what it was told, as a screen reader does: it reads
an application's objects over AT-SPI once and learns of their changes only
from the events the application sends (libatspi keeps what it read while
its main loop runs, and brings it up to date from those events).

    atspi_listen.py PID [SECONDS]
    atspi_listen.py child:PID [SECONDS]

Waits (up to SECONDS, 60 by default) for the application of that process
(or of a child process of it), then listens and prints "ready".  Each line
"read" on its input prints one JSON line, {"objects": [...]}: every object
of the application in tree order as this reader knows it ("role", "name",
"description", "states", "depth", and "value" where it has one), nothing
asked afresh that it was told before.  Every name change it hears prints a
line {"event": "name", "role": ..., "name": ...}, every object it hears
come {"event": "shown", ...} alike.  Ends when its input closes or SECONDS
have passed.  Exit status 2: the application never came; 3: pyatspi
is missing.
"""
import os
import sys

# The shared reader code is a sibling module; no cache files in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_reader import (GLib, MAX_DEPTH, MAX_NODES, children, events_of, pyatspi,  # noqa: E402
                          say, wait_for_application)


def value(acc):
    try:
        return acc.queryValue().currentValue
    except Exception:
        return None


def known(acc, depth, budget, out):
    budget[0] -= 1
    try:
        node = {
            "role": acc.getRoleName(),
            "name": acc.name or "",
            "description": acc.description or "",
            "states": sorted(pyatspi.stateToString(s) for s in acc.getState().getStates()),
            "depth": depth,
        }
        current = value(acc)
        if current is not None:
            node["value"] = current
        out.append(node)
    except Exception:  # an object that went away meanwhile
        return
    if depth >= MAX_DEPTH or budget[0] <= 0:
        return
    for child in children(acc):
        known(child, depth + 1, budget, out)


def main():
    child = sys.argv[1].startswith("child:")
    pid = int(sys.argv[1].split(":")[-1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    app = wait_for_application(pid, child, seconds)

    def heard(kind):
        def describe(event, source):
            if kind == "shown" and not event.detail1:
                return None
            return {"event": kind, "role": source.getRoleName(), "name": source.name or ""}
        return events_of(app.get_process_id(), describe)

    def on_input(source, condition):
        line = sys.stdin.readline() if condition & GLib.IO_IN else ""
        if not line:
            pyatspi.Registry.stop()
            return False
        if line.strip() == "read":
            out = []
            known(app, 0, [MAX_NODES], out)
            say({"objects": out})
        return True

    # What a screen reader listens for: it keeps the names up to date.
    pyatspi.Registry.registerEventListener(heard("name"), "object:property-change:accessible-name")
    pyatspi.Registry.registerEventListener(heard("shown"), "object:state-changed:showing")
    for kind in ["object:children-changed", "object:state-changed"]:
        pyatspi.Registry.registerEventListener(lambda e: None, kind)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    GLib.idle_add(lambda: sys.stdout.write("ready\n") and sys.stdout.flush() and False)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
