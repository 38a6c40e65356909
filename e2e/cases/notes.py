"""Notes and folders made in the explorer, the autosave 400 ms after the
last key, and switching notes: what the window shows and what lands on disk
and in the index."""

from penmoor_e2e.cases import case
from penmoor_e2e.pages import TIMEOUT
from penmoor_e2e.primitives import check, stays, wait_for


@case
def create_note_and_folder(case):
    v = case.vault
    page = case.launch()
    ex = page.explorer
    ex.reveal()

    ex.new_folder("Projects")
    projects = v.path("Projects")
    wait_for(lambda: v.files() == ["Projects/"], 10, "the folder on disk (%r)" % v.files())
    node = v.node(projects)
    check(node is not None and node["is_dir"] and node["display_title"] == "Projects",
          "folder row in the index: %r" % node)
    page.shot("folder")

    # With no folder active the note goes to the explorer's root, and opens.
    ex.new_note("Groceries: week 1")
    page.title.wait_text("Groceries: week 1")
    check(page.editor.present() and page.empty_notice() is None, "the new note is not open")
    check(ex.highlighted() == "Groceries: week 1", "highlighted row %r" % ex.highlighted())
    # The file name is the title made safe; the header keeps the title as typed.
    groceries = v.path("Groceries week 1.penm")
    wait_for(lambda: "Groceries week 1.penm" in v.files(), 10, "the note on disk (%r)" % v.files())
    note = v.read(groceries)
    check(note.header == {"v": 1, "title": "Groceries: week 1"} and note.body == "",
          "new note file: %r" % note)
    node = v.node(groceries)
    check(node is not None and node["display_title"] == "Groceries: week 1"
          and node["parent"] == v.root, "note row in the index: %r" % node)

    # Opening a folder makes it the active folder: the next note goes into it.
    ex.reveal()
    ex.expand("Projects")
    ex.new_note("Plan")
    page.title.wait_text("Plan")
    wait_for(lambda: "Projects/Plan.penm" in v.files(), 10, "the note in its folder (%r)" % v.files())
    check(v.read(v.path("Projects", "Plan.penm")).header == {"v": 1, "title": "Plan"}, "header")
    check(v.node(v.path("Projects", "Plan.penm"))["parent"] == projects, "parent in the index")
    ex.reveal()
    # By display title, folders and notes alike; the open folder shows its note.
    check(ex.rows() == [["note", "Groceries: week 1"], ["folder", "Projects"], ["note", "Plan"]],
          "rows %r" % ex.rows())
    check(v.files() == ["Groceries week 1.penm", "Projects/", "Projects/Plan.penm"],
          "files %r" % v.files())
    page.shot("notes")


def _open(page, title, folder=None):
    """Opens a note from the explorer and puts the cursor at its end."""
    page.explorer.reveal()
    if folder:
        page.explorer.expand(folder)
    page.explorer.open_note(title)
    page.editor.focus_end()


@case(serial=True)
def autosave(case):
    v = case.vault
    path = v.note(None, "Draft", "<p>Start</p>")
    page = case.launch()
    app = case.app
    _open(page, "Draft")
    page.editor.wait_text("Start")
    before = v.read(path)
    saves = app.saves()

    page.track_keys()
    page.editor.type(" and more words")
    wait_for(lambda: v.mtime_ns(path) != before.mtime_ns, 5, "the save after 400 ms")
    keys = page.key_times()
    gaps = [b - a for a, b in zip(keys, keys[1:])]
    check(len(keys) == 15 and max(gaps) < 300, "the keys came with gaps of %r ms" % gaps)
    after = v.read(path)
    # The write comes 400 ms after the last key (the file's time against the
    # page's time of the key, both wall clock), and once.
    waited = after.mtime_ns / 1e6 - keys[-1]
    check(waited >= 395, "written %.0f ms after the last key" % waited)
    print("written %.0f ms after the last key" % waited)
    check(after.body == "<p>Start and more words</p>", "saved body %r" % after.body)
    check(after.header == {"v": 1, "title": "Draft"}, "header %r" % after.header)
    stays(lambda: v.mtime_ns(path) == after.mtime_ns and app.saves() == saves + 1, 1.0,
          "a second save without a change (%d saves)" % (app.saves() - saves))
    check(page.editor.text() == "Start and more words", "editor %r" % page.editor.text())


@case(serial=True)
def switch_within_400ms(case):
    v = case.vault
    alpha = v.note(None, "Alpha", "<p>one</p>")
    beta = v.note(None, "Beta", "<p>two</p>")
    page = case.launch()
    app = case.app
    _open(page, "Alpha")
    page.editor.wait_text("one")
    beta_before = v.read(beta)
    # The pointer waits over the explorer while the keys go to the editor, so
    # the other note is one click away.
    page.explorer.reveal()
    row = page.explorer.wait_note("Beta")
    page.explorer.settle()
    last_key, press = page.type_then_click(" plus", row)
    check(press is not None and press - last_key < 300,
          "the click came %s ms after the last key" % (press and round(press - last_key)))

    page.title.wait_text("Beta")
    page.editor.wait_text("two")
    # The first note's text landed under its own path, before the second loaded.
    wait_for(lambda: v.body(alpha) == "<p>one plus</p>", 5, "Alpha's text in Alpha's file")
    stays(lambda: v.mtime_ns(beta) == beta_before.mtime_ns, 1.0, "Beta's file was written")
    check(v.read(beta).body == "<p>two</p>" and v.body(alpha) == "<p>one plus</p>",
          "bodies %r %r" % (v.read(alpha), v.read(beta)))
    check(v.files() == ["Alpha.penm", "Beta.penm"], "files %r" % v.files())
    check(app.saves() == 1, "%d saves for one edit" % app.saves())


@case
def undo_after_switch(case):
    v = case.vault
    alpha = v.note(None, "Alpha", "<p>alpha text</p>")
    beta = v.note(None, "Beta", "<p>beta text</p>")
    page = case.launch()
    _open(page, "Alpha")
    page.editor.type(" edited")
    _open(page, "Beta")
    page.editor.wait_text("beta text")
    wait_for(lambda: v.body(alpha) == "<p>alpha text edited</p>", 5, "Alpha's edit on disk")
    beta_before = v.read(beta)

    # Undo in the second note has nothing of the first note to bring back.
    for _ in range(3):
        page.editor.undo()
    stays(lambda: page.editor.text() == "beta text", 0.6, "undo changed the other note")
    check(v.mtime_ns(beta) == beta_before.mtime_ns and v.body(beta) == "<p>beta text</p>",
          "Beta's file after undo: %r" % v.read(beta))
    check(v.body(alpha) == "<p>alpha text edited</p>", "Alpha's file: %r" % v.read(alpha))

    # Undo still undoes what was typed in this note, and that is saved into it.
    page.editor.type(" more")
    page.editor.wait_text("beta text more")
    page.editor.undo()
    page.editor.wait_text("beta text")
    wait_for(lambda: v.mtime_ns(beta) != beta_before.mtime_ns and v.body(beta) == "<p>beta text</p>",
             5, "the undo's save")
    page.shot("undo")


@case
def folder_rename_follows(case):
    v = case.vault
    drafts = v.folder("Drafts")
    v.note(drafts, "Essay", "<p>First</p>")
    page = case.launch()
    _open(page, "Essay", folder="Drafts")
    page.editor.wait_text("First")
    # Text still pending when the rename starts is written before the folder moves.
    page.editor.type(" line")
    page.explorer.reveal()
    page.explorer.rename_folder("Drafts", "Final")
    moved = v.path("Final", "Essay.penm")
    wait_for(lambda: v.files() == ["Final/", "Final/Essay.penm"], 10,
             "the folder renamed on disk (%r)" % v.files())
    wait_for(lambda: v.body(moved) == "<p>First line</p>", 5, "the pending text in the moved note")
    page.explorer.wait_folder("Final")
    check(page.explorer.rename_input() is None, "the rename input stayed")
    page.shot("renamed")

    # The open note followed: what is typed now lands under the new path.
    check(page.title.text() == "Essay", "title %r" % page.title.text())
    page.editor.focus_end()
    page.editor.type(" more")
    wait_for(lambda: v.body(moved) == "<p>First line more</p>", 5, "later text in the moved note")
    stays(lambda: v.files() == ["Final/", "Final/Essay.penm"], 1.0, "a ghost under the old folder")
    rows = sorted((n["path"], n["is_dir"]) for n in v.tree())
    check(rows == [(v.path("Final"), True), (moved, False)], "index %r" % rows)


@case(serial=True)
def keys_while_a_note_opens(case):
    """Keys typed right after the Enter that names a new note, at once and at
    50 and 120 ms between keys: every one reaches the field that takes the
    focus, in order (the title field for the first note opened, the editor
    for the others)."""
    v = case.vault
    page = case.launch()
    ex = page.explorer
    typed = "ab cd"
    for n, gap in enumerate((0, 50, 120)):
        name = "Note %d" % n
        ex.reveal()
        ex.start_new_note()
        ex.wait_new_item()
        keys = name + "\n" + typed
        page.type_paced(keys, [0] * (len(name) + 1) + [gap] * len(typed))
        ex.wait_new_item_gone()
        if n == 0:
            page.title.wait_text(name + typed)
            check(page.focused() == "#title", "the focus at %r" % page.focused())
            page.title.replace(name)
            page.title.enter()
        else:
            page.editor.wait_text(typed)
            check(page.title.text() == name, "the title %r at %d ms" % (page.title.text(), gap))
            path = v.path(name + ".penm")
            wait_for(lambda: v.body(path) == "<p>%s</p>" % typed, TIMEOUT,
                     "the keys on disk at %d ms (%r)" % (gap, v.body(path)))
        page.shot("typed at %d ms" % gap)
