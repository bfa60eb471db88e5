#!/usr/bin/python3
"""Asks an application's text fields what a screen reader asks as the caret
moves: the character, word, sentence and line at, before and after every
offset, each call bounded in time.

    atspi_text.py PID [SECONDS]
    atspi_text.py child:PID [SECONDS]

Waits (up to SECONDS, 60 by default) for the application of that process
(or of a child process of it) and prints "ready".  Each input line is one
JSON request, {"role": ROLE, "nth": N, "text": TEXT}: the Nth object of that
role in tree order (with "showing", of those that show that text) is given
TEXT through its editable text (without "text" it keeps its own), then
asked every text question at every offset from 0 to one past its end; then
its caret and selection are set and read back.  One JSON line answers: {"count": the character count, "shown":
its whole text, "answers": [[kind, boundary, offset, text, start, end, ms],
...], "caret": [set, read], "selection": [start, end, count after its
removal]}.  A call without an answer within a second ends the reader with
{"late": [what, boundary, offset], "text": TEXT}: the application answers
nothing more.  Exit status 2: the application never came; 3: pyatspi is
missing.
"""
import json
import os
import sys
import time

# The shared reader code is a sibling module; no cache files in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_reader import MAX_DEPTH, children, pyatspi, say, wait_for_application  # noqa: E402

CALL_MS = 1000

BOUNDARIES = [
    ("char", pyatspi.TEXT_BOUNDARY_CHAR),
    ("word start", pyatspi.TEXT_BOUNDARY_WORD_START),
    ("word end", pyatspi.TEXT_BOUNDARY_WORD_END),
    ("sentence start", pyatspi.TEXT_BOUNDARY_SENTENCE_START),
    ("sentence end", pyatspi.TEXT_BOUNDARY_SENTENCE_END),
    ("line start", pyatspi.TEXT_BOUNDARY_LINE_START),
    ("line end", pyatspi.TEXT_BOUNDARY_LINE_END),
]


class Late(Exception):
    pass


def find(acc, role, found, depth=0):
    try:
        if acc.getRoleName() == role:
            found.append(acc)
    except Exception:  # an object that went away meanwhile
        return
    if depth < MAX_DEPTH:
        for child in children(acc):
            find(child, role, found, depth + 1)


def shows(acc, text):
    try:
        return acc.queryText().getText(0, -1) == text
    except Exception:
        return False


def bounded(what, call):
    """CALL's answer, or Late when it takes longer than a call may."""
    start = time.monotonic()
    try:
        result = call()
    except Exception as e:  # the bus's time limit, or a reply that never came
        raise Late(what) from e
    ms = (time.monotonic() - start) * 1000
    if ms > CALL_MS:
        raise Late(what)
    return result, ms


def ask(field, request):
    text = field.queryText()
    if "text" in request:
        bounded(["set", "", 0], lambda: field.queryEditableText().setTextContents(request["text"]))
    count, _ = bounded(["count", "", 0], lambda: text.characterCount)
    shown, _ = bounded(["text", "", 0], lambda: text.getText(0, -1))
    answers = []
    methods = [("before", text.getTextBeforeOffset), ("at", text.getTextAtOffset),
               ("after", text.getTextAfterOffset)]
    for offset in range(count + 2):
        for kind, method in methods:
            for name, boundary in BOUNDARIES:
                (piece, start, end), ms = bounded(
                    [kind, name, offset],
                    lambda: method(offset, boundary))
                answers.append([kind, name, offset, piece, start, end, round(ms, 1)])
    caret = min(1, count)
    bounded(["set caret", "", caret], lambda: text.setCaretOffset(caret))
    read, _ = bounded(["caret", "", caret], lambda: text.caretOffset)
    selection = [0, 0, 0]
    if count >= 3:
        bounded(["select", "", 1], lambda: text.setSelection(0, 1, 3))
        (start, end), _ = bounded(["selection", "", 1], lambda: text.getSelection(0))
        bounded(["deselect", "", 1], lambda: text.removeSelection(0))
        left, _ = bounded(["selections", "", 1], lambda: text.getNSelections())
        selection = [start, end, left]
    return {"count": count, "shown": shown, "answers": answers, "caret": [caret, read],
            "selection": selection}


def main():
    child = sys.argv[1].startswith("child:")
    pid = int(sys.argv[1].split(":")[-1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    app = wait_for_application(pid, child, seconds)
    # Every call to the application waits a second at most, from its start on.
    pyatspi.setTimeout(CALL_MS, 0)
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    for line in sys.stdin:
        if not line.strip():
            continue
        request = json.loads(line)
        found = []
        deadline = time.monotonic() + seconds
        while True:
            found = []
            find(app, request["role"], found)
            if "showing" in request:
                found = [f for f in found if shows(f, request["showing"])]
            if len(found) > request.get("nth", 0) or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        if len(found) <= request.get("nth", 0):
            say({"missing": request})
            continue
        try:
            say(ask(found[request.get("nth", 0)], request))
        except Late as late:
            say({"late": late.args[0], "text": request.get("text")})
            sys.exit(1)


if __name__ == "__main__":
    main()
