"""The page's own question over its blurred layer."""

from ..primitives import Fail, wait_for
from .common import TIMEOUT


class Question:
    """The page's own question over a blurred layer (`.warning-blur`): its
    text, the line under it and its options, answered with a click on one."""

    LAYER = ".warning-blur.active"

    def __init__(self, page):
        self.page = page

    def shown(self):
        return self.page.find(self.LAYER) is not None

    def wait(self):
        self.page.wait(self.LAYER + " .warning-option", "the question")

    def texts(self):
        """The question's text and the line under it (None without one)."""
        return self.page.app.js("""return ['.main-warning', '.sub-warning'].map(
          (c) => document.querySelector('.warning-menu ' + c)?.textContent)""")

    def options(self):
        return self.page.app.js("""return Array.from(document.querySelectorAll(
          '.warning-options .warning-option'), (o) => o.textContent)""")

    def settle(self):
        """Waits for the layer to finish fading in."""
        wait_for(lambda: self.page.app.js("""
          return document.querySelector('.warning-blur').getAnimations({subtree: true})
            .every((a) => a.playState !== 'running')"""), TIMEOUT, "the question to fade in")

    def answer(self, label):
        """Clicks the option `label`; returns once the question has gone."""
        self.wait()
        for option in self.page.all(self.LAYER + " .warning-option"):
            if option.text == label:
                self.page.click(option)
                break
        else:
            raise Fail("no option %r in the question %r" % (label, self.options()))
        self.page.wait_gone(self.LAYER, "the question to close")
