#!/usr/bin/python3
"""Listens, as a screen reader does, for what gets the focus in one
application and prints each focus it hears as one JSON line (role, name,
whether the object gained or lost the focus, its description), each caret
move it hears ({"caret": OFFSET, "role": ..., "name": ...}), each change of
a text it hears ({"changed": "insert" or "delete", "text": what the event
carries, "role": ..., "name": ...}), and each window
it hears activated or deactivated ({"window": "activate", "name": ...}), until
SECONDS have passed or the input closes.

    atspi_focus.py PID [SECONDS]
    atspi_focus.py child:PID [SECONDS]

"ready" comes first, once the application (or that of a child process of
PID) is found and the reader listens.  A line "key tab" or "key shift+tab" on
the input presses that key, as a reader's user does, through the
accessibility registry; {"pressed": true} follows.
Exit status 2: the application never came; 3: pyatspi is missing.
"""
import os
import sys

# The shared reader code is a sibling module; no cache files in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_reader import events_of, listen_until, pyatspi, say, wait_for_application  # noqa: E402

KEYSYMS = {"tab": 0xFF09, "shift+tab": 0xFE20}  # XK_Tab, XK_ISO_Left_Tab


def main():
    child = sys.argv[1].startswith("child:")
    pid = int(sys.argv[1].split(":")[-1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    heard_pid = wait_for_application(pid, child, seconds).get_process_id()

    def focus(event, source):
        return {"focused": event.detail1 == 1, "role": source.getRoleName(),
                "name": source.name or "", "description": source.description or ""}

    def caret(event, source):
        return {"caret": event.detail1, "role": source.getRoleName(), "name": source.name or ""}

    def changed(event, source):
        return {"changed": event.type.split(":")[-1], "text": str(event.any_data or ""),
                "role": source.getRoleName(), "name": source.name or ""}

    def window(event, source):
        return {"window": event.type.split(":")[-1], "name": source.name or ""}

    def on_line(line):
        words = line.split()
        if len(words) == 2 and words[0] == "key" and words[1] in KEYSYMS:
            pyatspi.Registry.generateKeyboardEvent(KEYSYMS[words[1]], None, pyatspi.KEY_SYM)
            say({"pressed": True})

    pyatspi.Registry.registerEventListener(events_of(heard_pid, focus),
                                           "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(events_of(heard_pid, caret),
                                           "object:text-caret-moved")
    pyatspi.Registry.registerEventListener(events_of(heard_pid, changed),
                                           "object:text-changed")
    pyatspi.Registry.registerEventListener(events_of(heard_pid, window),
                                           "window:activate", "window:deactivate")
    listen_until(seconds, on_line)


if __name__ == "__main__":
    main()
