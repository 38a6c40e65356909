"""The title field over the editor."""

from selenium.webdriver.common.keys import Keys

from ..primitives import wait_for
from .common import TIMEOUT, Component, text_of


class TitleField(Component):
    """The open note's title (`#title`) and its message."""

    CSS = "#title"

    def text(self):
        el = self.element()
        return el.get_attribute("value") if el is not None else None

    def wait_text(self, text):
        wait_for(lambda: self.text() == text, TIMEOUT, "the title field to read %r" % text)

    def focused(self):
        return self.page.focused() == "#title"

    def focus(self):
        el = self.page.wait(self.CSS, "the title field")
        self.page.click(el)
        wait_for(self.focused, TIMEOUT, "the title field's focus")

    def clear(self):
        """Selects the focused field's text and deletes it."""
        self.page.select_all()
        self.page.keys(Keys.BACKSPACE)

    def replace(self, text):
        """Selects the field's text and types `text` over it (nothing more)."""
        self.focus()
        self.clear()
        if text:
            self.page.keys(text)

    def paste(self, text):
        """Replaces the field's text with `text` through the clipboard (Ctrl+V)."""
        self.focus()
        self.page.app.clipboard(text)
        self.page.chord(Keys.CONTROL, "a")
        self.page.chord(Keys.CONTROL, "v")

    def enter(self):
        self.page.enter()

    def escape(self):
        self.page.escape()

    def invalid(self):
        return "invalid-entry" in self.classes()

    def message(self):
        """The text under the field while it is marked, or None."""
        return text_of(self.page.find(".invalid-entry-message"))
