"""The runner's checks: waiting until the page has answered every call, then
the model against the `.penm` files, `read_tree`, the index file and what
the editor and the title field show; and what a SIGKILL may lose."""

import os
import sqlite3
import time

from .. import model as M
from ..primitives import Fail, limit
from .planning import QUIET_MS, SAVE_SLACK_MS


class Mismatch(Fail):
    pass



def check_eq(a, b, what):
    if a != b:
        raise Fail("%s: %r != %r" % (what, a, b))



class Checks:
    """The model against the disk, the index and the page (part of `Run`)."""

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
