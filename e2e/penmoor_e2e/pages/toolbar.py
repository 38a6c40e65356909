"""The format toolbar that slides in from its hover zone, and the focus
button."""

from ..primitives import check, wait_for
from .common import TIMEOUT, Component


class Toolbar:
    """The right-edge formatting toolbar (`#detectFormatHover`)."""

    ZONE = "#detectFormatHover"

    def __init__(self, page):
        self.page = page

    def shown(self):
        return self.page.find(".toolbar.toolbar-shown") is not None

    def point_at_edge(self):
        """The pointer to the right edge of the hover zone, half way down."""
        self.page.pointer_to(*self.page.edge_of(self.ZONE, "right"))

    def reveal(self):
        self.point_at_edge()
        wait_for(self.shown, TIMEOUT, "the toolbar to show at the right edge")

    def button(self, id_):
        return self.page.find("#" + id_)


class FocusButton(Component):
    """The focus-mode button above the title (`.focus-btn`)."""

    CSS = ".focus-btn"

    def on(self):
        check(self.present(), "no focus button")
        return "focused-btn" in self.classes()

    def toggle(self):
        want = not self.on()
        self.page.click(self.page.wait(self.CSS))
        wait_for(lambda: self.on() == want, TIMEOUT, "focus mode to turn %s" % ("on" if want else "off"))
