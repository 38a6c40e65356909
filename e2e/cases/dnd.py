"""Dragging rows in the explorer: the 5 px threshold, moves into folders (and
their refusals), reordering in the Manual order, and the open note following
a move while the person types."""

import os
import time

from penmoor_e2e.cases import case
from penmoor_e2e.primitives import Fail, check, stays, wait_for

TIMEOUT = 10


def _point(page, el, dx=None, dy=0):
    """A window position in `el`: `dx` px from its left edge (its middle when None),
    `dy` px below its vertical middle."""
    _wait_still(page, el)
    left, top, width, height = page.app.js("""
      const r = arguments[0].getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];""", el)
    x = left + (width / 2 if dx is None else dx)
    return int(x), int(top + height / 2 + dy)


def _moves_to(page, *points):
    """Pointer moves through window positions, one step each."""
    a = page.actions()
    for x, y in points:
        a.w3c_actions.pointer_action.move_to_location(x, y)
    return a


def _press(page, el):
    """The primary button down near the left end of `el`, half way down."""
    point = _point(page, el, dx=12)
    a = _moves_to(page, point)
    a.w3c_actions.pointer_action.pointer_down()
    a.perform()
    return point


def _drag(page, source, target, dy=0):
    """Drags `source` onto the middle of `target` (shifted by `dy`) in steps, as a hand
    does; the drag starts once the pointer has moved 5 px."""
    x, y = _press(page, source)
    tx, ty = _point(page, target, dy=dy)
    a = _moves_to(page, (x, y + 8), (x, y), ((x + tx) // 2, (y + ty) // 2), (tx, ty))
    a.pause(0.1)
    a.w3c_actions.pointer_action.pointer_up()
    a.perform()


# Rows are found by their text as the page holds it: the rows' titles are cut with an
# ellipsis (overflow hidden), and the driver's visible text leaves them out.
def _row(page, kind, title, nth=0):
    return page.app.js("""
      const [kind, title, nth] = arguments;
      const rows = kind === 'folder' ? '.fileexplorer .foldertitle' : '.fileexplorer .file';
      const text = kind === 'folder' ? '.folder-title' : '.file-title';
      const found = [...document.querySelectorAll(rows)]
        .filter((r) => !r.closest('.new-item-row') && r.querySelector(text)?.textContent === title);
      return found[nth] ?? null;""", kind, title, nth)


def _wait_row(page, kind, title, nth=0):
    return wait_for(lambda: _row(page, kind, title, nth), TIMEOUT, "a %s row %r" % (kind, title))


def _settle(page):
    """Waits until nothing in the explorer moves (folders opening, the list of a drop-down)."""
    wait_for(lambda: page.app.js("""
      const e = document.querySelector('.explorer');
      return !!e && e.getAnimations({subtree: true}).every((a) => a.playState !== 'running');"""),
             TIMEOUT, "the explorer's animations to end")


def _reveal(page):
    page.explorer.reveal()
    _settle(page)


def _click(page, el):
    """A click in the middle of `el` once it has stopped moving and nothing covers it there."""
    a = _moves_to(page, _point(page, el))
    a.w3c_actions.pointer_action.click()
    a.perform()


def _wait_still(page, el):
    """Waits until `el` is laid out, uncovered in its middle, and where it was 50 ms ago."""
    last = [None]

    def still():
        box = page.app.js("""
          const el = arguments[0];
          const r = el.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return r.height > 0 && !!hit && (hit === el || el.contains(hit))
            ? [r.left, r.top, r.width, r.height] : null;""", el)
        before, last[0] = last[0], box
        if box is None or box != before:
            time.sleep(0.05)
            return False
        return True

    wait_for(still, TIMEOUT, "an element to stop moving")


def _expand(page, title):
    row = _wait_row(page, "folder", title)
    if not page.app.js("return arguments[0].parentElement.classList.contains('folderOpen')", row):
        _click(page, row)
    wait_for(lambda: page.app.js(
        "return arguments[0].parentElement.classList.contains('folderOpen')", _row(page, "folder", title)),
        TIMEOUT, "folder %r to open" % title)
    _settle(page)


def _highlighted(page):
    return page.app.js(
        "return document.querySelector('.fileexplorer .file.activefileitem .file-title')?.textContent ?? null")


def _moves(app):
    return app.count("[trace] invoke move_node")


@case
def click_under_5px(case):
    v = case.vault
    v.folder("Work")
    v.note(None, "Top", "<p>top</p>")
    page = case.launch()
    _reveal(page)
    row = _wait_row(page, "note", "Top")
    x, y = _press(page, row)
    a = _moves_to(page, (x + 3, y + 1))
    a.w3c_actions.pointer_action.pointer_up()
    a.perform()
    page.title.wait_text("Top")
    check(_highlighted(page) == "Top", "highlight %r" % _highlighted(page))
    check(_moves(case.app) == 0, "a click sent move_node")
    check(v.files() == ["Top.penm", "Work/"], "files %r" % v.files())


@case
def drag_note_into_folder(case):
    v = case.vault
    v.folder("Work")
    v.note(None, "Top", "<p>top</p>")
    page = case.launch()
    _reveal(page)
    _drag(page, _wait_row(page, "note", "Top"), _wait_row(page, "folder", "Work"))
    wait_for(lambda: v.files() == ["Work/", "Work/Top.penm"], TIMEOUT,
             "Top.penm in Work on disk (files %r)" % v.files())
    wait_for(lambda: page.explorer.rows() == [["folder", "Work"]], TIMEOUT,
             "the row to leave the top level")
    _expand(page, "Work")
    wait_for(lambda: page.explorer.rows() == [["folder", "Work"], ["note", "Top"]], TIMEOUT,
             "the row inside Work")
    node = v.node(v.path("Work", "Top.penm"))
    check(node is not None and node["parent"] == v.path("Work"), "index row %r" % node)
    check(v.body(v.path("Work", "Top.penm")) == "<p>top</p>", "body kept")
    page.shot("moved")


@case
def folder_into_own_descendant(case):
    v = case.vault
    v.folder("Outer")
    v.folder("Outer", "Inner")
    page = case.launch()
    _reveal(page)
    _expand(page, "Outer")
    inner = _wait_row(page, "folder", "Inner")
    _drag(page, _wait_row(page, "folder", "Outer"), inner)
    stays(lambda: _moves(case.app) == 0, 1.0, "a folder dropped into itself sent move_node")
    check(v.files() == ["Outer/", "Outer/Inner/"], "files %r" % v.files())
    check(page.explorer.rows() == [["folder", "Outer"], ["folder", "Inner"]],
          "rows %r" % page.explorer.rows())


def _choose_sort(page, mode):
    """Opens the Sort drop-down and picks `mode`; a click the busy page missed is repeated."""
    for _ in range(3):
        if not page.find(".fileexplorer .settingsDropDown.opened"):
            _click(page, page.wait(".fileexplorer .settingsoption", "the Sort drop-down"))
            page.wait(".fileexplorer .settingsDropDown.opened", "the Sort list to open")
        option = page.app.js("""
          return [...document.querySelectorAll('.fileexplorer .dropDownUnselected')]
            .find((o) => o.textContent === arguments[0]) ?? null;""", mode)
        check(option is not None, "no sort option %r" % mode)
        _click(page, option)
        try:
            wait_for(lambda: _sort_mode(page) == mode, 3, "the Sort drop-down to show %r" % mode)
            return
        except Fail:
            continue
    raise Fail("the Sort drop-down never showed %r" % mode)


def _sort_mode(page):
    return page.app.js(
        "return document.querySelector('.fileexplorer .dropDownSelected')?.textContent ?? null")


@case
def manual_reorder_survives_restart(case):
    v = case.vault
    for title in ("a first", "b second", "c third", "d fourth"):
        v.note(None, title)
    page = case.launch()
    _reveal(page)
    _choose_sort(page, "Manual")
    wait_for(lambda: len(page.all(".fileexplorer .dnd-sortable")) == 4, TIMEOUT, "sortable rows")
    titles = lambda: [t for _, t in page.explorer.rows()]
    check(titles() == ["a first", "b second", "c third", "d fourth"], "rows %r" % titles())

    # Downwards the row lands after the anchor, upwards before it.
    _drag(page, _wait_row(page, "note", "a first"), _wait_row(page, "note", "c third"))
    wait_for(lambda: titles() == ["b second", "c third", "a first", "d fourth"], TIMEOUT,
             "the first row after the third (rows %r)" % titles())
    _drag(page, _wait_row(page, "note", "d fourth"), _wait_row(page, "note", "c third"))
    want = ["b second", "d fourth", "c third", "a first"]
    wait_for(lambda: titles() == want, TIMEOUT, "the fourth row before the third (rows %r)" % titles())
    check(_moves(case.app) == 0, "a reorder sent move_node")
    page.shot("reordered")

    case.app.quit()
    page = case.launch()
    _reveal(page)
    wait_for(lambda: titles() == want, TIMEOUT, "the order after a restart (rows %r)" % titles())
    check(_sort_mode(page) == "Manual", "sort mode kept")


@case
def refused_move_puts_row_back(case):
    v = case.vault
    work = v.folder("Work")
    v.note(work, "Plan", "<p>inside</p>")
    v.note(None, "Plan", "<p>outside</p>")
    page = case.launch()
    _reveal(page)
    _expand(page, "Work")
    want = [["note", "Plan"], ["folder", "Work"], ["note", "Plan"]]
    wait_for(lambda: page.explorer.rows() == want, TIMEOUT, "rows %r" % page.explorer.rows())
    top = _wait_row(page, "note", "Plan")  # the first: the top-level one
    _drag(page, top, _wait_row(page, "folder", "Work"))
    wait_for(lambda: case.app.count("[trace] answer move_node error") == 1, TIMEOUT,
             "the refused move")
    wait_for(lambda: page.explorer.rows() == want, TIMEOUT,
             "the row back at the top level (rows %r)" % page.explorer.rows())
    check(v.files() == ["Plan.penm", "Work/", "Work/Plan.penm"], "files %r" % v.files())
    check(v.body(v.path("Plan.penm")) == "<p>outside</p>", "outside note untouched")
    check(v.body(v.path("Work", "Plan.penm")) == "<p>inside</p>", "inside note untouched")


@case(serial=True)
def move_open_folder_while_typing(case):
    v = case.vault
    v.folder("Archive")
    work = v.folder("Work")
    draft = v.note(work, "Draft", "<p>start</p>")
    page = case.launch()
    _reveal(page)
    _expand(page, "Work")
    _click(page, _wait_row(page, "note", "Draft"))
    page.title.wait_text("Draft")
    page.editor.focus_end()
    page.editor.type(" before")
    # The drop comes well within the 400 ms of the last key. Work is closed first so
    # that the dragged row is one row high.
    _reveal(page)
    _click(page, _wait_row(page, "folder", "Work"))
    _drag(page, _wait_row(page, "folder", "Work"), _wait_row(page, "folder", "Archive"))
    # While a drag lasts the drag library clears every text selection, so keys typed
    # before the page has taken the drop in would go nowhere.
    wait_for(lambda: page.find(".dnd-dragging") is None, TIMEOUT, "the drop taken in")
    page.editor.focus_end()
    page.editor.type(" after")
    moved = v.path("Archive", "Work", "Draft.penm")
    arrived = lambda: os.path.exists(moved) and v.body(moved) == "<p>start before after</p>"
    try:
        wait_for(arrived, TIMEOUT, "every character under the new path")
    except Fail:
        bodies = {f: v.body(v.path(f)) for f in v.files() if f.endswith(".penm")}
        raise Fail("every character under the new path: files %r, moves %d"
                   % (bodies, _moves(case.app)))
    time.sleep(0.6)
    check(v.files() == ["Archive/", "Archive/Work/", "Archive/Work/Draft.penm"],
          "no note left at the old path: %r" % v.files())
    check(not os.path.exists(draft), "old path re-created")
    check(v.read(moved).title == "Draft", "header kept: %r" % v.read(moved))


@case
def drag_across_a_long_folder(case):
    """A note dragged from the top of a long open folder to the tree area's lower edge:
    the area scrolls while the pointer rests there, the rows further down are rendered as
    they come into view, and a folder that was not rendered when the drag began takes the
    drop."""
    v = case.vault
    long = v.folder("Long")
    for i in range(300):
        with open(os.path.join(long, "n%03d.penm" % i), "w") as f:
            f.write("<p>%d</p>" % i)
    v.folder("Target")
    page = case.launch()
    _reveal(page)
    _expand(page, "Long")
    source = _wait_row(page, "note", "n000")
    check(_row(page, "folder", "Target") is None, "the folder below the 300 rows is rendered already")
    x, y = _press(page, source)
    bottom = page.app.js("return document.querySelector('.fileexplorer').getBoundingClientRect().bottom")
    edge = int(bottom) - 6
    _moves_to(page, (x, y + 8), (x, (y + edge) // 2), (x, edge)).perform()

    def target_in_view():
        # Small moves keep the drag alive while the area scrolls under the pointer.
        _moves_to(page, (x, edge - 1), (x, edge)).perform()
        row = _row(page, "folder", "Target")
        if row is None:
            return None
        # In view enough to point at is all one can ask: at the end of the scroll the
        # last row lies anywhere from about 45 px above the lower edge to a few pixels
        # past it, as the rows shifted around the dragged one take more or less room.
        shown = page.app.js("""
          const r = arguments[0].getBoundingClientRect();
          const area = document.querySelector('.fileexplorer').getBoundingClientRect();
          return r.height > 0 && r.top >= area.top && r.top + r.height * 0.75 <= area.bottom;""", row)
        return row if shown else None

    target = wait_for(target_in_view, 60, "the folder to scroll into view")
    check(page.find(".dnd-dragging") is not None, "the dragged row left the page while scrolled away")
    tx, ty = page.app.js("""
      const r = arguments[0].getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];""", target)
    a = _moves_to(page, (int(tx), int(ty) + 2), (int(tx), int(ty)))
    a.pause(0.2)
    a.w3c_actions.pointer_action.pointer_up()
    a.perform()
    moved = v.path("Target", "n000.penm")
    wait_for(lambda: os.path.exists(moved), TIMEOUT, "the note in the folder it was dropped on")
    check(not os.path.exists(os.path.join(long, "n000.penm")), "the note is still in Long")
    node = v.node(moved)
    check(node is not None and node["parent"] == v.path("Target"), "index row %r" % node)
