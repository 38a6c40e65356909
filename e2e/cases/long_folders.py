"""Folders of thousands of rows and a trash of thousands of items: what a
new or restored item shows of itself, how fast a drag reaches the top, and
the trash dialog rendering only the rows on screen."""

import os

from selenium.webdriver.common.keys import Keys

from penmoor_e2e.cases import case
from penmoor_e2e.pages import TIMEOUT
from penmoor_e2e.primitives import check, wait_for

LONG = 3000

# The tree area's box and scroll position, and the box of what `css` finds
# in it (with the given text, when given).
BOXES_JS = """
  const area = document.querySelector('.fileexplorer');
  const a = area.getBoundingClientRect();
  const [css, text] = arguments;
  const el = css && Array.from(area.querySelectorAll(css))
    .find((e) => text == null || e.textContent.trim() === text);
  const r = el ? el.getBoundingClientRect() : null;
  return {area: [a.top, a.bottom], scrollTop: area.scrollTop, height: area.scrollHeight,
          box: r ? [r.top, r.bottom] : null,
          highlighted: !!el && !!el.closest('.file.activefileitem')};"""


def _boxes(page, css=None, text=None):
    return page.app.js(BOXES_JS, css, text)


def _whole(page, css, text=None):
    """The element lies whole inside the tree area's visible part."""
    b = _boxes(page, css, text)
    return b["box"] is not None and b["area"][0] - 0.5 <= b["box"][0] and b["box"][1] <= b["area"][1] + 0.5


def _notes_on_disk(v, folder, titles):
    """Note files written straight into `folder`, as another program would
    (thousands in a moment), then indexed by a reconcile."""
    os.makedirs(folder, exist_ok=True)
    for title in titles:
        with open(os.path.join(folder, title + ".penm"), "w", encoding="utf-8") as f:
            f.write('<!--penmoor:{"v":1,"title":"%s"}-->\n<p>%s</p>' % (title, title))
    v.run("reconcile_tree", {"root": v.root})


def _long_folder(v, name="Long", count=LONG):
    folder = v.folder(name)
    _notes_on_disk(v, folder, ["Note %04d" % i for i in range(count)])
    return folder


@case
def new_items_in_a_long_folder(case):
    v = case.vault
    folder = _long_folder(v)
    # One note of the folder is in the trash, to be restored later.
    v.run("delete_file", {"path": v.path("Long", "Note 2000.penm")})
    page = case.launch()
    ex = page.explorer
    ex.reveal()
    ex.expand("Long")

    # "New File": the input shows whole at the end of the folder's rows.
    ex.start_new_note()
    ex.wait_new_item()
    wait_for(lambda: _whole(page, ".new-item-row input"), TIMEOUT,
             "the new-item input whole in the tree area (%r)" % _boxes(page, ".new-item-row input"))
    page.shot("the new-item input")
    page.keys("Note 1500a", Keys.ENTER)
    ex.wait_new_item_gone()
    page.title.wait_text("Note 1500a")
    # Its row, some 1,500 rows above the input, scrolled into view and highlighted.
    wait_for(lambda: _whole(page, ".file .file-title", "Note 1500a"), TIMEOUT,
             "the new note's row in view (%r)" % _boxes(page, ".file .file-title", "Note 1500a"))
    check(_boxes(page, ".file .file-title", "Note 1500a")["highlighted"], "the new note's row is not highlighted")
    check(ex.highlighted() == "Note 1500a", "highlighted row %r" % ex.highlighted())
    page.shot("the new note in view")

    # A new folder goes first in the folder: its row comes into view.
    ex.reveal()
    ex.start_new_folder()
    ex.wait_new_item()
    page.keys("Drafts", Keys.ENTER)
    ex.wait_new_item_gone()
    wait_for(lambda: _whole(page, ".foldertitle .folder-title", "Drafts"), TIMEOUT,
             "the new folder's row in view (%r)" % _boxes(page, ".foldertitle .folder-title", "Drafts"))

    # A note restored from the trash: its row in view; the highlight stays the
    # explorer's own and does not move to it.
    page.trash.open()
    page.trash.wait_items()
    page.trash.restore("Note 2000")
    page.trash.wait_closed()
    page.title.wait_text("Note 2000")
    ex.reveal()
    wait_for(lambda: _whole(page, ".file .file-title", "Note 2000"), TIMEOUT,
             "the restored note's row in view (%r)" % _boxes(page, ".file .file-title", "Note 2000"))
    check(not _boxes(page, ".file .file-title", "Note 2000")["highlighted"],
          "the restored note's row took the highlight")
    page.shot("the restored note in view")


@case(serial=True)
def drag_to_the_top_of_a_long_folder(case):
    v = case.vault
    _long_folder(v)
    page = case.launch()
    ex = page.explorer
    ex.reveal()
    ex.expand("Long")
    def at_the_end():
        page.app.js("const a = document.querySelector('.fileexplorer'); a.scrollTop = a.scrollHeight;")
        return ex.note_row("Note 2999")
    wait_for(at_the_end, TIMEOUT, "the last row rendered")
    b = _boxes(page, ".file .file-title", "Note 2990")
    check(b["box"] is not None, "no row Note 2990 in view: %r" % b)
    x = page.app.js("return document.querySelector('.fileexplorer').getBoundingClientRect().left + 60")
    y = (b["box"][0] + b["box"][1]) / 2
    above = max(2, b["area"][0] - 60)
    a = page.actions()
    pointer = a.w3c_actions.pointer_action
    pointer.move_to_location(int(x), int(y))
    pointer.pointer_down()
    pointer.move_to_location(int(x + 3), int(y + 6))
    pointer.pause(0.05)
    pointer.move_to_location(int(x), int(above))
    a.perform()
    try:
        # Held past the top edge, the drag reaches the folder's top in seconds.
        wait_for(lambda: _boxes(page)["scrollTop"] == 0, 30,
                 "the tree area to reach its top (at %r)" % _boxes(page)["scrollTop"])
        page.shot("the top reached")
    finally:
        page.keys(Keys.ESCAPE)
        a = page.actions()
        a.w3c_actions.pointer_action.pointer_up()
        a.perform()


# Items in the trash (each goes there by its own delete, the slow part of the
# seeding): enough that rendering them all shows.
TRASHED = 1500


@case
def a_long_trash(case):
    v = case.vault
    titles = ["Gone %04d" % i for i in range(TRASHED)]
    _notes_on_disk(v, v.root, titles)
    v.batch([("delete_file", {"path": v.path(t + ".penm")}) for t in titles])
    page = case.launch()
    page.trash.open()
    page.trash.wait_items()
    rendered = page.app.js("return document.querySelectorAll('.recently-deleted-item').length")
    check(0 < rendered < 200, "%d items rendered of %d" % (rendered, TRASHED))
    page.shot("a long trash")
    # The oldest item, at the end: the list scrolled to it, one click restores it.
    page.app.js("const l = document.querySelector('.recently-deleted-list'); l.scrollTop = l.scrollHeight;")
    button = wait_for(lambda: page.app.js("""
      for (const item of document.querySelectorAll('.recently-deleted-item')) {
        if (item.querySelector('.recently-deleted-item-title').textContent === 'Gone 0000')
          return item.querySelector('.recently-deleted-restore');
      }
      return null;"""), TIMEOUT, "the last item rendered")
    page.click(button)
    page.trash.wait_closed()
    wait_for(lambda: "Gone 0000.penm" in v.files(), TIMEOUT, "the restored note on disk")
