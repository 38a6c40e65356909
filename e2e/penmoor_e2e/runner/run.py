"""`Run`: one execution of a plan against a fresh vault and application, with
the page's state as the model sees it (the open note, the active folder,
the title field), its explorer helpers and how actions pick their rows."""

import random
import time
from collections import Counter

from .. import model as M
from ..harness import Case
from ..primitives import wait_for
from .actions import Actions
from .checks import Checks, Mismatch, check_eq
from .moves import Moves


class Run(Actions, Moves, Checks):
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
