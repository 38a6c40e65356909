"""Saves that cannot happen yet and path changes that cross: a note whose
folder cannot be written keeps its text through a switch and is written once
the folder can be, with an alert in the meantime; a folder renamed while a
retitle of a note inside it waits for its answer leaves one note with every
character."""

import contextlib
import os
import subprocess

from penmoor_e2e.cases import case
from penmoor_e2e.pages import TIMEOUT
from penmoor_e2e.primitives import check, stays, wait_for

from .menus import _open as _open_note_row

NOTICE = ".save-notice"


@contextlib.contextmanager
def _unwritable(folder):
    """Nothing can be created in `folder` or renamed into it until the block
    ends. Root writes through permission bits, so then the folder is made
    immutable instead."""
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", folder], check=True)
        try:
            yield
        finally:
            subprocess.run(["chattr", "-i", folder], check=True)
    else:
        mode = os.stat(folder).st_mode
        os.chmod(folder, 0o555)
        try:
            yield
        finally:
            os.chmod(folder, mode)


def _open(page, title, folder=None):
    _open_note_row(page, title, folder)
    page.editor.focus_end()


def _notice(page):
    el = page.find(NOTICE)
    return None if el is None else (el.get_attribute("role"), el.text)


def _shots(page, name):
    """The page in both modes: the root class picks the theme's colour set."""
    app = page.app
    classes = app.js("return Array.from(document.documentElement.classList)")
    for mode in ("dark", "light"):
        app.js("document.documentElement.classList.remove('dark', 'light');"
               "document.documentElement.classList.add(arguments[0]);", mode)
        page.shot("%s-%s" % (name, mode))
    app.js("document.documentElement.className = arguments[0];", " ".join(classes))


@case
def failed_save(case):
    v = case.vault
    box = v.folder("Box")
    draft = v.note(box, "Draft", "<p>Start</p>")
    v.note(None, "Other", "<p>Else</p>")
    page = case.launch()
    _open(page, "Draft", "Box")
    page.editor.wait_text("Start")

    with _unwritable(box):
        page.editor.type(" typed")
        wait_for(lambda: _notice(page) is not None, TIMEOUT, "the notice of the failed save")
        role, text = _notice(page)
        check(role == "alert", "notice role %r" % role)
        check('"Draft" is not saved: ' in text, "notice text %r" % text)
        # The switch tries again, fails again, and must not drop the text.
        _open(page, "Other")
        page.editor.wait_text("Else")
        stays(lambda: v.body(draft) == "<p>Start</p>" and _notice(page) is not None, 1.0,
              "the notice went while the folder was locked")
        _shots(page, "unsaved")
        # Reopened, the note shows the text that is not on disk yet.
        _open(page, "Draft", "Box")
        page.editor.wait_text("Start typed")
        _open(page, "Other")
        page.editor.wait_text("Else")

    page.click(page.wait(NOTICE + " button", "the Retry button"))
    wait_for(lambda: v.body(draft) == "<p>Start typed</p>", TIMEOUT,
             "the kept text on disk (%r)" % v.body(draft))
    wait_for(lambda: _notice(page) is None, TIMEOUT, "the notice to go")
    check(v.files() == ["Box/", "Box/Draft.penm", "Other.penm"], "files %r" % v.files())
    _open(page, "Draft", "Box")
    page.editor.wait_text("Start typed")


# Holds the answers of `set_title` until the case lets them go: the back end
# renames the note at once, the page hears of it only later.
# The handler object is a wrapper the engine may drop and make anew when nothing holds it,
# and the patched method with it: the page keeps it.
HOLD_SET_TITLE = """
  const handler = window.webkit.messageHandlers.penmoor;
  window.__heldHandler = handler;
  const post = handler.postMessage.bind(handler);
  window.__heldTitles = [];
  handler.postMessage = (text) => {
    const answer = post(text);
    if (JSON.parse(text).cmd !== 'set_title') return answer;
    return new Promise((resolve) => window.__heldTitles.push(() => resolve(answer)));
  };
  return window.webkit.messageHandlers.penmoor.postMessage !== post;
"""


@case
def retitle_crossed_by_rename(case):
    v = case.vault
    box = v.folder("Box")
    v.note(box, "Boxed", "<p>Hello</p>")
    page = case.launch()
    app = case.app
    _open(page, "Boxed", "Box")
    page.editor.wait_text("Hello")
    check(app.js(HOLD_SET_TITLE), "the hold on set_title is not in place")

    page.title.replace("Boxed Two")
    page.title.enter()
    wait_for(lambda: app.js("return window.__heldTitles.length") == 1, TIMEOUT,
             "the held retitle")
    wait_for(lambda: v.files() == ["Box/", "Box/Boxed Two.penm"], TIMEOUT,
             "the retitle on disk (%r)" % v.files())
    page.editor.focus_end()
    page.editor.type(" one")

    page.explorer.reveal()
    page.explorer.rename_folder("Box", "Box2")
    wait_for(lambda: v.files() == ["Box2/", "Box2/Boxed Two.penm"], TIMEOUT,
             "the folder rename on disk (%r)" % v.files())
    page.editor.focus_end()
    page.editor.type(" two")
    app.js("for (const release of window.__heldTitles.splice(0)) release();")

    note = v.path("Box2", "Boxed Two.penm")
    wait_for(lambda: v.body(note) == "<p>Hello one two</p>", TIMEOUT,
             "every word in the one note (%r, files %r)" % (v.body(note), v.files()))
    page.editor.type(" three")
    wait_for(lambda: v.body(note) == "<p>Hello one two three</p>", TIMEOUT,
             "later text in the same note (%r)" % v.body(note))
    stays(lambda: v.files() == ["Box2/", "Box2/Boxed Two.penm"], 1.0,
          "a second note appeared: %r" % v.files())
    check(v.read(note).header == {"v": 1, "title": "Boxed Two"}, "header %r" % v.read(note).header)
    rows = [n["display_title"] for n in v.tree() if not n["is_dir"]]
    check(rows == ["Boxed Two"], "index rows %r" % rows)
    page.explorer.reveal()
    page.explorer.expand("Box2")
    titles = [r for r in page.explorer.rows() if r[0] == "note"]
    check(titles == [["note", "Boxed Two"]], "explorer rows %r" % page.explorer.rows())
    page.shot("one-note")


@case
def failed_folder_rename(case):
    v = case.vault
    v.folder("Box")
    v.folder("Taken")
    page = case.launch()
    page.explorer.reveal()
    page.explorer.rename_folder("Box", "Taken")
    wait_for(lambda: _notice(page) is not None, TIMEOUT, "the notice of the refused rename")
    role, text = _notice(page)
    check(role == "alert" and text.startswith("The folder could not be renamed: "),
          "notice %r" % ((role, text),))
    check("exists" in text, "the error's text is missing: %r" % text)
    check(v.files() == ["Box/", "Taken/"], "files %r" % v.files())
    _shots(page, "rename-refused")
    page.click(page.wait(NOTICE + " button", "the Dismiss button"))
    wait_for(lambda: _notice(page) is None, TIMEOUT, "the notice to go")
