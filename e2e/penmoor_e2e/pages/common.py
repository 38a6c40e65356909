"""What every page object shares: the waits' limit, the cost of a key, the
shell's answer line for native dialogs, and `Component`, a component found
by one selector."""

TIMEOUT = 10
# The page's own cost of one key action through WebDriver, measured: a
# paced key waits this much less.
KEY_COST_MS = 15
# What the shell prints once it has answered one of the page's native dialogs.
DIALOG_ANSWERED = "[trace] answer plugin:dialog|"


def text_of(el):
    return el.text if el is not None else None


class Component:
    """A component found by its one selector `CSS`."""

    CSS = None

    def __init__(self, page):
        self.page = page

    def element(self):
        return self.page.find(self.CSS)

    def present(self):
        return self.element() is not None

    def classes(self):
        el = self.element()
        return (el.get_attribute("class") or "").split() if el is not None else []
