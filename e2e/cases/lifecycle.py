"""Closing the window and exiting the application in the middle of a
sentence: every character typed reaches the disk."""

from penmoor_e2e.cases import case
from penmoor_e2e.primitives import check


def _type_into(case, title, body, text):
    v = case.vault
    path = v.note(None, title, body)
    page = case.launch()
    page.explorer.reveal()
    page.explorer.open_note(title)
    page.editor.focus_end()
    window = case.app.window()  # found before typing: the close follows the last key at once
    page.editor.type(text)
    return path, window


@case
def close_mid_sentence(case):
    path, window = _type_into(case, "Diary", "<p>Today</p>", " I walked to the riv")
    app = case.app
    app.wm_close(window)
    app.wait_exit(15)
    note = case.vault.read(path)
    check(note.body == "<p>Today I walked to the riv</p>", "saved %r" % note.body)
    check(note.header == {"v": 1, "title": "Diary"}, "header %r" % note.header)
    log = app.log()
    check(log.index("[trace] emit window://close-requested") < log.rindex("[trace] invoke save_file")
          < log.index("[trace] invoke plugin:window|close"),
          "close request, save, close: not in that order")


@case
def exit_mid_sentence(case):
    path, _ = _type_into(case, "Diary", "<p>Today</p>", " I walked to the riv")
    app = case.app
    # The web view asked to close: an exit request of the application.
    app.close_view()
    app.wait_exit(15)
    note = case.vault.read(path)
    check(note.body == "<p>Today I walked to the riv</p>", "saved %r" % note.body)
    log = app.log()
    check(log.index("[trace] emit app://exit-requested") < log.rindex("[trace] invoke save_file")
          < log.index("[trace] invoke exit_app"), "exit request, save, exit_app: not in that order")
