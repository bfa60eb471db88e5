#!/usr/bin/python3
"""Listens, as a screen reader does, for what gets the focus in one
application and prints each focus it hears as one JSON line (role, name,
whether the object gained or lost the focus), and each window it hears
activated or deactivated ({"window": "activate", "name": ...}), until SECONDS
have passed or the input closes.

    atspi_focus.py PID [SECONDS]
    atspi_focus.py child:PID [SECONDS]

"ready" comes first, once the application (or that of a child process of
PID) is found and the reader listens.  A line "key tab" or "key shift+tab" on
the input presses that key, as a reader's user does, through the
accessibility registry; "pressed" follows.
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

KEYSYMS = {"tab": 0xFF09, "shift+tab": 0xFE20}  # XK_Tab, XK_ISO_Left_Tab


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            # The command name is in parentheses and may hold blanks.
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return -1


def application(pid, child):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None:
                continue
            found = app.get_process_id()
            if (parent_of(found) == pid) if child else (found == pid):
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def main():
    child = sys.argv[1].startswith("child:")
    pid = int(sys.argv[1].split(":")[-1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    deadline = time.monotonic() + seconds
    app = None
    while app is None:
        app = application(pid, child)
        if app is None:
            if time.monotonic() > deadline:
                sys.stderr.write("application %d is not on the accessibility bus\n" % pid)
                sys.exit(2)
            time.sleep(0.05)
    heard_pid = app.get_process_id()

    def say(line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def on_event(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != heard_pid:
                return
            line = {"focused": event.detail1 == 1, "role": source.getRoleName(),
                    "name": source.name or ""}
        except Exception:  # an object that went away meanwhile
            return
        say(json.dumps(line, ensure_ascii=False))

    def on_window(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != heard_pid:
                return
            line = {"window": event.type.split(":")[-1], "name": source.name or ""}
        except Exception:  # an object that went away meanwhile
            return
        say(json.dumps(line, ensure_ascii=False))

    def on_input(source, condition):
        line = sys.stdin.readline() if condition & GLib.IO_IN else ""
        if not line:
            pyatspi.Registry.stop()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "key" and words[1] in KEYSYMS:
            pyatspi.Registry.generateKeyboardEvent(KEYSYMS[words[1]], None, pyatspi.KEY_SYM)
            say("pressed")
        return True

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(on_window, "window:activate", "window:deactivate")
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, on_input)
    say("ready")
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
