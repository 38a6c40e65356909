"""The Recently Deleted dialog: the trash's notes and folders, restore,
delete forever and empty."""

from .common import text_of


class RecentlyDeleted:
    """The Recently Deleted dialog, opened with the explorer's trash button."""

    ROOT = ".recently-deleted"

    def __init__(self, page):
        self.page = page

    def open(self, reveal=True):
        """The trash button, then the dialog; the explorer is revealed first
        unless `reveal` is false (it is out already)."""
        if reveal:
            self.page.explorer.reveal()
        self.page.click(self.page.wait("#trashbutton"))
        self.page.wait(self.ROOT, "the Recently Deleted dialog")

    def shown(self):
        return self.page.find(self.ROOT) is not None

    def wait_closed(self):
        self.page.wait_gone(self.ROOT, "the Recently Deleted dialog")

    def titles(self):
        return [e.text for e in self.page.all(self.ROOT + " .recently-deleted-item-title")]

    def _rows(self):
        return self.page.all(self.ROOT + " .recently-deleted-item")

    def wait_items(self):
        self.page.wait(self.ROOT + " .recently-deleted-item", "the trash list")

    def items(self):
        """Each row's title and folder label, in the order of the list."""
        return [(text_of(self.page.find(".recently-deleted-item-title", row)),
                 text_of(self.page.find(".recently-deleted-item-folder", row)))
                for row in self._rows()]

    def _item(self, title):
        for item in self._rows():
            if text_of(self.page.find(".recently-deleted-item-title", item)) == title:
                return item
        raise AssertionError("no deleted item %r among %r" % (title, self.titles()))

    def restore(self, title):
        self.page.click(self.page.find(".recently-deleted-restore", self._item(title)))

    def restore_at(self, index):
        """Clicks "Restore" on the list's row `index` (from 0)."""
        self.page.click(self.page.find(".recently-deleted-restore", self._rows()[index]))

    def close(self):
        self.page.click(self.page.wait(self.ROOT + " .recently-deleted-close"))
        self.page.wait_gone(self.ROOT, "the Recently Deleted dialog")

    def folders(self):
        """Each row's folder label, in the order of the list."""
        return [e.text for e in self.page.all(self.ROOT + " .recently-deleted-item-folder")]

    def ages(self):
        return [e.text for e in self.page.all(self.ROOT + " .recently-deleted-item-time")]

    def delete_forever(self, title):
        """Clicks the row's "Delete Forever"; the native question follows."""
        self.page.click(self.page.find(".recently-deleted-forever", self._item(title)))

    def empty(self):
        """Clicks "Empty Trash"; the native question follows."""
        self.page.click(self.page.wait(self.ROOT + " .recently-deleted-empty-btn"))
