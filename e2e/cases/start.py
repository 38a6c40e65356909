"""Start-up: the window opens on the data folder and the page answers; rows
that a hand-edited index holds for files outside the vault are not shown."""

import os
import sqlite3

from penmoor_e2e.cases import case
from penmoor_e2e.primitives import check, stays


@case
def seeded_vault(case):
    # A vault seeded as the page would make it, before the first start.
    v = case.vault
    work = v.folder("Work")
    plan = v.note(work, "Plan: Q3", "<p>Ship it</p>")
    top = v.note(None, "Top")
    check(v.files() == ["Top.penm", "Work/", "Work/Plan Q3.penm"], "seeded files: %r" % v.files())
    note = v.read(plan)
    check(note.header == {"v": 1, "title": "Plan: Q3"} and note.body == "<p>Ship it</p>",
          "seeded note: %r" % note)

    page = case.launch()
    app = case.app
    check(app.driver.title == "Penmoor", "window title %r" % app.driver.title)
    check(app.driver.current_url.startswith("app://localhost/"), "url %r" % app.driver.current_url)
    check(app.driver.get_window_size() == {"width": 1000, "height": 700},
          "window size %r" % app.driver.get_window_size())
    check(page.root_classes() in (["light"], ["dark"]), "root classes %r" % page.root_classes())

    # The page reaches the back end and sees the seeded vault: the same rows
    # that penmoor-cli reads from the index.
    check(app.invoke("get_base_dir_path") == {"ok": v.root}, "data folder")
    seen = app.invoke("read_tree", {"root": v.root})
    check("ok" in seen, "read_tree from the page: %r" % seen)
    rows = lambda nodes: sorted((n["path"], n["display_title"], n["is_dir"]) for n in nodes)
    check(rows(seen["ok"]) == rows(v.tree()), "page %r, cli %r" % (seen["ok"], v.tree()))
    check(rows(v.tree()) == sorted([(work, "Work", True), (plan, "Plan: Q3", False),
                                    (top, "Top", False)]), "index rows %r" % v.tree())
    check(app.invoke("read_file", {"path": plan}) == {"ok": "<p>Ship it</p>"}, "read_file")
    page.shot("start")





NOTICE = "Click the in the explorer (left) to get started!"


@case
def first_start(case):
    # No vault yet: the data folder is made at start and holds only the index.
    page = case.launch()
    v = case.vault
    page.wait(".new-file-notice", "the empty-state notice")
    notice = " ".join(page.app.js(
        "return document.querySelector('.new-file-notice').textContent").split())
    check(notice == NOTICE, "notice %r" % notice)
    check(page.find(".new-file-notice .new-file-notice-fileplus") is not None, "notice icon")
    for what, present in (("title field", page.title.present()), ("editor", page.editor.present()),
                          ("focus button", page.focus.present())):
        check(not present, "a %s without an open note" % what)
    check(page.root_classes() in (["light"], ["dark"]), "root classes %r" % page.root_classes())
    check(not page.explorer.shown(), "the explorer shows before the pointer reached it")
    page.shot("empty")

    page.explorer.reveal()
    check(page.explorer.rows() == [], "rows in an empty vault: %r" % page.explorer.rows())
    page.shot("empty-explorer")

    check(v.files() == [], "files in a fresh vault: %r" % v.files())
    check(v.tree() == [], "index rows: %r" % v.tree())


@case
def rows_outside_the_vault(case):
    # Rows hanging below the data folder by their parent but naming files
    # elsewhere on the disk, as a hand-edited index can hold them.
    v = case.vault
    v.note(None, "Real", "<p>mine</p>")
    elsewhere = os.path.join(os.path.dirname(os.path.dirname(v.root)), "elsewhere")
    os.makedirs(elsewhere)
    stray = os.path.join(elsewhere, "Stray.penm")
    with open(stray, "w") as f:
        f.write("<p>not the vault's</p>")
    db = sqlite3.connect(os.path.join(v.root, "penmoor_data.db"))
    with db:
        for path, title in ((stray, "Stray"),
                            (v.root + "/../../elsewhere/Stray.penm", "Stray through dots"),
                            (v.root + "2/Sibling.penm", "Sibling")):
            db.execute("INSERT INTO penmoornotes (path, title, is_dir, parent, display_title) "
                       "VALUES (?, ?, 0, ?, ?)", (path, title, v.root, title))
    db.close()

    page = case.launch()
    page.explorer.reveal()
    page.explorer.wait_note("Real")
    stays(lambda: page.explorer.rows() == [["note", "Real"]], 1.0,
          "the explorer lists only the vault's note: %r" % (page.explorer.rows(),))
    listed = [n["path"] for n in v.tree()]
    check(listed == [v.path("Real.penm")], "read_tree lists %r" % listed)
    check(open(stray).read() == "<p>not the vault's</p>", "the file outside was written")
