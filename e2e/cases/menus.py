"""Context menus in the real window: moving notes and folders to the trash
(the folder after the modal's question), accent colours that outlast a
restart, copying a note's title and content to the clipboard, restoring a
note's previous version, the editor's colour row, a second right-click while
a menu is open, and menu actions after a title edit left without Enter."""

import subprocess

from selenium.webdriver.common.keys import Keys

from penmoor_e2e.cases import case
from penmoor_e2e.pages import TIMEOUT, NativeDialog
from penmoor_e2e.primitives import check, limit, park_pointer, stays, wait_for

NOTE_ITEMS = ["Copy Title", "Copy Content", "Restore Previous Version", "Move to Trash"]
FOLDER_ITEMS = ["New Folder", "New File", "Rename Folder", "Move to Trash"]


def _open(page, title, folder=None):
    page.explorer.reveal()
    if folder:
        page.steady(page.explorer.wait_folder(folder))
        page.explorer.expand(folder)
    page.click(page.steady(page.explorer.wait_note(title)))
    page.title.wait_text(title)


def _menu_on(page, row):
    """Opens the row's context menu once the explorer has slid in."""
    page.menu.open_on(page.steady(row))


def _trash(v):
    """The trash as the back end lists it, newest first."""
    return v.run("list_trash")


def _payload(v, item, *rel):
    """A file of a trashed item, inside its item folder."""
    return v.read(v.path(".trash", item["id"], *rel))


def _clipboard(target=None):
    args = ["xclip", "-o", "-selection", "clipboard"] + (["-t", target] if target else [])
    r = subprocess.run(args, capture_output=True, text=True, timeout=limit(10))
    return r.stdout if r.returncode == 0 else None


@case(serial=True)
def delete_note(case):
    v = case.vault
    work = v.folder("Work")
    v.note(work, "Alpha", "<p>first</p>")
    v.note(work, "Beta", "<p>second</p>")
    gamma = v.note(work, "Gamma", "<p>third</p>")
    page = case.launch()
    _open(page, "Beta", folder="Work")

    # Another note than the open one: no question, and the first note of the
    # active folder opens once it has gone.
    page.explorer.reveal()
    _menu_on(page, page.explorer.wait_note("Gamma"))
    check(page.menu.title() == "Gamma" and page.menu.items() == NOTE_ITEMS,
          "note menu %r %r" % (page.menu.title(), page.menu.items()))
    page.shot("note-menu")
    page.menu.choose("Move to Trash")
    check(not page.question.shown(), "a question for a note")
    page.title.wait_text("Alpha")
    page.editor.wait_text("first")
    check(not page.menu.shown(), "the menu stayed open")
    wait_for(lambda: page.explorer.note_row("Gamma") is None, TIMEOUT, "Gamma's row to go")
    check(v.files() == ["Work/", "Work/Alpha.penm", "Work/Beta.penm"], "files %r" % v.files())
    check(v.node(gamma) is None, "Gamma is still in the index")
    [item] = _trash(v)
    check((item["title"], item["kind"], item["original_path"]) == ("Gamma", "file", gamma),
          "trash item %r" % item)
    check(_payload(v, item, "Gamma.penm").body == "<p>third</p>", "trashed body")


@case(serial=True)
def delete_open_note(case):
    v = case.vault
    work = v.folder("Work")
    v.note(work, "Alpha", "<p>first</p>")
    beta = v.note(work, "Beta", "<p>second</p>")
    page = case.launch()
    _open(page, "Beta", folder="Work")
    page.editor.focus_end()

    # The last keys are still waiting for their save when the note goes: they
    # go with it, and nothing writes the note back under its old path.
    page.editor.type(" typed")
    page.explorer.reveal()
    _menu_on(page, page.explorer.wait_note("Beta"))
    page.menu.choose("Move to Trash")
    page.title.wait_text("Alpha")
    [item] = _trash(v)
    check(_payload(v, item, "Beta.penm").body == "<p>second typed</p>",
          "trashed body %r" % _payload(v, item, "Beta.penm").body)
    stays(lambda: v.mtime_ns(beta) is None, 1.5, "the note came back under its old path")
    check(v.files() == ["Work/", "Work/Alpha.penm"], "files %r" % v.files())


@case(serial=True)
def delete_folder(case):
    v = case.vault
    top = v.note(None, "Top", "<p>top</p>")
    work = v.folder("Work")
    plan = v.note(work, "Plan", "<p>plan</p>")
    v.note(work, "Sketch", "<p>sketch</p>")
    page = case.launch()
    _open(page, "Plan", folder="Work")
    page.editor.focus_end()
    page.editor.type(" typed")
    files = v.files()
    tree = sorted(n["path"] for n in v.tree())

    page.explorer.reveal()
    _menu_on(page, page.explorer.wait_folder("Work"))
    check(page.menu.title() == "Work" and page.menu.items() == FOLDER_ITEMS,
          "folder menu %r %r" % (page.menu.title(), page.menu.items()))
    page.menu.choose("Move to Trash")
    # The menu closes before the question.
    page.question.wait()
    check(not page.menu.shown(), "the menu is open under the question")
    texts = page.question.texts()
    check(texts == ["Delete this folder?", "It and all of its notes will move to Recently Deleted."],
          "question %r" % texts)
    options = page.question.options()
    check(options == ["Cancel", "Delete"], "options %r" % options)
    page.question.settle()
    page.shot("question")

    # Cancel changes nothing (the pending text is saved as ever).
    page.question.answer("Cancel")
    check(v.files() == files and sorted(n["path"] for n in v.tree()) == tree,
          "Cancel changed the vault: %r" % v.files())
    check(_trash(v) == [], "Cancel trashed something")
    page.title.wait_text("Plan")

    page.editor.focus_end()
    page.editor.type(" more")
    page.explorer.reveal()
    _menu_on(page, page.explorer.wait_folder("Work"))
    page.menu.choose("Move to Trash")
    page.question.wait()
    page.question.settle()
    page.question.answer("Delete")
    # The folder was the active folder: its parent, the root, takes over and
    # its first note opens.
    page.title.wait_text("Top")
    wait_for(lambda: page.explorer.folder_row("Work") is None, TIMEOUT, "the folder's row to go")
    check(v.files() == ["Top.penm"], "files %r" % v.files())
    check([n["path"] for n in v.tree()] == [top], "index %r" % v.tree())
    [item] = _trash(v)
    check((item["title"], item["kind"]) == ("Work", "folder"), "trash item %r" % item)
    check(_payload(v, item, "Work", "Plan.penm").body == "<p>plan typed more</p>",
          "trashed note %r" % _payload(v, item, "Work", "Plan.penm").body)
    stays(lambda: v.mtime_ns(plan) is None and v.mtime_ns(work) is None, 1.5,
          "the folder came back under its old path")


def _accent(page, el):
    """The accent class of a row ("none" for a note without one)."""
    classes = (el.get_attribute("class") or "").split()
    return [c for c in classes if c in ("coral", "amber", "emerald", "cerulean", "none")]


def _colour(page, row, name):
    _menu_on(page, row)
    page.click(page.find(".contextmenu .color-item[title='%s']" % name))
    page.wait_gone(".contextmenu", "the menu")


@case(serial=True)
def accent_after_restart(case):
    v = case.vault
    top = v.note(None, "Top", "<p>top</p>")
    work = v.folder("Work")
    page = case.launch()
    ex = page.explorer
    ex.reveal()
    _colour(page, ex.wait_note("Top"), "emerald")
    wait_for(lambda: _accent(page, ex.note_row("Top")) == ["emerald"], TIMEOUT, "the note's colour")
    ex.reveal()
    _colour(page, ex.wait_folder("Work"), "coral")
    wait_for(lambda: _accent(page, ex.folder_row("Work")) == ["coral"], TIMEOUT, "the folder's colour")
    check(v.node(top)["accent_color"] == "emerald" and v.node(work)["accent_color"] == "coral",
          "index colours %r" % v.tree())
    page.shot("coloured")

    case.app.quit()
    page = case.launch()
    ex = page.explorer
    ex.reveal()
    check(_accent(page, ex.wait_note("Top")) == ["emerald"], "note colour after the restart")
    check(_accent(page, ex.wait_folder("Work")) == ["coral"], "folder colour after the restart")

    # The empty dot clears the colour: the back end keeps the empty text.
    _colour(page, ex.wait_note("Top"), "")
    wait_for(lambda: _accent(page, ex.note_row("Top")) == ["none"], TIMEOUT, "the colour to clear")
    check(v.node(top)["accent_color"] == "", "cleared colour %r" % v.node(top)["accent_color"])


@case(serial=True)
def copy_title_and_content(case):
    v = case.vault
    v.note(None, "Plan: Q3", "<p>a</p><p>b</p>")
    v.note(None, "Draft", "<p>one</p>")
    page = case.launch()
    ex = page.explorer
    ex.reveal()
    _menu_on(page, ex.wait_note("Plan: Q3"))
    page.menu.choose("Copy Title")
    wait_for(lambda: _clipboard() == "Plan: Q3", TIMEOUT, "the title on the clipboard (%r)" % _clipboard())
    check(not page.menu.shown(), "the menu stayed open")

    ex.reveal()
    _menu_on(page, ex.wait_note("Plan: Q3"))
    page.menu.choose("Copy Content")
    wait_for(lambda: _clipboard() == "ab", TIMEOUT, "the text on the clipboard (%r)" % _clipboard())
    check(_clipboard("text/html") == "<p>a</p><p>b</p>", "HTML %r" % _clipboard("text/html"))
    check(not page.menu.shown(), "the menu stayed open")

    # The open note's last keys are copied too.
    _open(page, "Draft")
    page.editor.focus_end()
    page.editor.type(" two")
    page.explorer.reveal()
    _menu_on(page, ex.wait_note("Draft"))
    page.menu.choose("Copy Content")
    wait_for(lambda: _clipboard() == "one two", TIMEOUT, "the open note's text (%r)" % _clipboard())


def _ask_restore(page, title):
    """"Restore Previous Version" from the note's menu; answers the native
    dialog that follows, while the menu stays open."""
    page.explorer.reveal()
    _menu_on(page, page.explorer.wait_note(title))
    page.menu.choose("Restore Previous Version")
    dialog = NativeDialog(page, "Restore Previous Version")
    check(page.menu.shown(), "the menu closed before the dialog was answered")
    return dialog


@case(serial=True)
def restore_previous_version(case):
    v = case.vault
    fresh = v.note(None, "Fresh")
    plan = v.note(None, "Plan", "<p>version one</p>")
    # Each save over the existing file keeps the old one as a snapshot: the
    # newest holds "version one".
    v.run("save_file", {"path": plan, "content": "<p>version two</p>"})
    snapshots = len(v.run("list_snapshots", {"path": plan}))
    check(v.run("list_snapshots", {"path": fresh}) == [] and snapshots >= 1, "seeded snapshots")
    page = case.launch()

    # Without snapshots: the message, and the menu closes after it.
    _ask_restore(page, "Fresh").answer(True)
    page.wait_gone(".contextmenu", "the menu")
    check(v.run("list_snapshots", {"path": fresh}) == [], "a snapshot appeared")

    # With one: the question, and the open note shows the restored text.
    _open(page, "Plan")
    page.editor.wait_text("version two")
    # Declined, nothing changes; agreed, the newest snapshot comes back.
    _ask_restore(page, "Plan").answer(False)
    page.wait_gone(".contextmenu", "the menu")
    check(v.body(plan) == "<p>version two</p>", "declined restore changed %r" % v.body(plan))
    _ask_restore(page, "Plan").answer(True)
    page.wait_gone(".contextmenu", "the menu")
    page.editor.wait_text("version one")
    check(v.body(plan) == "<p>version one</p>", "restored body %r" % v.body(plan))
    check(len(v.run("list_snapshots", {"path": plan})) == snapshots + 1,
          "the replaced version's snapshot")


@case(serial=True)
def editor_colour(case):
    v = case.vault
    # Long enough to fill its lines, so that the right click lands on the
    # selected text (a click beside it would move the cursor there).
    text = " ".join(["colour"] * 60)
    path = v.note(None, "Paint", "<p>%s</p>" % text)
    page = case.launch()
    _open(page, "Paint")
    page.editor.wait_text(text)
    page.editor.focus_end()
    page.chord(Keys.CONTROL, "a")
    page.menu.open_on(page.find(".note-editor p"))
    check(page.menu.title() == "Note" and page.menu.items() == [], "editor menu %r %r"
          % (page.menu.title(), page.menu.items()))
    check(len(page.all(".contextmenu .color-item")) == 5, "the colour row")
    page.click(page.find(".contextmenu .color-item[title='coral']"))
    page.wait_gone(".contextmenu", "the menu")
    coloured = '<p><span style="color: #FF4F4F">%s</span></p>' % text
    wait_for(lambda: v.body(path) == coloured, 5, "the coloured text on disk")

    page.editor.focus_end()
    page.chord(Keys.CONTROL, "a")
    page.menu.open_on(page.find(".note-editor p"))
    page.click(page.find(".contextmenu .color-item[title='']"))
    wait_for(lambda: v.body(path) == "<p>%s</p>" % text, 5, "the colour removed")


def _menu_box(page):
    """The open menu's place in the window."""
    return page.app.js("""
      const r = document.querySelector('.contextmenu').getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.top)];""")


@case(serial=True)
def second_right_click(case):
    v = case.vault
    v.note(None, "Left", "<p>left</p>")
    v.note(None, "Right", "<p>right</p>")
    page = case.launch()
    ex = page.explorer
    _open(page, "Left")

    # Row, then row, without closing the first menu: the second one reads and
    # acts on its own row, at its own place, and still holds the explorer.
    # (A menu opens below the pointer, so the upper row stays uncovered.)
    ex.reveal()
    _menu_on(page, ex.wait_note("Right"))
    first = _menu_box(page)
    _menu_on(page, ex.wait_note("Left"))
    wait_for(lambda: page.menu.title() == "Left", TIMEOUT, "the second menu's title (%r)"
             % page.menu.title())
    check(len(page.all(".contextmenu")) == 1, "more than one menu")
    check(_menu_box(page) != first, "the second menu stands at the first one's place")
    stays(ex.shown, 1.0, "the explorer slid away under the open menu")
    page.shot("second-menu")
    page.menu.choose("Copy Title")
    wait_for(lambda: _clipboard() == "Left", TIMEOUT, "the second row's title (%r)" % _clipboard())
    page.wait_gone(".contextmenu", "the menu")

    # Row, then the tree area below the rows, beside the open menu.
    ex.reveal()
    _menu_on(page, ex.wait_note("Left"))
    page.menu.right_click(page.find(".fileexplorer"), 0.08, 0.9)
    wait_for(lambda: page.menu.title() == "Files", TIMEOUT, "the tree area's menu (%r)"
             % page.menu.title())
    park_pointer()
    check(page.menu.items() == ["New Folder", "New File"], "tree-area items %r" % page.menu.items())
    stays(ex.shown, 1.0, "the explorer slid away under the tree area's menu")
    page.shot("tree-area-menu")
    page.click(page.find(".note-editor"))
    page.wait_gone(".contextmenu", "the menu")

    # The editor's menu, then a toolbar button: no menu is left open.
    page.menu.open_on(page.find(".note-editor p"))
    check(page.menu.title() == "Note", "editor menu %r" % page.menu.title())
    page.toolbar.reveal()
    page.menu.right_click(page.steady(page.find(".toolbar button")))
    page.wait_gone(".contextmenu", "the editor's menu")
    park_pointer()


def _retitle_unsaved(page, old, new):
    """Types a new title for the open note and leaves it without Enter."""
    _open(page, old)
    page.title.replace(new)
    page.explorer.reveal()


@case(serial=True)
def trash_after_title_edit(case):
    v = case.vault
    v.note(None, "Keep", "<p>keep</p>")
    old = v.note(None, "Old", "<p>old</p>")
    page = case.launch()
    _retitle_unsaved(page, "Old", "New")
    _menu_on(page, page.explorer.wait_note("Old"))
    page.menu.choose("Move to Trash")
    page.wait_gone(".contextmenu", "the menu")
    wait_for(lambda: len(_trash(v)) == 1, TIMEOUT, "the note in the trash")
    [item] = _trash(v)
    new = v.path("New.penm")
    check((item["title"], item["original_path"]) == ("New", new), "trash item %r" % item)
    check(v.files() == ["Keep.penm"], "files %r" % v.files())
    stays(lambda: v.mtime_ns(old) is None and v.mtime_ns(new) is None, 1.0,
          "the note came back")


@case(serial=True)
def restore_after_title_edit(case):
    v = case.vault
    plan = v.note(None, "Plan", "<p>version one</p>")
    v.run("save_file", {"path": plan, "content": "<p>version two</p>"})
    page = case.launch()
    _retitle_unsaved(page, "Plan", "Roadmap")
    page.editor.wait_text("version two")
    _menu_on(page, page.explorer.wait_note("Plan"))
    page.menu.choose("Restore Previous Version")
    # The question of a note with snapshots: agreeing brings the newest back.
    NativeDialog(page, "Restore Previous Version").answer(True)
    page.wait_gone(".contextmenu", "the menu")
    roadmap = v.path("Roadmap.penm")
    wait_for(lambda: v.body(roadmap) == "<p>version one</p>", TIMEOUT,
             "the restored body (%r)" % v.body(roadmap))
    page.editor.wait_text("version one")
    page.title.wait_text("Roadmap")
