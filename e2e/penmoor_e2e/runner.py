"""The no-edit-lost runner: from a seed, a sequence of user actions through the
real window, each checked against a model of what the vault must hold.

The plan of a seed is a list of actions drawn up front from the seed alone
(`plan`): what to type and how fast, which titles and names, how each edit
ends, and random numbers that pick the note, folder or row an action works
on when it runs. Any prefix of a plan is therefore the same actions again,
which is what shrinking replays. `Run` executes a plan against a fresh
vault and application, keeps the model (`model.Vault` plus what the page
shows: the open note, the active folder, the title field) and compares it
with the disk and the index after every step that must have written.
"""

import copy
import os
import random
import shutil
import signal
import sqlite3
import sys
import time
import traceback
from collections import Counter

from . import model as M
from .harness import Case, keep_failure
from .pages import NativeDialog
from .primitives import Fail, limit, wait_for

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


class Mismatch(Fail):
    pass


class Run:
    """One execution of a plan (or a prefix of it) against a fresh vault."""

    def __init__(self, tools, seed, name, verbose=False):
        self.tools = tools
        self.seed = seed
        self.verbose = verbose
        self.case = Case(name, tools)
        # Without compositing a pointer move is answered in milliseconds, not
        # seconds, so the page's timers are what the runner measures.
        self.case.env.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        self.cli = self.case.vault
        self.root = self.cli.root
        self.model = M.Vault(self.root)
        self.stats = Counter()
        self.lost = []  # per kill: milliseconds of typing that did not survive
        self.page = None
        self.log_at = 0
        self.counts = Counter()
        self.last_key = 0.0  # time.monotonic of the last key that may start a save
        self.reset_page_state()

    # --- the page's own state as the model sees it ----------------------------------------

    def reset_page_state(self):
        self.open = None
        self.active = None  # the active folder; None: the explorer root
        self.title_edit = ""
        self.title_committed = ""
        self.title_pending = False
        self.order = getattr(self, "order", None)

    @property
    def app(self):
        return self.case.app

    def say(self, text):
        if self.verbose:
            print("   " + text, flush=True)

    # --- set-up -------------------------------------------------------------------------

    def seed_vault(self, rng):
        m = self.model
        for parts in (("Work",), ("Home",), ("Home", "Sub")):
            m.add_folder(self.cli.folder(*parts))
        for parent, title in ((None, "Welcome"), (("Work",), "Plan"), (("Work",), "Budget"),
                              (("Home", "Sub"), "Trip")):
            folder = self.cli.path(*parent) if parent else self.root
            text = [" ".join(rng.choice(["alpha", "beta", "gamma", "delta"])
                             for _ in range(rng.randint(1, 4)))]
            body = M.body_html(text)
            path = self.cli.note(folder, title, body)
            check_eq(path, m.create_note(folder, title), "seeded note path")
            m.notes[path].set(body=body)

    def launch(self):
        self.page = self.case.launch()
        self.log_at = 0
        self.counts = Counter()
        # The first tree load reconciles the index with the disk.
        wait_for(lambda: self._count("answer read_tree") >= 1, 30, "the first tree")
        self.page.native.focus()
        self.reset_page_state()
        self.model.stale_rows.clear()
        self.order = self.page.explorer.sort_order()

    def start(self):
        rng = random.Random(self.seed * 7919 + 1)
        self.seed_vault(rng)
        self.launch()
        self.check("start")

    def close(self):
        self.case.close()

    # --- the application's output ----------------------------------------------------------

    def _scan_log(self):
        text = self.app.log()
        new = text[self.log_at:]
        cut = new.rfind("\n") + 1
        for line in new[:cut].splitlines():
            if line.startswith("[trace] invoke "):
                self.counts["invoke"] += 1
                self.counts["invoke " + line[15:].strip()] += 1
            elif line.startswith("[trace] emit "):
                self.counts["emit " + line[13:].strip()] += 1
            elif line.startswith("[trace] answer "):
                self.counts["answer"] += 1
                self.counts["answer " + line[15:].split(" ", 1)[0]] += 1
            elif ("failed" in line or "rejected" in line) and "[trace]" not in line:
                self.say("page: " + line.strip())
        self.log_at += cut

    def _count(self, what):
        self._scan_log()
        return self.counts[what]

    def settle(self, timeout=15):
        """Waits until the last key is older than the save delay and every
        call of the page has been answered, twice in a row."""
        quiet = self.last_key + (QUIET_MS + 60) / 1000 - time.monotonic()
        if quiet > 0:
            time.sleep(quiet)
        deadline = time.monotonic() + limit(timeout)
        idle = 0
        while idle < 2:
            if time.monotonic() > deadline:
                raise Mismatch("the page did not settle: %d calls, %d answers"
                               % (self.counts["invoke"], self.counts["answer"]))
            self._scan_log()
            idle = idle + 1 if self.counts["invoke"] == self.counts["answer"] else 0
            time.sleep(0.06)

    # --- checks ---------------------------------------------------------------------------

    def check(self, when, page=True):
        """The model against the disk, the index and what the page shows."""
        if self.app is not None and self.app.alive():
            self.settle()
        problems = M.diff_disk(self.model, self.root)
        if self.app is not None and self.app.alive():
            got = self.app.invoke("read_tree", {"root": self.root})
            if "ok" not in got:
                problems.append("read_tree failed: %r" % got)
            else:
                problems += M.diff_index(self.model, self.root, got["ok"])
            if page:
                problems += self.diff_page()
        self.stats["checks"] += 1
        if problems:
            raise Mismatch("after %s:\n    " % when + "\n    ".join(problems))

    def diff_page(self):
        problems = []
        shown = self.page.editor.paragraphs()
        if self.open is None:
            if shown is not None:
                problems.append("the editor shows %r with no note open" % shown)
            return problems
        note = self.model.notes.get(self.open)
        if note is None:
            return ["the open note %s is not in the model" % M.rel(self.root, self.open)]
        want = M.paras_of(note.body)
        if shown != want:
            problems.append("the editor shows %r; the open note %s holds %r"
                            % (shown, M.rel(self.root, self.open), want))
        title = self.page.title.text()
        if title != self.title_edit:
            problems.append("the title field reads %r; expected %r" % (title, self.title_edit))
        return problems

    # --- the explorer -----------------------------------------------------------------------

    def explorer_rows(self, scroll_to=None):
        got = self.page.explorer.nodes(scroll_to)
        return {r["path"]: r for r in got["rows"]}, got

    def leave_explorer(self):
        self.page.explorer.leave(right=100)

    def wait_row(self, path, present=True):
        return wait_for(lambda: (path in self.explorer_rows()[0]) == present, 10,
                        "the row of %s to %s" % (M.rel(self.root, path),
                                                 "show" if present else "go"))

    def toggle_folder(self, path):
        rows, _ = self.explorer_rows()
        was_open = rows[path]["open"]
        self.page.click_at(*rows[path]["box"][:2])
        self.active = path if not was_open else M.parent_of(path)
        wait_for(lambda: self.explorer_rows()[0].get(path, {}).get("open") == (not was_open),
                 10, "folder %s to %s" % (M.rel(self.root, path), "close" if was_open else "open"))
        self.page.explorer.wait_still()

    def show_row(self, path):
        """Reveals the explorer and opens the folders above `path` (each click
        on a folder makes it the active folder, as for a person)."""
        rows, got = self.explorer_rows(scroll_to=path)
        top, bottom = got["area"]
        row = rows.get(path)
        if (got["shown"] and got["still"] and row
                and top <= row["box"][1] - row["box"][3] / 2
                and row["box"][1] + row["box"][3] / 2 <= bottom):
            return row  # out and on screen already: no wait
        self.page.explorer.bring_out()
        chain = []
        p = M.parent_of(path)
        while p != self.root:
            chain.append(p)
            p = M.parent_of(p)
        for folder in reversed(chain):
            rows, _ = self.explorer_rows(scroll_to=folder)
            if folder not in rows:
                raise Mismatch("no row for folder %s" % M.rel(self.root, folder))
            if not rows[folder]["open"]:
                self.before_focus_move()
                self.toggle_folder(folder)
        self.wait_row(path)
        self.explorer_rows(scroll_to=path)
        self.page.explorer.wait_still()
        return self.explorer_rows()[0][path]

    def open_menu(self, row, label):
        """The row's context menu, and its item `label`."""
        self.page.menu.open_at(*row["box"][:2])
        self.page.menu.choose(label)

    def focus_editor(self):
        """The cursor to the end of the open note's text; a click into the
        text first when the editor lacks the focus."""
        if not self.page.editor.focused():
            self.before_focus_move()
        self.page.editor.focus_end()

    # --- the model's side of page events ------------------------------------------------------

    def before_focus_move(self):
        """The title field loses the focus: a pending edit is committed."""
        if self.title_pending:
            self.commit_title()

    def commit_title(self):
        self.title_pending = False
        edit = self.title_edit
        if edit.strip() == self.title_committed.strip() or M.validate_title(edit):
            return
        old = self.open
        self.open = self.model.retitle(self.open, edit.strip())
        self.title_committed = edit.strip()
        self.stats["retitled" if old == self.open else "retitled to a new file name"] += 1

    def opened(self, path):
        """A note became the open note (its title and text read afresh)."""
        self.open = path
        self.title_pending = False
        self.title_edit = self.title_committed = self.model.notes[path].title

    def cleared(self):
        self.open = None
        self.title_pending = False
        self.title_edit = self.title_committed = ""

    def after_move(self, old, new):
        if self.open is not None and M.within(self.open, old):
            self.open = M.rebase(self.open, old, new)

    def reloaded_root(self):
        """The page's start-up flow without an active folder: the data folder
        becomes the active folder and the tree is reconciled with the disk."""
        self.active = self.root
        self.model.stale_rows.clear()

    def observe_open(self, folder, before):
        """After a deletion the page opens the first note of a folder; which
        one depends on the sort order, so it is read from what the page
        shows: the title field and the editor's text, among that folder's
        notes (the index's order decides between look-alikes)."""
        time.sleep(0.2)
        self.settle()
        shown = self.page.editor.paragraphs()
        if shown is None:
            if self.open is not None:
                raise Mismatch("no note is shown; the model has %s open"
                               % M.rel(self.root, self.open))
            return
        title = self.page.title.text()
        # The open note's field keeps the text as typed (a renaming commit
        # leaves its surrounding spaces); another note's shows its title.
        candidates = [p for p in self.model.notes
                      if (self.model.notes[p].title == title
                          or (p == self.open and title == self.title_edit))
                      and M.paras_of(self.model.notes[p].body) == shown
                      and (M.parent_of(p) == folder or p == self.open)]
        if not candidates:
            raise Mismatch("the page shows %r titled %r, which is no note of %s nor the open note"
                           % (shown, title, M.rel(self.root, folder)))
        if self.open in candidates and len(candidates) == 1:
            return
        order = [r["path"] for r in before if r["path"] in candidates]
        pick = order[0] if order else sorted(candidates)[0]
        self.opened(pick)

    # --- choosing --------------------------------------------------------------------------

    @staticmethod
    def pick(items, r):
        items = sorted(items)
        return items[min(int(r * len(items)), len(items) - 1)] if items else None

    def pick_note(self, r, exclude=None):
        return self.pick([p for p in self.model.notes if p != exclude], r)

    def pick_folder(self, r, prefer_open=0.0, r2=0.0):
        if self.open and r2 < prefer_open:
            above = [p for p in self.model.folders if M.within(self.open, p)]
            if above:
                return self.pick(above, r)
        return self.pick(self.model.folders, r)

    def pick_item(self, r, open_below, folder_below, seen=None):
        """A note or folder: the open note, or its folder, a share of the time;
        among the rows on screen when `seen` names them."""
        if r[2] < open_below and self.open:
            return self.open
        if r[2] < folder_below and self.open and M.parent_of(self.open) != self.root:
            return M.parent_of(self.open)
        items = list(self.model.notes) + list(self.model.folders)
        return self.pick([p for p in items if seen is None or p in seen] or items, r[0])

    # --- actions ----------------------------------------------------------------------------

    def do(self, a):
        self.stats[a["kind"]] += 1
        if self.title_pending and self.open and a["kind"] not in ("retitle", "blur", "close"):
            # A title left in its field is committed by what the person does next;
            # here a click into the text, before the action picks its note.
            self.focus_editor()
        getattr(self, "act_" + a["kind"])(a)
        if a["kind"] in ("close", "kill", "blur"):
            return
        time.sleep(a["pause"] / 1000)
        if a["pause"] >= QUIET_MS:
            self.check(describe(a))

    def ensure_open(self, a):
        """Types go into the open note; without one, a note is opened first,
        or created when there is none."""
        if self.open is not None:
            return True
        path = self.pick_note(a["r"][0])
        if path is None:
            self.new_item(False, "Scratch", [40] * 7, "enter", menu=False)
            return self.open is not None
        self.open_note(path)
        return True

    def pending_for(self, what):
        """Counts the steps that start while a save is still waiting for its 400 ms."""
        since = (time.monotonic() - self.last_key) * 1000
        if since < QUIET_MS:
            self.stats["%s while a save waits" % what] += 1
            self.say("%s %.0f ms after the last key" % (what, since))

    def open_note(self, path):
        row = self.show_row(path)
        self.before_focus_move()
        self.pending_for("switch" if path != self.open else "reclick")
        self.page.click_at(*row["box"][:2])
        self.active = M.parent_of(path)
        if path != self.open:
            self.opened(path)
            self.page.title.wait_text(self.title_edit)
        self.leave_explorer()

    def act_type(self, a):
        if not self.ensure_open(a):
            return
        self.focus_editor()
        if a.get("hover"):
            self.page.explorer.bring_out()
        note = self.model.notes[self.open]
        paras, changed = M.apply_keys(M.paras_of(note.body), a["keys"])
        self.page.type_paced(a["keys"], a["gaps"])
        if changed:
            note.set(body=M.body_html(paras))
            self.last_key = time.monotonic()

    def on_screen(self, a):
        """For a step that follows typing at once: the rows a person can click
        without opening a folder first (None: any)."""
        if not a.get("race"):
            return None
        rows, got = self.explorer_rows()
        if not got["shown"]:
            return None
        top, bottom = got["area"]
        seen = {p for p, x in rows.items() if top <= x["box"][1] <= bottom}
        return seen or None

    def act_open(self, a):
        seen = self.on_screen(a)
        notes = [p for p in self.model.notes if p != self.open and (seen is None or p in seen)]
        path = self.pick(notes, a["r"][0]) or self.pick_note(a["r"][0], exclude=self.open)
        if path is not None:
            self.open_note(path)

    def act_reclick(self, a):
        if self.open is not None:
            self.open_note(self.open)

    def act_new_note(self, a):
        self.new_item(False, a["text"], a["gaps"], a["end"], a["menu"], a["r"])

    def act_new_folder(self, a):
        self.new_item(True, a["text"], a["gaps"], a["end"], a["menu"], a["r"])

    def new_item(self, is_dir, text, gaps, end, menu, r=(0, 0, 0, 0)):
        if menu and self.model.folders:
            parent = self.pick_folder(r[1])
            row = self.show_row(parent)
            self.before_focus_move()
            self.open_menu(row, "New Folder" if is_dir else "New File")
        else:
            self.page.explorer.bring_out()
            self.before_focus_move()
            self.page.explorer.click_new(is_dir)
            parent = self.active or self.root
        rows, _ = self.explorer_rows()
        visible = parent == self.root or rows.get(parent, {}).get("open", False)
        if not visible:
            time.sleep(0.3)
            if self.page.explorer.new_item_input() is not None:
                raise Mismatch("a new-item row showed for %s, which is not on screen"
                               % M.rel(self.root, parent))
            self.say("no new-item row: %s is not on screen" % M.rel(self.root, parent))
            self.leave_explorer()
            return
        self.page.explorer.wait_new_item()
        self.page.type_paced(list(text), gaps)
        if end == "enter":
            self.page.enter()
        elif end == "escape":
            self.page.escape()
        else:
            self.page.explorer.click_away()
        self.page.explorer.wait_new_item_gone()
        if end == "escape":
            return self.leave_explorer()
        name = text.strip()
        if is_dir:
            cleaned = M.clean_folder_name(name)
            if cleaned and not M.refused_new_folder(cleaned):
                path = self.model.create_folder(parent, cleaned)
                self.stats["folders created"] += 1
                self.wait_row(path)
        elif name and M.validate_title(name) is None:
            path = self.model.create_note(parent, name)
            self.stats["notes created"] += 1
            self.opened(path)
            self.active = parent
            self.page.title.wait_text(name)
        self.leave_explorer()

    def act_retitle(self, a):
        if not self.ensure_open(a):
            return
        if not self.page.title.focused():
            self.before_focus_move()
            self.page.title.focus()
        self.page.title.clear()
        self.page.type_paced(list(a["text"]), a["gaps"])
        self.title_edit = a["text"]
        self.title_pending = True
        end = a["end"]
        if end == "enter":
            self.page.title.enter()
            self.commit_title()
            self.title_pending = True  # the field keeps the focus
        elif end == "escape":
            self.page.title.escape()
            self.title_edit = self.title_committed
        elif end == "blur":
            self.focus_editor()
        elif end == "open":
            other = self.pick_note(a["r"][1], exclude=self.open)
            if other is None:
                self.focus_editor()
            else:
                self.open_note(other)

    def act_rename_folder(self, a):
        folder = self.pick_folder(a["r"][0], prefer_open=0.6, r2=a["r"][1])
        if folder is None:
            return
        row = self.show_row(folder)
        self.before_focus_move()
        self.pending_for("rename")
        self.open_menu(row, "Rename Folder")
        self.page.explorer.wait_rename()
        self.page.select_all()
        self.page.type_paced(list(a["text"]) or [M.BACKSPACE], a["gaps"] or [40])
        typed = a["text"]
        name = typed.strip()
        old = M.name_of(folder)
        valid = M.valid_folder_name(typed)
        end = a["end"]
        if end == "enter":
            self.page.enter()
            if not valid:
                time.sleep(0.2)
                if self.page.explorer.rename_input() is None:
                    raise Mismatch("Enter on the invalid folder name %r ended the rename" % typed)
                self.page.escape()
        elif end == "escape":
            self.page.escape()
        else:
            self.page.explorer.click_away()
        self.page.explorer.wait_rename_gone()
        if end == "escape" or not valid or name == "" or name == old:
            return self.leave_explorer()
        try:
            new = self.model.rename_folder(folder, name)
        except M.Refused as e:
            self.say("rename refused: %s" % e)
            self.stats["refused"] += 1
            return self.leave_explorer()
        self.stats["folders renamed"] += 1
        self.after_move(folder, new)
        self.wait_row(new)
        self.leave_explorer()

    def act_drag(self, a):
        r = a["r"]
        src = self.pick_item(r, 0.3, 0.5, self.on_screen(a))
        if src is None:
            return
        row = self.show_row(src)
        rows, got = self.explorer_rows()
        # The tree area scrolls by itself while a drag nears its edges: then only
        # rows well inside it are used.
        top, bottom = got["area"]
        band = (top + (bottom - top) * 0.25, bottom - (bottom - top) * 0.25)
        inside = (lambda y: band[0] <= y <= band[1]) if got["scrollable"] else (
            lambda y: top <= y <= bottom)
        if not inside(row["box"][1]):
            self.say("drag skipped: the row is near the tree area's edge")
            return
        targets = [p for p, x in rows.items() if x["dir"] and p != src and inside(x["box"][1])]
        if not got["scrollable"]:
            targets.append(self.root)
        target = self.pick(targets, r[1])
        if target is None:
            return
        tbox = got["zone"] if target == self.root else rows[target]["box"]
        # The dragged row's box moves with the pointer: its centre goes to the target's.
        dx, dy = tbox[0] - row["wrapper"][0], tbox[1] - row["wrapper"][1]
        wants = self.drop_targets(got, rows, (tbox[0], tbox[1]))
        self.say("drag %s to %s: the drop goes to %s" % (
            M.rel(self.root, src), M.rel(self.root, target),
            " or ".join(str(w) for w in wants)))
        self.before_focus_move()
        self.pending_for("drag")
        self.page.explorer.drag(row["box"], (dx, dy))
        # A busy machine can put the drop on a neighbouring target (the rows
        # were measured while they still moved): that is the pointer's aim, not
        # a lost edit. Such a drop is taken from the disk, counted and printed;
        # the text and the index are checked as for any move.
        beside = [p for p, x in rows.items() if x["dir"] and p != src and p not in wants]
        if self.root not in wants:
            beside.append(self.root)
        self.one_of([lambda w=w: self.apply_drop(src, w) for w in wants],
                    [(w, lambda w=w: self.apply_drop(src, w)) for w in beside])
        self.leave_explorer()

    def one_of(self, outcomes, beside=()):
        """Applies the outcome that the disk shows, when the page may have
        taken any of several (a drop between two targets at one distance);
        then, failing those, one of `beside` ((name, outcome) pairs), which
        is counted and printed."""
        if len(outcomes) == 1 and not beside:
            return outcomes[0]()
        self.settle()
        saved = (copy.deepcopy(self.model), self.open, self.active, self.stats.copy())
        tries = [(None, f) for f in outcomes] + list(beside)
        for name, f in tries:
            self.model, self.open, self.active, self.stats = (
                copy.deepcopy(saved[0]), saved[1], saved[2], saved[3].copy())
            f()
            if not M.diff_disk(self.model, self.root):
                if name is not None:
                    self.stats["drops beside the aimed target"] += 1
                    print("   the drop landed on %s, beside the aimed target"
                          % ("the root" if name == self.root else M.rel(self.root, name)), flush=True)
                elif len(outcomes) > 1:
                    self.stats["drops between two targets"] += 1
                return
        self.model, self.open, self.active, self.stats = saved
        outcomes[0]()

    def drop_targets(self, got, rows, centre):
        """The drop targets nearest the dragged row's centre, as the toolkit
        finds them: folder titles by path, the root zone, and in the Manual
        order every row (an open folder's row holds its contents, so its
        centre can meet a title inside it). More than one when they lie at
        the same distance, within a pixel."""
        cands = [(p, x["box"]) for p, x in rows.items() if x["dir"]]
        cands.append((self.root, got["zone"]))
        if got["manual"]:
            cands += [(("row", p), x["wrapper"]) for p, x in rows.items()]
        dist = lambda c: ((c[1][0] - centre[0]) ** 2 + (c[1][1] - centre[1]) ** 2) ** 0.5
        best = min(dist(c) for c in cands)
        return [c[0] for c in cands if dist(c) <= best + 1.5]

    def apply_drop(self, src, target):
        m = self.model
        if isinstance(target, tuple):
            p = target[1]
            if p == src:
                return
            if m.is_folder(p):
                dest = p
            else:
                dest = M.parent_of(p)
                if dest == M.parent_of(src):
                    self.say("reorder")
                    return
        else:
            dest = target
        if dest == M.parent_of(src) or M.within(dest, src):
            return
        try:
            new = m.move(src, dest)
        except M.Refused as e:
            self.say("move refused: %s" % e)
            self.stats["refused"] += 1
            return
        self.stats["moved (open note among them)" if self.open and M.within(self.open, src)
                   else "moved"] += 1
        self.after_move(src, new)

    def act_trash(self, a):
        m = self.model
        path = self.pick_item(a["r"], 0.3, 0.45, self.on_screen(a))
        if path is None:
            return
        row = self.show_row(path)
        self.before_focus_move()
        got = self.app.invoke("read_tree", {"root": self.root})
        before = got.get("ok", [])
        self.pending_for("trash")
        self.open_menu(row, "Move to Trash")
        if path in m.notes:
            if self.open == path:
                self.cleared()
            m.delete(path)
            folder = self.active or self.root
            if self.active is None:
                self.reloaded_root()
        else:
            self.page.question.answer("Delete" if a["confirm"] else "Cancel")
            if not a["confirm"]:
                return self.leave_explorer()
            if self.open and M.within(self.open, path):
                self.cleared()
            parent = None
            if self.active and M.within(self.active, path):
                parent = M.parent_of(path)
                self.active = parent
            m.delete(path)
            folder = parent or self.active or self.root
            if self.active is None:
                self.reloaded_root()
        self.stats["trashed"] += 1
        self.wait_row(path, present=False)
        self.observe_open(folder, before)
        self.leave_explorer()

    def act_untrash(self, a):
        m = self.model
        if not m.trash:
            return
        self.page.explorer.bring_out()
        self.before_focus_move()
        self.page.trash.open(reveal=False)
        self.page.trash.wait_items()
        # Until the trash answers, the dialog still lists what it held at its
        # last opening: the items are read once every call is answered.
        self.settle()
        time.sleep(0.1)
        items = self.page.trash.items()
        i = min(int(a["r"][0] * len(items)), len(items) - 1)
        title, label = items[i]
        cands = [e for e in m.trash
                 if (e.title + (" (folder)" if e.kind == "folder" else "")) == title
                 and e.label == label]
        if not cands:
            raise Mismatch("the trash shows %r from %r, which the model's trash lacks: %r"
                           % (title, label, m.trash))
        self.say("restore %r from %r, item %d of %d" % (title, label, i + 1, len(items)))
        self.page.trash.restore_at(i)
        self.page.trash.wait_closed()
        time.sleep(0.2)
        self.settle()
        entry = self.which_restored(cands)
        path = m.restore(entry)
        self.stats["restored from the trash"] += 1
        if entry.kind == "file":
            self.opened(path)
        self.leave_explorer()

    def which_restored(self, cands):
        """Among look-alike trash items, the one whose content came back."""
        if len(cands) == 1:
            return cands[0]
        for e in cands:
            target = self.model.restore_target(e)
            if e.kind == "file" and os.path.exists(target):
                title, body = M.read_note_file(target)
                if (title, body) == (e.notes[""].title, e.notes[""].body):
                    return e
            elif e.kind == "folder" and os.path.isdir(target):
                # Exactly its notes and folders, with their texts: a folder of
                # one name trashed twice is two look-alikes, and an empty one
                # would match any.
                notes, folders = set(), set()
                for top, dirs, files in os.walk(target):
                    rel = os.path.relpath(top, target)
                    at = "" if rel == "." else rel + "/"
                    folders.update(at + d for d in dirs)
                    notes.update(at + f for f in files if f.endswith(".penm")
                                 and not f.startswith("."))
                if (notes == set(e.notes) and folders == set(e.folders)
                        and all(M.read_note_file(target + "/" + r) == (n.title, n.body)
                                for r, n in e.notes.items())):
                    return e
        return cands[0]

    def act_restore_version(self, a):
        path = self.open if a["r"][2] < 0.6 and self.open else self.pick_note(a["r"][0])
        if path is None:
            return
        row = self.show_row(path)
        self.before_focus_move()
        at_click = self.snapshots(path)
        self.open_menu(row, "Restore Previous Version")
        # The dialog shows once the page has listed the snapshots.
        dialog = NativeDialog(self.page, "Restore Previous Version")
        snaps = self.snapshots(path)
        note = self.model.notes[path]
        if not snaps:
            dialog.answer(True)
            self.leave_explorer()
            return
        dialog.answer(a["accept"])
        if not a["accept"]:
            self.leave_explorer()
            return
        before = (note.title, note.body)
        # The page restores the newest entry of its own listing, taken before
        # its question; a save still waiting when the menu opened may land
        # after that listing and capture a newer snapshot, which is not the
        # one asked about. The listing's newest is the newest at the click or
        # one captured since.
        floor = max(at_click) if at_click else min(snaps)
        self.settle()
        on_disk = M.read_note_file(path)
        ts = next((t for t in sorted(snaps, reverse=True)
                   if t >= floor and M.read_note_file(snaps[t]) == on_disk), max(snaps))
        s_title, s_body = M.read_note_file(snaps[ts])
        note.set(title=s_title, body=s_body)
        kept = [p for t, p in self.snapshots(path).items()
                if t > ts and M.read_note_file(p) == before]
        if not kept:
            raise Mismatch("restoring %s kept no snapshot of the version it replaced (%r)"
                           % (M.rel(self.root, path), before))
        self.stats["restored versions"] += 1
        self.leave_explorer()

    def snapshots(self, path):
        key = M.rel(self.root, path).replace("%", "%25").replace("/", "%2F").replace("\\", "%5C")
        folder = os.path.join(self.root, ".snapshots", key)
        now = time.time() * 1000
        out = {}
        try:
            names = os.listdir(folder)
        except OSError:
            return out
        for n in names:
            stem = n[:-5] if n.endswith(".penm") else None
            if stem and stem.lstrip("+-").isdigit() and int(stem) <= now:
                out[int(stem)] = os.path.join(folder, n)
        return out

    def act_sort(self, a):
        self.page.explorer.bring_out()
        self.before_focus_move()
        options = self.page.explorer.sort_options()
        self.page.explorer.wait_still("the sort options to settle")
        choice = options[min(int(a["r"][0] * len(options)), len(options) - 1)]
        self.order = choice.text
        self.page.explorer.sort(choice)
        self.leave_explorer()

    def act_blur(self, a):
        self.before_focus_move()
        before = self._count("emit window://focus-changed")
        self.pending_for("blur")
        with self.page.native.away():
            # The flush on focus loss writes what is pending, without the 400 ms.
            self.last_key = 0
            wait_for(lambda: self._count("emit window://focus-changed") > before, 10,
                     "the page to hear of the focus loss")
            self.page.sync()  # the page has run the event's handler by now
            self.check(describe(a))

    def act_close(self, a):
        self.before_focus_move()
        self.pending_for("close")
        if a["how"] == "wm":
            self.app.wm_close()
        else:
            self.app.close_view()
        self.app.wait_exit()
        self.last_key = 0
        self.app.quit()
        self.check(describe(a) + " (before the next start)")
        self.check_index_raw(describe(a) + " (before the next start)", stale_ok=True)
        self.stats["restarts"] += 1
        self.launch()
        self.check(describe(a) + " (after the next start)")

    def act_kill(self, a):
        if not self.ensure_open(a):
            return
        # What was typed before the burst is on disk first: the burst alone is judged.
        self.settle()
        self.focus_editor()
        note = self.model.notes[self.open]
        path = self.open
        states = [note.body]
        paras = M.paras_of(note.body)
        for k in a["keys"]:
            paras, changed = M.apply_keys(paras, [k])
            states.append(M.body_html(paras) if changed else states[-1])
        self.page.track_keys()
        self.page.type_paced(a["keys"], a["gaps"])
        times = self.page.key_times()
        now = self.page.clock()
        read_at = time.monotonic()
        time.sleep(a["delay"] / 1000)
        kill_at = now + (time.monotonic() - read_at) * 1000
        os.kill(self.app.pid, signal.SIGKILL)
        self.app.wait_exit()
        self.app.quit()
        self.stats["kills"] += 1
        if len(times) != len(a["keys"]):
            raise Mismatch("the page saw %d of the %d keys" % (len(times), len(a["keys"])))
        title, body = M.read_note_file(path) if os.path.exists(path) else (None, None)
        self.judge_kill(path, states, times, kill_at, body)
        note.set(body=body)
        self.last_key = 0
        self.check(describe(a) + " (before the next start)")
        self.launch()
        self.check(describe(a) + " (after the next start)")
        self.check_index_raw(describe(a))

    def judge_kill(self, path, states, times, kill_at, body):
        """The note may lack only keystrokes that no save could have written
        yet: those after the last 400 ms of quiet before the kill."""
        n = len(times)
        # State i is the text after key i (state 0: before the burst, on disk).
        quiet = [0]
        for i in range(1, n + 1):
            nxt = times[i] if i < n else kill_at
            if nxt - times[i - 1] >= QUIET_MS + SAVE_SLACK_MS and times[i - 1] + QUIET_MS + SAVE_SLACK_MS <= kill_at:
                quiet.append(i)
        floor = max(quiet)
        allowed = {states[j] for j in range(floor, n + 1)}
        if body not in allowed:
            older = [j for j in range(n + 1) if states[j] == body]
            raise Mismatch(
                "after SIGKILL %s holds %r, the text of key %s; it must hold at least the text "
                "after key %d (%r), written at the last 400 ms of quiet"
                % (M.rel(self.root, path), body, older or "no key", floor, states[floor]))
        # How much typing did not survive, counted from the oldest lost key.
        kept = max(j for j in range(floor, n + 1) if states[j] == body)
        lost_ms = kill_at - times[kept] if kept < n else 0
        self.lost.append(lost_ms)
        # The strict reading: nothing older than 400 ms before the kill is lost.
        if kept < n and kill_at - times[kept] > QUIET_MS + SAVE_SLACK_MS:
            self.stats["kills losing more than 400 ms"] += 1

    def check_index_raw(self, when, stale_ok=False):
        """The index file itself (not the page's view of it) against the disk."""
        db = os.path.join(self.root, "penmoor_data.db")
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=5)
        try:
            con.row_factory = sqlite3.Row
            rows = [dict(r) for r in con.execute(
                "SELECT path, title, is_dir, parent, display_title FROM penmoornotes")]
        finally:
            con.close()
        problems = M.diff_index(self.model, self.root, rows, stale_ok=stale_ok)
        if problems:
            raise Mismatch("index file after %s:\n    " % when + "\n    ".join(problems))


def check_eq(a, b, what):
    if a != b:
        raise Fail("%s: %r != %r" % (what, a, b))


# --- running a seed, shrinking a failure -------------------------------------------------------


class Failure(Exception):
    def __init__(self, index, action, error):
        super().__init__("action %d (%s): %s" % (index, describe(action) if action else "start",
                                                 error))
        self.index = index
        self.action = action
        self.error = error


def execute(tools, seed, actions, name, verbose=False, keep=None):
    """Runs the actions on a fresh vault; raises Failure at the first that
    breaks the model. Answers the run's statistics."""
    run = Run(tools, seed, name, verbose)
    index, action = -1, None
    try:
        run.start()
        for index, action in enumerate(actions):
            t0 = time.monotonic()
            run.do(action)
            if verbose:
                print(" %s (%.1fs)" % (describe(action), time.monotonic() - t0), flush=True)
        index, action = len(actions), None
        run.check("the last action")
        return run.stats, run.lost
    except Exception as e:  # every failure of a step is the run's finding
        if keep is not None:
            keep(run)
        raise Failure(index, action, e) from e
    finally:
        run.close()


def shrink(tools, seed, actions, failed_at, name, log=print, tries=3):
    """The shortest prefix of `actions` that still fails, by halving: a prefix
    of `lo` actions passes, one of `hi` fails. A failure that hangs on timing
    may not come back at once, so a prefix passes only after `tries` runs."""
    lo, hi = 0, min(failed_at + 1, len(actions))
    last = None
    while hi - lo > 1:
        mid = (lo + hi) // 2
        failure = None
        for attempt in range(tries):
            try:
                execute(tools, seed, actions[:mid], "%s-shrink%d" % (name, mid))
            except Failure as f:
                failure = f
                break
        if failure is None:
            log("  a prefix of %d actions passes (%d runs)" % (mid, tries))
            lo = mid
        else:
            log("  a prefix of %d actions fails: %s" % (mid, str(failure.error).splitlines()[0]))
            hi, last = mid, failure
    return hi, last


def keep_run_failure(run, folder):
    """What a failed run leaves in `folder`: the display (the X server's
    whole screen, native dialogs included), the page, the application's
    output, and the vault as the failure left it."""
    shutil.rmtree(folder, ignore_errors=True)
    kept = keep_failure(run.app, folder, whole_display=True)
    if getattr(run, "root", None) and os.path.isdir(run.root):
        # The vault as the failure left it, trash and snapshots included.
        shutil.copytree(run.root, os.path.join(folder, "vault"), symlinks=True)
        kept.append("vault/")
    return kept


def replay_command(seed, prefix):
    return ("xvfb-run -a -s \"-screen 0 1280x800x24\" dbus-run-session -- /usr/bin/python3 "
            "e2e/no_edit_lost.py --app build/backend/penmoor --cli build/backend/penmoor-cli "
            "--wm-close build/backend/tests/shell/wm_close --seed %d --prefix %d --no-shrink "
            "--verbose" % (seed, prefix))


def run_seed(tools, seed, count, prefix=None, shrink_failure=True, verbose=False,
             shrink_until=None):
    """Runs the seed's plan; on a failure prints it with the shortest failing
    prefix. Answers (passed, actions done)."""
    actions = plan(seed, count)
    if prefix is not None:
        actions = actions[:prefix]
    name = "no_edit_lost-%d" % seed
    folder = os.path.join(tools.artifacts, name)
    started = time.monotonic()

    def keep(run):
        try:
            kept = keep_run_failure(run, folder)
            print("kept for the failure: %s in %s" % (", ".join(kept), folder))
        except Exception as e:  # keeping files must not hide the failure
            print("note: could not keep the failure's files: %s" % e)

    try:
        stats, lost = execute(tools, seed, actions, name, verbose, keep)
    except Failure as f:
        print("FAIL seed %d after %.0fs at %s" % (seed, time.monotonic() - started, f))
        if not isinstance(f.error, Mismatch):
            traceback.print_exception(type(f.error), f.error, f.error.__traceback__,
                                      file=sys.stdout)
        done = max(f.index, 0)
        if not shrink_failure or f.index < 0:
            print("replay: " + replay_command(seed, f.index + 1))
            return False, done
        print("shrinking seed %d (a prefix of %d actions fails) ..." % (seed, f.index + 1))
        shortest, last = shrink(tools, seed, actions, f.index, name,
                                log=lambda text: print(text, flush=True))
        if last is None and shortest == f.index + 1:
            print("the failing prefix of %d actions is the shortest found" % shortest)
        else:
            print("shortest failing prefix: %d actions; its failure: %s" % (shortest, last))
        print("seed %d, shortest failing prefix %d; replay: %s"
              % (seed, shortest, replay_command(seed, shortest)))
        return False, done
    kills = stats.get("kills", 0)
    print("PASS seed %d: %d actions, %d checks, %d restarts, %d kills%s in %.0fs" % (
        seed, len(actions), stats["checks"], stats.get("restarts", 0), kills,
        " (typing lost per kill: %s ms)" % ", ".join("%.0f" % x for x in lost) if lost else "",
        time.monotonic() - started), flush=True)
    if verbose:
        print("   " + ", ".join("%s %d" % kv for kv in sorted(stats.items())))
    return True, len(actions)
