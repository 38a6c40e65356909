"""The title field: its three messages, Escape, Enter, and a retitle that
renames the file without leaving the old one behind."""

from penmoor_e2e.cases import case
from penmoor_e2e.primitives import check, stays, wait_for

EMPTY = "Title can't be empty."
DOTS = "Title can't be '.' or '..'."
LONG = "Title is too long."


def _open(page, title):
    page.explorer.reveal()
    page.explorer.open_note(title)


@case
def validation(case):
    v = case.vault
    path = v.note(None, "Letter", "<p>Dear</p>")
    page = case.launch()
    app = case.app
    _open(page, "Letter")
    t = page.title
    check(not t.invalid() and t.message() is None, "a fresh title is marked")

    # Typed, and pasted where a person would paste (long titles).
    wide = "\U0001F600"  # one code point, two UTF-16 units
    cases = [
        ("", "", EMPTY),
        ("   ", "   ", EMPTY),
        (".", ".", DOTS),
        (" .. ", " .. ", DOTS),
        ("Letter", "Letter", None),
        (("x" * 301,), "x" * 301, LONG),
        (("x" * 300,), "x" * 300, None),
        ((wide * 301,), wide * 301, LONG),
        ((wide * 300,), wide * 300, None),
        # A pasted line break never enters a title: the lines join.
        (("Cover\nletter",), "Coverletter", None),
    ]
    for typed, shown, message in cases:
        if isinstance(typed, tuple):
            t.paste(typed[0])
        else:
            t.replace(typed)
        wait_for(lambda: t.text() == shown, 10, "the field to read %r (reads %r)"
                 % (shown[:20], (t.text() or "")[:20]))
        if message is None:
            wait_for(lambda: not t.invalid() and t.message() is None, 5,
                     "%r to be accepted" % shown[:20])
        else:
            wait_for(lambda: t.invalid() and t.message() == message, 5,
                     "%r to show %r (shows %r)" % (shown[:20], message, t.message()))
            role = page.find(".invalid-entry-message").get_attribute("role")
            check(role == "alert", "message role %r" % role)
            # Enter on a faulty title sends nothing and keeps the mark.
            t.enter()
            stays(lambda: t.invalid() and t.message() == message, 0.3, "Enter cleared the mark")
        if message == LONG:
            page.shot("too-long")
    check(app.count("[trace] invoke set_title") == 0, "a faulty title was sent")

    # Escape puts back the committed title and clears the mark.
    t.replace(" .. ")
    wait_for(lambda: t.message() == DOTS, 5, "the dots message")
    t.escape()
    wait_for(lambda: t.text() == "Letter" and not t.invalid() and t.message() is None, 5,
             "Escape to revert (field %r)" % t.text())
    # Enter on the title as it stands, or with spaces around it, sends nothing.
    t.enter()
    t.replace("  Letter  ")
    t.enter()
    stays(lambda: not t.invalid(), 0.3, "an unchanged title was marked")
    check(app.count("[trace] invoke set_title") == 0, "an unchanged title was sent")
    check(v.files() == ["Letter.penm"] and v.read(path).header == {"v": 1, "title": "Letter"},
          "the note changed: %r" % v.files())


@case
def retitle(case):
    v = case.vault
    old = v.note(None, "Letter", "<p>Dear</p>")
    page = case.launch()
    _open(page, "Letter")
    page.editor.focus_end()
    # Text still pending when the retitle starts goes with the note.
    page.editor.type(" Sir")
    page.title.replace("Cover letter")
    page.title.enter()
    new = v.path("Cover letter.penm")
    wait_for(lambda: v.files() == ["Cover letter.penm"], 10, "the rename on disk (%r)" % v.files())
    note = v.read(new)
    check(note.header == {"v": 1, "title": "Cover letter"}, "header %r" % note.header)
    wait_for(lambda: v.body(new) == "<p>Dear Sir</p>", 5, "the pending text under the new name")
    check(not page.title.invalid(), "the field is marked after the retitle")
    page.explorer.reveal()
    page.explorer.wait_note("Cover letter")
    page.shot("retitled")

    # Later text goes under the new path; the old file never comes back.
    page.editor.focus_end()
    page.editor.type(", hello")
    wait_for(lambda: v.body(new) == "<p>Dear Sir, hello</p>", 5, "later text under the new name")
    stays(lambda: v.files() == ["Cover letter.penm"], 1.0, "a ghost of the old name")
    rows = [(n["path"], n["display_title"]) for n in v.tree()]
    check(rows == [(new, "Cover letter")], "index %r" % rows)
    check(v.mtime_ns(old) is None, "the old file is back")
