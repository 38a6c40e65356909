"""The runner's moves: dragging rows (with the drops the page may refuse),
trashing, restoring from Recently Deleted and restoring an earlier version,
each through the page objects with the model following what the page must
have done."""

import copy
import os
import time

from .. import model as M
from ..pages import NativeDialog
from .checks import Mismatch


class Moves:
    """The `act_*` methods that move or trash a row (part of `Run`)."""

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
