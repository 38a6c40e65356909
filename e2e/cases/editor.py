"""The note editor and its toolbar in the real window: what the buttons do to
the saved body, links opened with Ctrl+click (once), the link editor's
addresses, and undo that stays within the open note."""

import os

from selenium.webdriver.common.keys import Keys

from penmoor_e2e.cases import case
from penmoor_e2e.primitives import check, stays, wait_for

SAVED = 5  # seconds to wait for a save to reach the disk


def _open(case, body, shown, title="Note"):
    """Seeds one note, starts the application and opens the note, whose text
    content is `shown`."""
    path = case.vault.note(None, title, body)
    page = case.launch()
    _open_note(page, title, shown)
    return page, path


def _open_note(page, title, shown):
    """Opens the note through the explorer. The tree is read twice at start
    (in the back end's order, then in the stored one), so a row found during
    the first read may be gone when it is clicked: then it is clicked again."""
    page.explorer.reveal()
    wait_for(lambda: page.explorer.open_note(title) or True, 10, "a click on the note %r" % title)
    wait_for(lambda: _shown(page) == shown, 10, "the editor to show %r" % shown)
    page.explorer.hide()


def _shown(page):
    """The editor's text (its text content: blocks are not separated)."""
    return page.app.js("return document.querySelector('.note-editor')?.textContent ?? null")


def _saved(case, path, body, what):
    wait_for(lambda: case.vault.body(path) == body, SAVED,
             "%s: the saved body %r (now %r)" % (what, body, case.vault.body(path)))


def _press(page, button_id):
    """Shows the toolbar and clicks one of its buttons once it stands still
    with its centre in the window (the toolbar slides in, and a hovered button
    grows, which pushes the last one down)."""
    page.toolbar.reveal()
    rect = """
      const r = document.getElementById(arguments[0]).getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const inside = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight;
      return inside ? JSON.stringify(r) : null;"""
    last = [None]

    def still():
        now = page.app.js(rect, button_id)
        steady, last[0] = now is not None and now == last[0], now
        return steady

    wait_for(still, SAVED, "the toolbar to stand still", step=0.1)
    page.click(page.toolbar.button(button_id))


@case(serial=True)
def format_buttons(case):
    page, path = _open(case, "<p>alpha beta</p>", "alpha beta")
    page.editor.focus_end()
    page.actions().key_down(Keys.CONTROL).key_down(Keys.SHIFT).send_keys(Keys.LEFT) \
        .key_up(Keys.SHIFT).key_up(Keys.CONTROL).perform()

    steps = [
        ("bold-button", "<p>alpha <strong>beta</strong></p>"),
        ("italic-button", "<p>alpha <strong><em>beta</em></strong></p>"),
        ("underline-button", "<p>alpha <strong><em><u>beta</u></em></strong></p>"),
        ("underline-button", "<p>alpha <strong><em>beta</em></strong></p>"),
        ("italic-button", "<p>alpha <strong>beta</strong></p>"),
        ("heading1-button", "<h1>alpha <strong>beta</strong></h1>"),
        ("heading1-button", "<p>alpha <strong>beta</strong></p>"),
        ("list-button", "<ul><li><p>alpha <strong>beta</strong></p></li></ul>"),
        ("num-list-button", "<ol><li><p>alpha <strong>beta</strong></p></li></ol>"),
        ("num-list-button", "<p>alpha <strong>beta</strong></p>"),
        ("checklist-button",
         '<ul data-type="taskList"><li data-checked="false" data-type="taskItem"><label>'
         '<input type="checkbox"><span></span></label><div><p>alpha <strong>beta</strong>'
         '</p></div></li></ul>'),
        ("checklist-button", "<p>alpha <strong>beta</strong></p>"),
        ("bold-button", "<p>alpha beta</p>"),
    ]
    for button, body in steps:
        _press(page, button)
        _saved(case, path, body, button)
    # The active state follows the selection: nothing is active on plain text.
    active = page.all("#detectFormatHover button.is-active")
    check(active == [], "active buttons on plain text: %r" % [b.get_attribute("id") for b in active])
    page.shot("format_buttons")


@case(serial=True)
def heading_toggle(case):
    page, path = _open(case, "<h2>Title</h2><p>text</p>", "Titletext")
    page.click(page.find(".note-editor h2"))
    _press(page, "heading1-button")
    _saved(case, path, "<h1>Title</h1><p>text</p>", "h2 to h1")
    check("is-active" in page.toolbar.button("heading1-button").get_attribute("class"),
          "the heading button is not active in a level-1 heading")
    _press(page, "heading1-button")
    _saved(case, path, "<p>Title</p><p>text</p>", "h1 to paragraph")


def _fake_browser(case):
    """Makes a recording program the system's handler of web and mail
    addresses; answers the file it writes each opened address into."""
    env = case.env.env
    record = os.path.join(case.env.root, "opened.txt")
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    script = os.path.join(case.env.root, "record-open")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % record)
    os.chmod(script, 0o755)
    with open(os.path.join(apps, "penmoor-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                "x-scheme-handler/tel;\nNoDisplay=true\n" % script)
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(
            "x-scheme-handler/%s=penmoor-test-browser.desktop\n" % s
            for s in ("http", "https", "mailto", "tel")))
    return record


def _opened(record):
    try:
        with open(record) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


@case(serial=True)
def ctrl_click_opens_once(case):
    record = _fake_browser(case)
    # The links stand clear of the explorer's hover zone at the left edge.
    body = ('<p>Some words that come first: <a href="https://example.com/page">site</a> and '
            '<a href="tel:+15551234">phone</a> end</p>')
    page, path = _open(case, body, "Some words that come first: site and phone end")
    link = page.find('.note-editor a[href="https://example.com/page"]')
    phone = page.find('.note-editor a[href="tel:+15551234"]')

    # A plain click and a Shift+click only place the cursor; Ctrl+click on a
    # tel: link opens nothing either.
    page.click(link)
    page.actions().key_down(Keys.SHIFT).click(link).key_up(Keys.SHIFT).perform()
    page.actions().key_down(Keys.CONTROL).click(phone).key_up(Keys.CONTROL).perform()
    stays(lambda: _opened(record) == [], 1.0, "a click without Ctrl opened %r" % _opened(record))

    page.actions().key_down(Keys.CONTROL).click(link).key_up(Keys.CONTROL).perform()
    wait_for(lambda: _opened(record), SAVED, "the link to open")
    stays(lambda: len(_opened(record)) == 1, 1.5, "opened more than once: %r" % _opened(record))
    check(_opened(record) == ["https://example.com/page"], "opened %r" % _opened(record))
    check(case.app.count("[trace] invoke plugin:opener|open_url") == 1,
          "opener calls: %d" % case.app.count("[trace] invoke plugin:opener|open_url"))
    check(case.vault.body(path) == body, "the note changed: %r" % case.vault.body(path))


def _into_link(page):
    """Puts the cursor inside the link, the note's last word. By keys: at the
    window's default width the explorer's hover zone lies over the start of
    the editor's lines, so a click there does not reach the text."""
    page.editor.focus_end()
    page.keys(Keys.LEFT)


@case(serial=True)
def link_editor(case):
    page, path = _open(case, "<p>one two</p>", "one two")
    page.editor.focus_end()
    page.actions().key_down(Keys.CONTROL).key_down(Keys.SHIFT).send_keys(Keys.LEFT) \
        .key_up(Keys.SHIFT).key_up(Keys.CONTROL).perform()

    def link_with(typed, key=Keys.ENTER):
        _press(page, "hyperlink-button")
        field = page.link.wait_open()
        check("is-active" in page.toolbar.button("hyperlink-button").get_attribute("class"),
              "the link button is not active while the link editor is open")
        page.chord(Keys.CONTROL, "a")
        page.keys(typed or Keys.BACKSPACE, key)
        return field

    # A bare host name gets https://.
    link_with("example.com")
    page.link.wait_closed()
    _saved(case, path, '<p>one <a href="https://example.com">two</a></p>', "bare host")

    # With the cursor in the link the field shows its address; a host with a
    # port gets https:// as well, and the whole link changes.
    _into_link(page)
    _press(page, "hyperlink-button")
    check(page.link.wait_open().get_attribute("value") == "https://example.com",
          "the field shows %r" % page.link.field().get_attribute("value"))
    page.chord(Keys.CONTROL, "a")
    page.keys("localhost:8080/x", Keys.ENTER)
    page.link.wait_closed()
    _saved(case, path, '<p>one <a href="https://localhost:8080/x">two</a></p>', "host and port")

    # mailto: stays as it is.
    _into_link(page)
    link_with("mailto:someone@example.com")
    page.link.wait_closed()
    _saved(case, path, '<p>one <a href="mailto:someone@example.com">two</a></p>', "mailto")

    # Blanks with Enter apply nothing and leave the field open; Escape closes.
    _into_link(page)
    link_with("   ")
    stays(lambda: page.link.field() is not None, 0.5, "the link editor closed on blanks")
    page.keys(Keys.ESCAPE)
    page.link.wait_closed()
    stays(lambda: case.vault.body(path) == '<p>one <a href="mailto:someone@example.com">two</a></p>',
          0.8, "blanks changed the link")

    # The field is at least 150 px wide for a collapsed cursor.
    _into_link(page)
    _press(page, "hyperlink-button")
    width = page.app.js("return document.querySelector('.link-input').getBoundingClientRect().width")
    check(width >= 150, "the field is %r px wide" % width)
    page.shot("link_editor")
    # The close control removes the whole link.
    page.click(page.link.close())
    page.link.wait_closed()
    _saved(case, path, "<p>one two</p>", "link removed")


@case(serial=True)
def undo_stays_in_note(case):
    first = case.vault.note(None, "First", "<p>first note</p>")
    second = case.vault.note(None, "Second", "<p>second note</p>")
    page = case.launch()
    _open_note(page, "First", "first note")
    page.editor.focus_end()
    page.editor.type(" typed")
    _saved(case, first, "<p>first note typed</p>", "typing in the first note")

    _open_note(page, "Second", "second note")
    page.editor.focus_end()
    page.editor.undo()
    page.editor.undo()
    stays(lambda: _shown(page) == "second note", 1.0,
          "undo changed the second note to %r" % _shown(page))
    check(case.vault.body(second) == "<p>second note</p>", "second %r" % case.vault.body(second))
    check(case.vault.body(first) == "<p>first note typed</p>", "first %r" % case.vault.body(first))


@case(serial=True)
def click_after_selection_cleared(case):
    """The drag library clears the page's selection while the editor keeps the focus (during
    a drag and for a moment after its drop): one click into the note then still leaves a
    caret, and what is typed next lands in the note."""
    path = case.vault.note(None, "Note", "<p>start</p>")
    page = case.launch()
    _open_note(page, "Note", "start")
    page.editor.focus_end()
    page.editor.type(" one")
    page.app.js("getSelection().removeAllRanges()")
    check(page.editor.focused() and not page.editor.has_caret(), "the focus kept without a caret")
    page.click(page.editor.element())
    wait_for(page.editor.has_caret, 2, "a caret after one click")
    page.editor.type(" two")
    _saved(case, path, "<p>start one two</p>", "typing after the click")


def _caret(page):
    """The smooth caret's state: [shown, its running animation]."""
    return page.app.js("""const c = document.querySelector('.smooth-caret');
        return c ? [c.dataset.visible === '1', getComputedStyle(c).animationName] : null""")


@case
def caret_rests_when_hidden(case):
    """The smooth caret blinks while the editor has the focus and stops animating when it
    hides (the focus in the title field): a hidden caret's blinking kept the page
    painting while nothing changed. Back in the editor it blinks again."""
    case.vault.note(None, "Note", "<p>start</p>")
    page = case.launch()
    _open_note(page, "Note", "start")
    page.editor.focus_end()
    wait_for(lambda: _caret(page) == [True, "caret-blink"], 3, "the caret blinking in the editor")
    page.click(page.title.element())
    wait_for(lambda: page.title.focused(), 3, "the focus in the title field")
    wait_for(lambda: _caret(page) == [False, "none"], 3, "the hidden caret at rest")
    page.editor.focus_end()
    wait_for(lambda: _caret(page) == [True, "caret-blink"], 3, "the caret blinking again")
