#!/usr/bin/python3
"""A reader that keeps what it was told, as a screen reader does: it reads
an application's objects over AT-SPI once and learns of their changes only
from the events the application sends (libatspi keeps what it read while
its main loop runs, and brings it up to date from those events).

    atspi_listen.py PID [SECONDS]

Waits (up to SECONDS, 60 by default) for the application of that process,
then listens and prints "ready".  Each line "read" on its input prints one
JSON line, {"objects": [...]}: every object of the application as this
reader knows it ("role", "name", "states"), nothing asked afresh that it
was told before.  Every name change it hears prints a line
{"event": "name", "role": ..., "name": ...}.  Ends when its input closes or
SECONDS have passed.  Exit status 2: the application never came; 3: pyatspi
is missing.
"""
import json
import sys
import time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError:
    sys.stderr.write("python3-pyatspi is not installed\n")
    sys.exit(3)

MAX_DEPTH = 80
MAX_NODES = 6000


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def known(acc, depth, budget, out):
    budget[0] -= 1
    try:
        out.append({
            "role": acc.getRoleName(),
            "name": acc.name or "",
            "states": sorted(pyatspi.stateToString(s) for s in acc.getState().getStates()),
        })
        count = acc.childCount
    except Exception:  # an object that went away meanwhile
        return
    if depth >= MAX_DEPTH or budget[0] <= 0:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            known(child, depth + 1, budget, out)


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    deadline = time.monotonic() + seconds
    app = None
    while app is None:
        app = application(pid)
        if app is None:
            if time.monotonic() > deadline:
                sys.stderr.write("application %d is not on the accessibility bus\n" % pid)
                sys.exit(2)
            time.sleep(0.05)

    def say(line):
        sys.stdout.write(json.dumps(line, ensure_ascii=False) + "\n")
        sys.stdout.flush()

    def on_name(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != pid:
                return
            say({"event": "name", "role": source.getRoleName(), "name": source.name or ""})
        except Exception:
            return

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
    for kind in ["object:property-change:accessible-name", "object:children-changed",
                 "object:state-changed"]:
        pyatspi.Registry.registerEventListener(
            on_name if kind.endswith("name") else (lambda e: None), kind)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    GLib.idle_add(lambda: sys.stdout.write("ready\n") and sys.stdout.flush() and False)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
