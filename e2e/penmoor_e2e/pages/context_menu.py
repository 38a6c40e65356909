"""The page's own context menu, opened by real right clicks."""

import subprocess

from ..primitives import limit, park_pointer
from .common import text_of


class ContextMenu:
    """The page's own context menu (`.contextmenu`).

    The right click is a real one, through the X server (xdotool): a
    WebKitWebDriver right click releases the left button, which the page
    takes as a click that closes the menu again. So the cases that open
    menus run alone on the display."""

    def __init__(self, page):
        self.page = page

    def open_on(self, el):
        """The menu of `el`, through a real right click in its middle."""
        self.right_click(el)
        self._opened()

    def open_at(self, x, y):
        """The menu of what lies at the window's point (x, y), through a real
        right click there."""
        self.right_click_at(x, y)
        self._opened()

    def _opened(self):
        self.page.wait(".contextmenu", "the context menu")
        park_pointer()  # the open menu holds the explorer while the pointer goes

    def right_click(self, el, fx=0.5, fy=0.5):
        """A real right click on `el`, at the fractions `fx`, `fy` of its box
        (its middle by default); the pointer stays there."""
        self.page.app.js("arguments[0].scrollIntoView({block: 'nearest'})", el)
        x, y = self.page.app.js("""
          const r = arguments[0].getBoundingClientRect();
          return [Math.round(r.left + r.width * arguments[1]),
                  Math.round(r.top + r.height * arguments[2])];""", el, fx, fy)
        self.right_click_at(x, y)

    def right_click_at(self, x, y):
        """A real right click at the window's point (x, y); the pointer stays there."""
        window = self.page.app.window()
        subprocess.run(["xdotool", "windowraise", window], check=True, timeout=limit(10))
        subprocess.run(["xdotool", "mousemove", "--window", window, str(int(x)), str(int(y)),
                        "click", "3"], check=True, timeout=limit(10))

    def shown(self):
        return self.page.find(".contextmenu") is not None

    def title(self):
        return text_of(self.page.find(".contextmenu .contextmenu-title"))

    def items(self):
        return [e.text for e in self.page.all(".contextmenu .contextmenu-item-label")]

    def choose(self, label):
        for item in self.page.all(".contextmenu .contextmenu-item"):
            lab = self.page.find(".contextmenu-item-label", item)
            if lab is not None and lab.text == label:
                self.page.click(item)
                return
        raise AssertionError("no menu item %r among %r" % (label, self.items()))
