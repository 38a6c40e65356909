"""The application's native windows: `NativeDialog`, the one answerer of its
dialogs, and `NativeWindow`, the main window's keyboard focus as the X
server sees it."""

import contextlib
import os
import subprocess
import time

from ..primitives import limit, wait_for
from .common import DIALOG_ANSWERED, TIMEOUT


def _windows(app, name):
    """Ids of the application's visible windows whose title matches `name`
    (a regular expression)."""
    r = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid),
                        "--name", name], capture_output=True, text=True, timeout=limit(10))
    return r.stdout.split()


class NativeDialog:
    """A native dialog of the application (a message, a question, the folder
    chooser), found once it shows by its window title, or without one as the
    application's visible window beside the main one. It is answered with
    keys, as a person does: `answer` takes it with Return (the default,
    affirmative button) or Escape (no, cancel), repeated until the window
    goes, and returns once the page has the answer, the focus back in the
    main window. Without a window manager the focus moves only when a test
    moves it."""

    def __init__(self, page, title=None, timeout=TIMEOUT):
        self.page = page
        self.title = title
        self.what = "the dialog %r" % title if title else "the dialog beside the main window"
        self.answers = page.app.count(DIALOG_ANSWERED)
        self.window = wait_for(lambda: (self._windows() or [None])[0], timeout, self.what)

    def _windows(self):
        if self.title is not None:
            return _windows(self.page.app, "^%s$" % self.title)
        main = self.page.app.window()
        return [w for w in _windows(self.page.app, ".*") if w != main]

    def shown(self):
        return bool(self._windows())

    def name(self):
        """The window's title as the X server has it."""
        return subprocess.run(["xdotool", "getwindowname", self.window], capture_output=True,
                              text=True, timeout=limit(10)).stdout.strip()

    def keys(self, *keys, text=None):
        """Keys (xdotool's names), then `text`, typed into the dialog."""
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], capture_output=True,
                       timeout=limit(10))
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], capture_output=True,
                           timeout=limit(10))
        if text is not None:
            subprocess.run(["xdotool", "type", "--delay", "20", text], capture_output=True,
                           timeout=limit(30))

    def answer(self, yes):
        key = "Return" if yes else "Escape"

        def answered():
            if not self.shown():
                return True
            self.keys(key)
            time.sleep(0.3)
            return not self.shown()

        wait_for(answered, 20, "%s to take %s" % (self.what, key), step=0.1)
        wait_for(lambda: self.page.app.count(DIALOG_ANSWERED) > self.answers, TIMEOUT,
                 "the page to have the answer of %s" % self.what)
        self.page.native.focus()


class NativeWindow:
    """The application's window as the X server sees it: its keyboard focus
    and another window taking it. Without a window manager the focus moves
    only when a test moves it."""

    def __init__(self, page):
        self.page = page

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.page.app.window()],
                       capture_output=True, timeout=limit(10))

    @contextlib.contextmanager
    def away(self):
        """Another window on the display takes the focus for the block's time."""
        name = "penmoor-other-%d-%d" % (os.getpid(), time.monotonic_ns())
        other = subprocess.Popen(["xmessage", "-title", name, "another window"],
                                 stderr=subprocess.DEVNULL)
        try:
            window = wait_for(lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                capture_output=True, text=True).stdout.split(), TIMEOUT, "another window")[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True,
                           timeout=limit(10))
            yield
        finally:
            other.kill()
            other.wait()
            self.focus()
