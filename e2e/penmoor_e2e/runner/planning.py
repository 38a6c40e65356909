"""A seed's plan: the user actions drawn up front from the seed alone (what
to type and how fast, which titles and names, how each edit ends, and the
random numbers that pick what an action works on when it runs)."""

import random

from .. import model as M


QUIET_MS = 400
# A save lands a few milliseconds after it is queued; this much is allowed.
SAVE_SLACK_MS = 150

NOTE_NAMES = ["Plan", "plan", "PLAN", "Idea", "Ideas", "Notes", "Q3: Plan?", "Memo ", " Memo",
              "Untitled", "con", "Notes...", "a/b", "Plan 2", "Ünïcode", "日本語", "Draft",
              "draft", "To do", "x", "Tasks <1>", "R&D", "Idea 2", "Trip"]
BAD_TITLES = ["", "   ", ".", " .. "]
FOLDER_NAMES = ["Work", "work", "Home", "Archive", "Projects", "Q3: Plans", "Travel", "a/b",
                "Sub", "Notes", "Old", "Inbox", "Home 2"]
BAD_FOLDER_NAMES = ["", "  ", "a|b", "x?", "Old."]
TEXT = "abcdefghijklmnopqrstuvwxyz     ABCDEFGHIJ,'!&<üé"

KINDS = [("type", 34), ("open", 8), ("reclick", 3), ("new_note", 6), ("new_folder", 3),
         ("retitle", 8), ("rename_folder", 4), ("drag", 7), ("trash", 4), ("untrash", 3),
         ("restore_version", 3), ("sort", 2), ("blur", 3), ("close", 2), ("kill", 2)]

# --- the plan -------------------------------------------------------------------------------


def _burst(rng, lo, hi):
    n = rng.randint(lo, hi)
    keys = []
    for _ in range(n):
        x = rng.random()
        keys.append(M.BACKSPACE if x < 0.1 else M.ENTER if x < 0.13 else rng.choice(TEXT))
    return keys, [rng.randint(20, 200) for _ in range(n)]


def _pause(rng):
    # Half the steps leave less than the save delay before the next one.
    return rng.randint(20, 380) if rng.random() < 0.5 else rng.randint(450, 1500)


def _typed(rng, text):
    return [rng.randint(20, 120) for _ in text]


# What a person may do right after typing, before the save's 400 ms have passed.
RACES = [("open", 5), ("reclick", 2), ("drag", 4), ("trash", 2), ("rename_folder", 2),
         ("retitle", 2), ("close", 2), ("blur", 2), ("new_note", 1), ("restore_version", 1),
         ("kill", 1)]
EXPLORER_KINDS = {"open", "reclick", "drag", "trash", "rename_folder", "new_note",
                  "restore_version"}


def _choose(rng, table):
    x = rng.uniform(0, sum(w for _, w in table))
    for kind, w in table:
        x -= w
        if x <= 0:
            return kind
    return table[-1][0]


def make_action(rng, i, kind=None):
    kind = kind or _choose(rng, KINDS)
    a = {"i": i, "kind": kind, "r": [rng.random() for _ in range(4)], "pause": _pause(rng)}
    if kind in ("type", "kill"):
        a["keys"], a["gaps"] = _burst(rng, 1, 25) if kind == "type" else _burst(rng, 4, 30)
        a["delay"] = rng.randint(0, 150)
        # The pointer waits over the explorer while the person types, so that the
        # next row is a click away, well within the save delay.
        a["hover"] = kind == "type" and rng.random() < 0.35
        if kind == "kill" and rng.random() < 0.5:
            # A pause inside the burst: what was typed before it must survive the kill.
            a["gaps"][rng.randrange(1, len(a["gaps"]))] = rng.randint(450, 900)
    elif kind in ("new_note", "retitle"):
        a["text"] = rng.choice(BAD_TITLES) if rng.random() < 0.15 else rng.choice(NOTE_NAMES)
        a["gaps"] = _typed(rng, a["text"])
        ends = (["enter"] * 6 + ["blur", "blur", "escape"] if kind == "new_note" else
                ["enter"] * 4 + ["escape", "blur", "blur", "open", "pending", "pending"])
        a["end"] = rng.choice(ends)
        a["menu"] = rng.random() < 0.4
    elif kind in ("new_folder", "rename_folder"):
        a["text"] = (rng.choice(BAD_FOLDER_NAMES) if rng.random() < 0.15
                     else rng.choice(FOLDER_NAMES))
        a["gaps"] = _typed(rng, a["text"])
        a["end"] = rng.choice(["enter"] * 5 + ["blur", "blur", "escape"])
        a["menu"] = rng.random() < 0.4
    elif kind == "trash":
        a["confirm"] = rng.random() < 0.9
    elif kind == "restore_version":
        a["accept"] = rng.random() < 0.8
    elif kind == "close":
        a["how"] = "wm" if rng.random() < 0.7 else "exit"
    return a


def plan(seed, count):
    rng = random.Random(seed)
    actions = []
    while len(actions) < count:
        a = make_action(rng, len(actions))
        actions.append(a)
        if a["kind"] == "type" and rng.random() < 0.4 and len(actions) < count:
            # The next step follows at once, with the typing's save still waiting.
            b = make_action(rng, len(actions), _choose(rng, RACES))
            b["race"] = True
            a["pause"] = rng.randint(0, 60)
            a["hover"] = b["kind"] in EXPLORER_KINDS
            actions.append(b)
    return actions


def describe(a):
    extra = ""
    if "keys" in a:
        extra = " %r" % "".join("⌫" if k == M.BACKSPACE else "⏎" if k == M.ENTER else k
                                for k in a["keys"])
    if "text" in a:
        extra = " %r end=%s%s" % (a["text"], a["end"], " via menu" if a.get("menu") else "")
    return "#%d %s%s pause=%dms" % (a["i"], a["kind"], extra, a["pause"])
