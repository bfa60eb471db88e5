#!/usr/bin/python3
"""Listens, as a screen reader does, for what gets the focus in one
application and prints each focus it hears as one JSON line (role, name,
whether the object gained or lost the focus) until SECONDS have passed or the
input closes.

    atspi_focus.py PID [SECONDS]

"ready" comes first, once the application is found and the reader listens.
Exit status 2: the application never came; 3: pyatspi is missing.
"""
import os
import sys

# The shared reader code is a sibling module; no cache files in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_reader import events_of, listen_until, pyatspi, wait_for_application  # noqa: E402


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    wait_for_application(pid, False, seconds)

    def focus(event, source):
        return {"focused": event.detail1 == 1, "role": source.getRoleName(),
                "name": source.name or ""}

    pyatspi.Registry.registerEventListener(events_of(pid, focus), "object:state-changed:focused")
    listen_until(seconds)


if __name__ == "__main__":
    main()
