"""The link editor over the note."""

from ..primitives import wait_for
from .common import TIMEOUT


class LinkEditor:
    """The floating address field for links (`.link-wrapper`)."""

    FIELD = ".link-wrapper .link-input"

    def __init__(self, page):
        self.page = page

    def field(self):
        return self.page.find(self.FIELD)

    def close(self):
        """The close control ("x") beside the field."""
        return self.page.find(".link-wrapper .link-close")

    def wait_open(self):
        """Waits for the field and its focus; answers the field."""
        field = self.page.wait(self.FIELD, "the link editor")
        wait_for(lambda: self.page.focused() == "link-item link-input", TIMEOUT,
                 "the link editor's focus")
        return field

    def wait_closed(self):
        self.page.wait_gone(self.FIELD, "the link editor")
