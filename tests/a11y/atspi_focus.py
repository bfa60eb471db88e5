#!/usr/bin/python3
"""Listens, as a screen reader does, for what gets the focus in one
application and prints each focus it hears as one JSON line (role, name,
whether the object gained or lost the focus) until SECONDS have passed or the
input closes.

    atspi_focus.py PID [SECONDS]

"ready" comes first, once the application is found and the reader listens.
Exit status 2: the application never came; 3: pyatspi is missing.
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


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    deadline = time.monotonic() + seconds
    while application(pid) is None:
        if time.monotonic() > deadline:
            sys.stderr.write("application %d is not on the accessibility bus\n" % pid)
            sys.exit(2)
        time.sleep(0.05)

    def on_event(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != pid:
                return
            line = {"focused": event.detail1 == 1, "role": source.getRoleName(),
                    "name": source.name or ""}
        except Exception:  # an object that went away meanwhile
            return
        sys.stdout.write(json.dumps(line) + "\n")
        sys.stdout.flush()

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN,
                      lambda *a: pyatspi.Registry.stop() and False)
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
