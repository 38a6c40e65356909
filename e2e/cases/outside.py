"""Other programs at work beside the window: one rewrites the open note (a
sync client, a text editor), one moves, retitles, trashes or removes it or
its folder (penmoor-cli, a file manager), one holds the index's write lock
while the user types and the session ends."""

import os
import shutil
import signal
import sqlite3
import time

from penmoor_e2e.cases import case
from penmoor_e2e.pages import TIMEOUT
from penmoor_e2e.primitives import check, wait_for

from .editor import _open_note
from .menus import _ask_restore
from .saves import _shots
from .signals import launch_with_exit_status

QUIET = 0.4  # the page's autosave quiet time, in seconds


def _rewrite_from_outside(path, body):
    """Replaces the note's file as a sync client does: the same header, the
    other program's body, written beside it and renamed over it."""
    raw = open(path, "rb").read()
    header = raw[:raw.index(b"-->\n") + 4]
    tmp = path + ".sync-tmp"
    with open(tmp, "wb") as f:
        f.write(header + body.encode("utf-8"))
    os.replace(tmp, path)


@case
def outside_edit_is_kept(case):
    v = case.vault
    path = v.note(None, "Plan", "<p>mine</p>")
    page = case.launch()
    _open_note(page, "Plan", "mine")
    page.editor.focus_end()
    page.editor.type(" one")
    wait_for(lambda: v.body(path) == "<p>mine one</p>", TIMEOUT, "the first save")
    snapshots = len(v.run("list_snapshots", {"path": path}))

    # Within the ten minutes after that save's snapshot, another program
    # rewrites the note; the next keys are saved over it.
    _rewrite_from_outside(path, "<p>from elsewhere</p>")
    page.editor.type(" two")
    wait_for(lambda: v.body(path) == "<p>mine one two</p>", TIMEOUT,
             "the save over the outside edit (%r)" % v.body(path))
    check(page.editor.text() == "mine one two", "the open editor was reloaded")
    listed = v.run("list_snapshots", {"path": path})
    check(len(listed) == snapshots + 1, "snapshots %d, then %d" % (snapshots, len(listed)))
    page.shot("saved over the outside edit")

    # "Restore Previous Version" brings the other program's text back.
    _ask_restore(page, "Plan").answer(True)
    page.editor.wait_text("from elsewhere")
    wait_for(lambda: v.body(path) == "<p>from elsewhere</p>", TIMEOUT,
             "the restored text on disk (%r)" % v.body(path))
    page.shot("the outside text restored")


SAVED_AGAIN = ('"%s" was moved or removed outside Penmoor and was saved again at its old '
               'place.')


def _notice(page):
    el = page.find(".save-notice")
    return None if el is None else (el.get_attribute("role"), el.text)


def _taken_away(case, way, box, path):
    """Another program takes the note at `path` (in the folder `box`) away
    from its place; `way` is one of the ways below."""
    v = case.vault
    if way == "move":
        v.run("move_node", {"path": path, "newParent": v.path("Elsewhere")})
    elif way == "retitle":
        v.run("set_title", {"path": path, "newTitle": "Retitled elsewhere"})
    elif way == "trash":
        v.run("delete_file", {"path": path})
    elif way == "folder_rename":
        v.run("rename_folder", {"path": box, "newName": os.path.basename(box) + " renamed"})
    elif way == "folder_removed":
        shutil.rmtree(box)
    else:
        raise ValueError(way)


def _saved_again_at_its_place(case, page, title, box, path, body):
    """The typed text is at the old place behind the note's own header, the
    index lists it there (and its folder), the explorer shows it, and the
    alert area says what happened."""
    v = case.vault

    def on_disk():
        try:
            f = v.read(path)
        except FileNotFoundError:
            return None
        return (f.title, f.body)

    wait_for(lambda: on_disk() == (title, body), TIMEOUT,
             "the text saved again at %s behind its header" % path)
    wait_for(lambda: _notice(page) is not None and SAVED_AGAIN % title in _notice(page)[1],
             TIMEOUT, "the notice of the note saved again (%r)" % (_notice(page),))
    check(_notice(page)[0] == "alert", "notice role %r" % _notice(page)[0])
    node = v.node(path)
    check(node is not None and node["display_title"] == title,
          "the index row of the note saved again: %r" % node)
    folder = v.node(box)
    check(folder is not None and folder["is_dir"], "the index row of its folder: %r" % folder)
    page.explorer.reveal()
    page.explorer.expand(os.path.basename(box))
    page.explorer.wait_note(title)
    page.explorer.hide()
    check(page.editor.text().endswith(body[3:-4]), "the editor shows %r" % page.editor.text())


def _outside_takes_the_open_note(case, way):
    """Twice: within the autosave's quiet time after a key, and after a save
    once typing goes on. Each time nothing typed is lost."""
    v = case.vault
    v.folder("Elsewhere")
    early_box, late_box = v.folder("Early box"), v.folder("Late box")
    early = v.note(early_box, "Early", "<p>early</p>")
    late = v.note(late_box, "Late", "<p>late</p>")
    page = case.launch()

    # Within 400 ms of the last key: the save is still to come.
    _open_note_in(page, "Early", "Early box")
    page.editor.focus_end()
    last_key = page.editor.type(" typed")
    _taken_away(case, way, early_box, early)
    quiet = time.monotonic() - last_key
    check(quiet < QUIET, "the other program was done %.2fs after the last key" % quiet)
    _saved_again_at_its_place(case, page, "Early", early_box, early, "<p>early typed</p>")
    _shots(page, "%s within the quiet time" % way)

    # After a save: the next keys find the note gone.
    _open_note_in(page, "Late", "Late box")
    page.editor.focus_end()
    page.editor.type(" one")
    wait_for(lambda: v.body(late) == "<p>late one</p>", TIMEOUT, "the first save")
    _taken_away(case, way, late_box, late)
    page.editor.type(" two")
    _saved_again_at_its_place(case, page, "Late", late_box, late, "<p>late one two</p>")
    page.shot("%s after a save" % way)


def _open_note_in(page, title, folder):
    page.explorer.reveal()
    page.steady(page.explorer.wait_folder(folder))
    page.explorer.expand(folder)
    page.explorer.open_note(title)
    page.explorer.hide()


@case(serial=True)
def moved_outside(case):
    _outside_takes_the_open_note(case, "move")


@case(serial=True)
def retitled_outside(case):
    _outside_takes_the_open_note(case, "retitle")


@case(serial=True)
def trashed_outside(case):
    _outside_takes_the_open_note(case, "trash")


@case(serial=True)
def folder_renamed_outside(case):
    _outside_takes_the_open_note(case, "folder_rename")


@case(serial=True)
def folder_removed_on_disk(case):
    _outside_takes_the_open_note(case, "folder_removed")


@case(serial=True)
def sigterm_with_the_index_locked(case):
    v = case.vault
    path = v.note(None, "Note", "<p>start</p>")
    page, app, status = launch_with_exit_status(case)
    _open_note(page, "Note", "start")

    # Another process takes the index's write lock and keeps it.
    holder = sqlite3.connect(os.path.join(v.root, "penmoor_data.db"), isolation_level=None)
    try:
        holder.execute("BEGIN IMMEDIATE")
        holder.execute("UPDATE penmoornotes SET sort_index = sort_index")

        # A save that meets the lock is on its way when the last keys come.
        page.editor.focus_end()
        page.editor.type(" early")
        wait_for(lambda: v.body(path) == "<p>start early</p>", TIMEOUT,
                 "the early save's file write (%r)" % v.body(path))
        last_key = page.editor.type(" late")
        os.kill(app, signal.SIGTERM)
        quiet = time.monotonic() - last_key
        check(quiet < QUIET, "the signal came %.2fs after the last key" % quiet)

        code = status.read(10)
        check(code == 0, "exit status %s" % code)
        check(v.body(path) == "<p>start early late</p>",
              "the body on disk: %r" % v.body(path))
        check("is left to the next reconcile" in case.app.log(),
              "no line about the row left to the reconcile in the output")
    finally:
        holder.execute("ROLLBACK")
        holder.close()
    # The index catches up with the disk at the next reconcile.
    v.run("reconcile_tree", {"root": v.root})
    check(v.node(path) is not None, "the note's row after the reconcile")


@case
def looped_index(case):
    """A hand-edited index gives the data folder's own row its sub-folder as
    parent: the sub-folder lies under the root and the root under it. The
    explorer lists every row once, stays responsive and logs the loop."""
    v = case.vault
    v.folder("sub")
    v.folder("sub", "deep")
    inner = v.note(v.path("sub"), "Inner", "<p>inside</p>")
    v.note(None, "Top")
    db = sqlite3.connect(os.path.join(v.root, "penmoor_data.db"), isolation_level=None)
    try:
        db.execute("INSERT INTO penmoornotes (path, title, is_dir, parent, display_title)"
                   " VALUES (?, 'data', 1, ?, 'data')", (v.root, v.path("sub")))
        looped_rows = db.execute("SELECT count(*) FROM penmoornotes WHERE path = ?",
                                 (v.root,)).fetchone()[0]
    finally:
        db.close()
    check(looped_rows == 1, "the looped row is in the index")

    page = case.launch()
    ex = page.explorer
    ex.reveal()
    ex.expand("sub")
    # The looped row, where the index puts it, is clicked as a user would.
    looped = ex.folder_row("data")
    if looped is not None:
        page.click(looped)
    ex.expand("deep")
    page.sync()
    check(ex.rows() == [["folder", "sub"], ["folder", "deep"], ["note", "Inner"], ["note", "Top"]],
          "rows %r" % ex.rows())
    page.shot("the looped index")
    check("does not lie below it" in case.app.log(), "no line about the looped row in the output")

    # The page still answers: a note opens and what is typed is saved.
    ex.open_note("Inner")
    page.editor.focus_end()
    page.editor.type(" typed")
    wait_for(lambda: v.body(inner) == "<p>inside typed</p>", TIMEOUT,
             "the typed text on disk (%r)" % v.body(inner))
