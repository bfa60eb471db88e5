"""What the AT-SPI readers of this folder share: pyatspi (exit status 3
without it), the application of a process (exit status 2 when it never
comes), and listening for events until the time is up or the input closes.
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


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            # The command name is in parentheses and may hold blanks.
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return -1


def application(pid, child=False):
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


def wait_for_application(pid, child, seconds):
    deadline = time.monotonic() + seconds
    while True:
        app = application(pid, child)
        if app is not None:
            return app
        if time.monotonic() > deadline:
            sys.stderr.write("application %d is not on the accessibility bus\n" % pid)
            sys.exit(2)
        time.sleep(0.05)


def children(acc):
    """ACC's children that can be read; none of one that went away."""
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield child


def say(line):
    sys.stdout.write(json.dumps(line) + "\n")
    sys.stdout.flush()


def events_of(pid, describe):
    """A listener that says describe(event, source) of each event of that
    process's objects; None says nothing."""
    def on_event(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != pid:
                return
            line = describe(event, source)
        except Exception:  # an object that went away meanwhile
            return
        if line is not None:
            say(line)
    return on_event


def listen_until(seconds, on_line=None):
    """Says "ready" and hands the events to their listeners until SECONDS
    have passed or the input closes; each input line goes to on_line."""
    def on_input(source, condition):
        line = sys.stdin.readline() if on_line and condition & GLib.IO_IN else ""
        if not line:
            pyatspi.Registry.stop()
            return False
        on_line(line)
        return True

    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, on_input)
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    pyatspi.Registry.start()
