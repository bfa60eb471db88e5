#!/usr/bin/python3
"""Runs Orca, the screen reader, on this display and session bus: no speech
server, what it would speak written to LOG as its "SPEECH OUTPUT:" lines, its
settings in a folder of their own, and keys pressed for a reader's user on
request.

    orca_reader.py LOG

Orca runs in a process of its own; this one presses the keys.  Prints "ready"
once Orca listens.  Each input line names keys to press in turn, separated by
blanks: a key name ("Tab", "Return", "Home", "Right"), one with modifiers
("shift+Tab", "ctrl+a"), "text:WORD" typed one character after another, or
"hold:ctrl" and "release:ctrl" around keys of other lines (a user lets go of
Ctrl after the reader spoke), or "idle": until Orca caught up with the
program; {"pressed": N} follows.  Ends when its input closes.  Exit status 3:
Orca is not installed; 4: another Orca runs on this display (only this
display's are looked at: other tests' readers on displays of their own are
none of its business).
"""
import importlib.util
import json
import logging
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    if importlib.util.find_spec("orca.orca") is None:
        raise ImportError("orca")
except (ImportError, ValueError):
    sys.stderr.write("orca is not installed\n")
    sys.exit(3)

MODIFIERS = {"ctrl": Gdk.KEY_Control_L, "shift": Gdk.KEY_Shift_L, "alt": Gdk.KEY_Alt_L}


def others_on_this_display():
    """Other Orcas (Debian's program or this one) whose display is ours."""
    display = os.environ.get("DISPLAY", "")
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")
            with open("/proc/%s/environ" % pid, "rb") as f:
                env = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
        except OSError:  # gone meanwhile, or not ours to read
            continue
        named = any(os.path.basename(a) in (b"orca", b"orca_reader.py") for a in argv[:2])
        if named and env.get(b"DISPLAY", b"").decode() == display:
            found.append(int(pid))
    return found


def keycode(keyval):
    keymap = Gdk.Keymap.get_for_display(Gdk.Display.get_default())
    ok, keys = keymap.get_entries_for_keyval(keyval)
    return keys[0].keycode if ok and keys else None


def press(pyatspi, spec):
    """Presses one key as a user does, through the accessibility registry: a
    key name with modifiers, or one character."""
    *mods, name = spec.split("+") if len(spec) > 1 else [spec]
    keyval = Gdk.keyval_from_name(name) if len(name) > 1 else Gdk.unicode_to_keyval(ord(name))
    held = [keycode(MODIFIERS[m]) for m in mods]
    for code in held:
        pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESS)
    code = keycode(keyval)
    if held and code is not None:
        pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESSRELEASE)
    else:
        pyatspi.Registry.generateKeyboardEvent(keyval, None, pyatspi.KEY_SYM)
    for code in reversed(held):
        pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_RELEASE)


def wait_idle(pid, quiet=0.3, limit=10.0):
    """Until Orca has used no processor time for `quiet` seconds: it has
    caught up with the program's events (a user types slower than this
    process; Orca takes the caret where it finds it for events it is late
    with, and keeps quiet for them)."""
    def used():
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    end = time.monotonic() + limit
    last, since = used(), time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.05)
        now = used()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return True
    return False


def run_orca(log):
    """Orca itself, in a process of its own: the keys pressed for it must
    not wait on it."""
    prefs = tempfile.mkdtemp(prefix="orca-prefs-")
    # Its speech log (kept for its own regression tests), not its debug log:
    # that one asks the program about every object it names, and slows it.
    from orca import orca, speech  # noqa: F401 (speech makes the log)
    handler = logging.FileHandler(log, mode="w", encoding="utf-8")
    handler.setFormatter(logging.Formatter("%(message)s"))
    logging.getLogger("speech").addHandler(handler)
    try:
        manager = orca.getSettingsManager()
        # No speech server: what it would say goes to the log only.
        manager.activate(prefs, {"speechServerFactory": None})
        sys.path.insert(0, manager.getPrefsDir())
        status = orca.main()
    finally:
        shutil.rmtree(prefs, ignore_errors=True)
    sys.exit(status or 0)


def main():
    if sys.argv[1] == "--orca":
        run_orca(sys.argv[2])
    if others_on_this_display():
        sys.stderr.write("another Orca runs on display %s\n" % os.environ.get("DISPLAY", ""))
        sys.exit(4)
    import pyatspi
    log = sys.argv[1]
    reader = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--orca", log])
    try:
        # Orca listens once it has said so.
        while b"SPEECH OUTPUT: 'Screen reader on." not in open(log, "rb").read() \
                if os.path.exists(log) else True:
            if reader.poll() is not None:
                sys.exit(reader.returncode or 1)
            time.sleep(0.05)
        sys.stdout.write("ready\n")
        sys.stdout.flush()
        for line in sys.stdin:
            keys = []
            for word in line.split():
                keys += list(word[5:]) if word.startswith("text:") else [word]
            for key in keys:
                if key == "idle":
                    wait_idle(reader.pid)
                elif key.startswith(("hold:", "release:")):
                    kind, _, modifier = key.partition(":")
                    pyatspi.Registry.generateKeyboardEvent(
                        keycode(MODIFIERS[modifier]), None,
                        pyatspi.KEY_PRESS if kind == "hold" else pyatspi.KEY_RELEASE)
                else:
                    press(pyatspi, key)
            sys.stdout.write(json.dumps({"pressed": len(keys)}) + "\n")
            sys.stdout.flush()
    finally:
        reader.terminate()
        try:
            reader.wait(10)
        except subprocess.TimeoutExpired:
            reader.kill()
            reader.wait()


if __name__ == "__main__":
    main()
