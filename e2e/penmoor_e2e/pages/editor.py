"""The note's editor."""

import time

from selenium.webdriver.common.keys import Keys

from ..primitives import Fail, check, limit, wait_for
from .common import TIMEOUT, Component


class Editor(Component):
    """The note editor's editable root (`.note-editor`)."""

    CSS = ".note-editor"

    def focused(self):
        return self.page.focused() == "editor"

    def wait_focused(self):
        wait_for(self.focused, TIMEOUT, "the editor's focus")

    def has_caret(self):
        """The editor has the focus and the selection lies inside it (the drag library
        clears every selection while a drag lasts, also for a moment after its end)."""
        return self.focused() and self.page.app.js("""
          const s = getSelection();
          const ed = document.querySelector('.note-editor');
          return !!ed && s.rangeCount > 0 && ed.contains(s.anchorNode);""")

    # Longer than the display's double-click time (GTK's default is 400 ms). Clicks at one
    # spot closer together count as a double, triple, ... click, which selects a word or a
    # paragraph instead of placing a caret, so a click that found none is tried again
    # only after it.
    MULTI_CLICK_GAP = 0.6

    def focus_end(self):
        """Focuses the editor with the cursor at the end of the note. A click can find no
        caret when the drag library clears the selection just after it (for a moment
        after a drop); it is then tried again, one single click at a time."""
        deadline = time.monotonic() + limit(TIMEOUT)
        while not self.has_caret():
            check(time.monotonic() < deadline, "timed out waiting for a caret in the editor")
            self.page.click(self.page.wait(self.CSS, "the editor"))
            try:
                wait_for(self.has_caret, self.MULTI_CLICK_GAP, "")
            except Fail:
                pass
        self.page.chord(Keys.CONTROL, Keys.END)

    def type(self, text):
        """Types into the focused editor; answers the time of the last key
        (time.monotonic, taken when the driver has delivered it)."""
        self.page.keys(text)
        return time.monotonic()

    def text(self):
        el = self.element()
        return el.text if el is not None else None

    def html(self):
        return self.page.app.js("return document.querySelector('.note-editor')?.innerHTML ?? null")

    def wait_text(self, text):
        wait_for(lambda: self.text() == text, TIMEOUT, "the editor to show %r" % text)

    def undo(self):
        self.page.chord(Keys.CONTROL, "z")

    def redo(self):
        self.page.chord(Keys.CONTROL, "y")

    def paragraphs(self):
        """The text of each paragraph, in order (another block shows as
        "<TAG>"), or None without an editor."""
        return self.page.app.js("""
          const ed = document.querySelector('.note-editor');
          if (!ed) return null;
          return Array.from(ed.children).map(
            (c) => c.tagName === 'P' ? c.textContent : '<' + c.tagName + '>');""")
