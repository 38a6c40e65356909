"""The runner's actions on notes: typing, opening, new notes and folders,
retitling, renaming folders, sorting, losing the focus, closing and killing
the application, each done through the page objects with the model
following what the page must have done. Moving and trashing are in
`moves`."""

import os
import signal
import time

from .. import model as M
from ..primitives import wait_for
from .checks import Mismatch
from .planning import QUIET_MS, describe


class Actions:
    """One `act_*` method per kind of action (part of `Run`)."""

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
