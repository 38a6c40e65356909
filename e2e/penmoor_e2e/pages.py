"""Page objects, one per component of the page, over the ids and classes the
components carry. They act as a person does (pointer to the left edge to
reveal the explorer, clicks, keys) and read what the person sees."""

import contextlib
import os
import subprocess
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from .primitives import Fail, check, limit, park_pointer, wait_for

TIMEOUT = 10
# The page's own cost of one key action through WebDriver, measured: a
# paced key waits this much less.
KEY_COST_MS = 15
# What the shell prints once it has answered one of the page's native dialogs.
DIALOG_ANSWERED = "[trace] answer plugin:dialog|"


def _text(el):
    return el.text if el is not None else None


# A record of what a failure may need explained: the panels' shown state and
# the pointer crossing the hover zones, with the page's time in ms.
PROBE = """
  const log = window.__e2eProbe = [];
  const t0 = performance.now();
  const note = (what) => { log.push(Math.round(performance.now() - t0) + ' ' + what); };
  const watch = (sel) => {
    const el = document.querySelector(sel);
    if (!el) return;
    new MutationObserver(() => note(sel + ' class=' + el.className))
      .observe(el, {attributes: true, attributeFilter: ['class']});
  };
  watch('.explorer');
  watch('.toolbar');
  for (const id of ['explorerDetector', 'detectFormatHover']) {
    const z = document.getElementById(id);
    if (!z) continue;
    for (const k of ['mouseenter', 'mouseleave'])
      z.addEventListener(k, (e) => note('#' + id + ' ' + k + ' at ' + e.clientX + ',' + e.clientY));
  }
  window.addEventListener('blur', () => note('window blur'));
  window.addEventListener('focus', () => note('window focus'));
"""

# Where `el`'s centre is, once nothing on the page moves or is about to and the
# pointer would hit `el` there; else null.
_STEADY = """
  const el = arguments[0], r = el.getBoundingClientRect();
  const loaded = (sheet) => { try {
    return !!sheet && Array.from(sheet.cssRules).every((rule) =>
      !(rule instanceof CSSImportRule) || loaded(rule.styleSheet));
  } catch (e) { return false; } };
  const loading = Array.from(document.querySelectorAll('link[rel="stylesheet"]'))
    .some((link) => !loaded(link.sheet));
  const moving = loading || document.getAnimations().some((a) => a.playState === 'running'
    && a.effect && a.effect.getComputedTiming().endTime !== Infinity);
  const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
  const hit = !moving && x >= 0 && y >= 0 && x < innerWidth && y < innerHeight
    ? document.elementFromPoint(x, y) : null;
  return hit && el.contains(hit) ? [x, y, r.width, r.height] : null;"""

# Arms a guard for one press on `el`: the press's events that land outside it
# stop before the page's handlers; `hit` or `missed` tells where the click went.
_GUARD = """
  const el = arguments[0];
  const guard = window.__pressGuard = {hit: false, missed: false};
  const types = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'];
  const check = (e) => {
    if (el.contains(e.target)) {
      if (e.type === 'click') guard.hit = true;
      return;
    }
    e.stopImmediatePropagation();
    e.preventDefault();
    if (e.type === 'click') guard.missed = true;
  };
  for (const t of types) window.addEventListener(t, check, true);
  guard.disarm = () => { for (const t of types) window.removeEventListener(t, check, true); };"""


class Page:
    """The whole window; holds one object per component."""

    def __init__(self, app):
        self.app = app
        self.driver = app.driver
        self.explorer = Explorer(self)
        self.title = TitleField(self)
        self.editor = Editor(self)
        self.menu = ContextMenu(self)
        self.trash = RecentlyDeleted(self)
        self.settings = Settings(self)
        self.toolbar = Toolbar(self)
        self.focus = FocusButton(self)
        self.link = LinkEditor(self)
        self.question = Question(self)
        self.native = NativeWindow(self)

    # --- finding --------------------------------------------------------------

    def find(self, css, within=None):
        found = (within or self.driver).find_elements(By.CSS_SELECTOR, css)
        return found[0] if found else None

    def all(self, css, within=None):
        return (within or self.driver).find_elements(By.CSS_SELECTOR, css)

    def wait(self, css, what=None, timeout=TIMEOUT):
        return wait_for(lambda: self.find(css), timeout, what or css)

    def wait_gone(self, css, what=None, timeout=TIMEOUT):
        wait_for(lambda: self.find(css) is None, timeout, (what or css) + " to go")

    def steady(self, el, timeout=TIMEOUT):
        """Waits until `el` lies inside the window, uncovered in its middle,
        and holds still (two samples 50 ms apart agree): a panel that slides
        in moves its rows, a folder that opens uncovers its rows by degrees."""
        box = """
          const el = arguments[0];
          const r = el.getBoundingClientRect();
          if (!(r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0
                && r.right <= window.innerWidth && r.bottom <= window.innerHeight)) return null;
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return hit && (hit === el || el.contains(hit)) ? [r.left, r.top, r.width, r.height] : null;"""

        def still():
            first = self.app.js(box, el)
            time.sleep(0.05)
            return first is not None and first == self.app.js(box, el)

        wait_for(still, timeout, "an element to hold still in the window")
        return el

    def wait_loaded(self, timeout=30, later_parts=True):
        # The root holds the first frame's markup before the page's script runs; the page
        # is there once it has taken that over and the parts that come after the first
        # frame (editor, drag and drop, menus and dialogs) have arrived. The benchmarks
        # also drive builds from before those parts (`later_parts=False`), which never
        # mark them and have an empty root until the page has rendered.
        mark = (" && performance.getEntriesByName('penmoor:later-parts').length > 0"
                if later_parts else " && !!document.querySelector('#root > *')")
        wait_for(lambda: self.app.js(
            "return document.readyState === 'complete' && !!window.__PENMOOR__" + mark),
            timeout, "the page to load")
        self.app.js(PROBE)

    def root_classes(self):
        return self.app.js("return Array.from(document.documentElement.classList)")

    def empty_notice(self):
        """The empty-state notice's text, or None when it is not shown."""
        return _text(self.find(".new-file-notice"))

    def size(self):
        return self.app.js("return [window.innerWidth, window.innerHeight]")

    def shot(self, name):
        self.app.shot(name)

    def zone(self, css):
        """The part of the element's box inside the window: [left, top, right, bottom]."""
        return self.app.js("""
          const r = document.querySelector(arguments[0]).getBoundingClientRect();
          return [Math.max(r.left, 0), Math.max(r.top, 0),
                  Math.min(r.right, window.innerWidth), Math.min(r.bottom, window.innerHeight)];""", css)

    def edge_of(self, css, side):
        """A point 2 px inside the element's left or right edge, half way down."""
        left, top, right, bottom = self.zone(css)
        x = left + 2 if side == "left" else right - 3
        return x, (top + bottom) // 2

    # --- pointer and keys -------------------------------------------------------

    def actions(self):
        # No travel time: a pointer move is one step, so timings stay the page's own.
        return ActionChains(self.driver, duration=0)

    def pointer_to(self, x, y):
        """The pointer to window position (x, y)."""
        a = self.actions()
        a.w3c_actions.pointer_action.move_to_location(int(x), int(y))
        a.perform()

    def pointer_to_element(self, el):
        self.actions().move_to_element(el).perform()

    def click_at(self, x, y):
        """The pointer to window position (x, y), and a click there."""
        self.pointer_to(x, y)
        self.actions().click().perform()

    def hittable(self, el):
        """Scrolls `el` into view; true when the point in its middle hits it
        (nothing covers it there)."""
        return self.app.js("""
          const el = arguments[0];
          el.scrollIntoView({block: 'nearest', inline: 'nearest'});
          const r = el.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return !!hit && (hit === el || el.contains(hit));""", el)

    def click(self, el):
        """A click in the middle of the element, once it is in view and
        uncovered."""
        try:
            wait_for(lambda: self.hittable(el), TIMEOUT, "")
        except Fail:
            raise Fail("%s at %r was never uncovered for a click: %s" % tuple(self.app.js("""
              const el = arguments[0], r = el.getBoundingClientRect();
              const h = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
              return [el.outerHTML.slice(0, 80), [r.left, r.top, r.width, r.height],
                      h ? 'covered by ' + h.outerHTML.slice(0, 80) : 'its middle is outside the window'];""", el)))
        self.actions().move_to_element(el).click().perform()

    def press_still(self, el, what="an element", attempts=3):
        """Clicks `el` at its centre once nothing on the page moves or is about to
        (no finite animation or transition runs, no style sheet is loading: a
        theme's sheet arriving restyles the panels), the pointer would hit it
        there (inside the window, not clipped or covered) and it keeps its place
        between two looks. The pointer goes to the point itself: a move to an
        element waits on the page's rendering, which can take seconds under Xvfb.

        A busy page handles the press later than it was measured; should it
        then land outside `el`, the page never sees it (a guard in front of
        the page's own handlers swallows it) and the press is tried again."""
        for _ in range(attempts):
            last = [None]

            def steady():
                now = self.app.js(_STEADY, el)
                same, last[0] = now is not None and now == last[0], now
                return same

            wait_for(steady, TIMEOUT, what + " to stand still", step=0.05)
            self.app.js(_GUARD, el)
            a = self.actions()
            a.w3c_actions.pointer_action.move_to_location(last[0][0], last[0][1])
            a.w3c_actions.pointer_action.click()
            a.perform()
            landed = wait_for(lambda: self.app.js(
                "const g = window.__pressGuard; return g.hit || g.missed ? g : null"),
                TIMEOUT, "the click on %s to reach the page" % what)
            self.app.js("window.__pressGuard.disarm()")
            if landed["hit"]:
                return
            print("note: a click on %s landed elsewhere; once more" % what)
        raise AssertionError("every click on %s landed elsewhere" % what)

    def keys(self, *keys):
        """Keys to the element that has the focus, in order."""
        self.actions().send_keys(*keys).perform()

    def type_paced(self, keys, gaps):
        """Keys to the element that has the focus, one at a time, key i
        `gaps[i]` ms after the one before it (the first at once): as a
        person types. A key is a character, "\\b" (Backspace) or "\\n" (Enter)."""
        named = {"\b": Keys.BACKSPACE, "\n": Keys.ENTER}
        a = self.actions()
        for n, (k, gap) in enumerate(zip(keys, gaps)):
            if n:
                a.pause(max(0, gap - KEY_COST_MS) / 1000)
            k = named.get(k, k)
            a.key_down(k).key_up(k)
        if keys:
            a.perform()

    def enter(self):
        self.keys(Keys.ENTER)

    def escape(self):
        self.keys(Keys.ESCAPE)

    def select_all(self):
        """Ctrl+A in the element that has the focus."""
        self.chord(Keys.CONTROL, "a")

    def sync(self):
        """A round trip through the page: what the page had queued before it
        (an event's handler) has run once it returns."""
        self.app.js("return 0")

    def track_keys(self):
        """From now on the page notes the wall-clock time (ms since the
        epoch, the clock of file times) of every key press; a later call
        starts the list afresh."""
        self.app.js("""
          if (!window.__e2eKeys) {
            window.__e2eKeys = [];
            document.addEventListener('keydown',
              () => window.__e2eKeys.push(performance.timeOrigin + performance.now()), true);
          }
          window.__e2eKeys.length = 0;""")

    def key_times(self):
        return self.app.js("return window.__e2eKeys")

    def clock(self):
        """The page's wall-clock time now, on the clock of `key_times`."""
        return self.app.js("return performance.timeOrigin + performance.now()")

    def type_then_click(self, text, el):
        """Types `text` into the focused element and clicks `el` right after,
        in one sequence of input (no round trip between the last key and the
        click). Answers the page's times of the last key and of the click's
        press, in milliseconds."""
        self.app.js("""
          const rec = window.__e2eInput = {lastKey: null, press: null};
          document.addEventListener('keydown', () => { rec.lastKey = performance.now(); }, true);
          document.addEventListener('mousedown', () => { rec.press ??= performance.now(); }, true);""")
        self.app.js("arguments[0].scrollIntoView({block: 'nearest'})", el)
        self.actions().send_keys(text).move_to_element(el).click().perform()
        got = self.app.js("return window.__e2eInput")
        return got["lastKey"], got["press"]

    def chord(self, modifier, key):
        self.actions().key_down(modifier).send_keys(key).key_up(modifier).perform()

    def wait_opened(self, title):
        """Waits until the note is open: its title in the field, and the
        focus come to rest in the editor or the title field, where opening
        ends (which of the two takes it is not settled when the field is
        created with the note)."""
        self.title.wait_text(title)
        rest = {"since": None, "where": None}

        def settled():
            where = self.focused()
            if where not in ("#title", "editor"):
                rest["where"] = None
                return False
            now = time.monotonic()
            if where != rest["where"]:
                rest.update(where=where, since=now)
            return now - rest["since"] >= 0.15

        wait_for(settled, TIMEOUT, "the note %r to open (focus at %r)" % (title, self.focused()))

    def focused(self):
        """Where the keyboard focus is: "editor", "new-item" (the explorer's
        new-item row), "rename" (a folder's rename field), "#id", or a class
        name."""
        return self.app.js("""
          const a = document.activeElement;
          if (a?.closest('.note-editor')) return 'editor';
          if (a?.closest('.new-item-row')) return 'new-item';
          if (a?.tagName === 'INPUT' && a.closest('.foldertitle')) return 'rename';
          return a ? (a.id ? '#' + a.id : a.className || a.tagName) : null;""")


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


class Explorer:
    """The left-edge explorer: its hover zone, the three bars and the rows."""

    ZONE = "#explorerDetector"
    PANEL = ".explorer"
    TREE = ".fileexplorer"

    def __init__(self, page):
        self.page = page

    def shown(self):
        return self.page.find(self.PANEL + ".explorer-shown") is not None

    def point_at_edge(self):
        """The pointer to the left edge of the hover zone, half way down."""
        self.page.pointer_to(*self.page.edge_of(self.ZONE, "left"))

    def reveal(self):
        """Moves the pointer to the left edge and waits for the explorer to
        show and stand still."""
        self.point_at_edge()
        wait_for(self.shown, TIMEOUT, "the explorer to show at the left edge")
        self.settle()

    def leave(self, right=0):
        """Moves the pointer to the middle of the window (`right` px to the
        right of it)."""
        w, h = self.page.size()
        self.page.pointer_to(w // 2 + right, h // 2)

    def hide(self):
        self.leave()
        wait_for(lambda: not self.shown(), TIMEOUT, "the explorer to hide")

    def still(self):
        """Nothing in the explorer moves: no animation of the panel or of
        anything inside it runs."""
        return self.page.app.js("""
          const e = document.querySelector('.explorer');
          return !!e && e.getAnimations({subtree: true}).every((a) => a.playState !== 'running');""")

    def wait_still(self, what="the explorer to settle"):
        wait_for(self.still, TIMEOUT, what)

    def bring_out(self):
        """The explorer out with nothing in it moving: revealed at the left
        edge, unless it is so already (the pointer then stays where it is)."""
        if not (self.shown() and self.still()):
            self.reveal()
            self.wait_still()

    def settle(self):
        """Waits until the explorer panel stands still inside the window (its
        slide has ended: the same place on two looks 50 ms apart)."""
        place = """
          const e = document.querySelector('.explorer');
          if (!e || e.getAnimations().some((a) => a.playState === 'running')) return null;
          const r = e.getBoundingClientRect();
          return r.left >= 0 ? [r.left, r.top, r.width, r.height] : null;"""
        seen = {"last": None}

        def still():
            now = self.page.app.js(place)
            steady = now is not None and now == seen["last"]
            seen["last"] = now
            return steady

        try:
            wait_for(still, TIMEOUT, "", step=0.05)
        except Fail:
            # How fast the page paints tells a busy machine from a stuck panel.
            frames = self.page.app.js_async("""
              let n = 0;
              const t = performance.now();
              const tick = () => {
                n += 1;
                if (performance.now() - t < 1000) requestAnimationFrame(tick); else done(n);
              };
              requestAnimationFrame(tick);
              setTimeout(() => done(n), 3000);""")
            raise Fail("the explorer never stood still in the window: %r; %r frames a second" % (
                self.page.app.js("""
                  const e = document.querySelector('.explorer');
                  return e && [e.className, JSON.stringify(e.getBoundingClientRect()),
                               e.getAnimations().map((a) => [a.animationName, a.playState, a.currentTime])];"""),
                frames))

    # --- rows -------------------------------------------------------------------

    def rows(self):
        """The rows the tree shows, in order: ("folder"|"note", display title)."""
        return self.page.app.js("""
          const tree = document.querySelector('.fileexplorer');
          if (!tree) return [];
          return Array.from(tree.querySelectorAll('.foldertitle .folder-title, .file .file-title'))
            .filter((e) => !e.closest('.new-item-row'))
            .map((e) => [e.classList.contains('folder-title') ? 'folder' : 'note', e.textContent]);""")

    def note_row(self, title):
        for row in self.page.all(self.TREE + " .file"):
            t = self.page.find(".file-title", row)
            if t is not None and t.text == title:
                return row
        return None

    def folder_row(self, title):
        """The folder's title row (`.foldertitle`)."""
        for row in self.page.all(self.TREE + " .foldertitle"):
            t = self.page.find(".folder-title", row)
            if t is not None and t.text == title:
                return row
        return None

    def wait_note(self, title):
        return wait_for(lambda: self.note_row(title), TIMEOUT, "a note row %r" % title)

    def wait_folder(self, title):
        return wait_for(lambda: self.folder_row(title), TIMEOUT, "a folder row %r" % title)

    def highlighted(self):
        """The display title of the highlighted note row, or None."""
        return _text(self.page.find(self.TREE + " .file.activefileitem .file-title"))

    def open_note(self, title):
        """Clicks the note's row and waits until it is open: its title in the
        field, the editor focused (opening ends there)."""
        self.page.click(self.wait_note(title))
        self.page.wait_opened(title)

    def folder_open(self, title):
        row = self.wait_folder(title)
        folder = row.find_element(By.XPATH, "..")
        return "folderOpen" in (folder.get_attribute("class") or "")

    def toggle_folder(self, title):
        self.page.click(self.wait_folder(title))

    def expand(self, title):
        if not self.folder_open(title):
            self.toggle_folder(title)
            wait_for(lambda: self.folder_open(title), TIMEOUT, "folder %r to open" % title)

    # --- creating and renaming --------------------------------------------------

    def new_item_input(self):
        return self.page.find(".new-item-row input")

    def click_new(self, folder):
        """Clicks the bar's new-folder (`folder`) or new-note button."""
        self.page.click(self.page.wait("#folderplus-button" if folder else "#fileplus-button"))

    def start_new_folder(self):
        self.click_new(True)
        return self.page.wait(".new-item-row input", "the new-item row")

    def start_new_note(self):
        self.click_new(False)
        return self.page.wait(".new-item-row input", "the new-item row")

    def wait_new_item(self):
        """Waits for the new-item row and its field's focus."""
        self.page.wait(".new-item-row input", "the new-item row")
        wait_for(lambda: self.page.focused() == "new-item", TIMEOUT, "the new-item row's focus")

    def wait_new_item_gone(self):
        self.page.wait_gone(".new-item-row", "the new-item row")

    def click_away(self):
        """Leaves a field of the explorer with a click in the page: on the
        editor, or on the empty-state notice without a note."""
        self.leave(right=100)
        self.page.click(self.page.find(".note-editor") or self.page.find(".new-file-notice"))

    def new_folder(self, name):
        self.start_new_folder()
        self.page.keys(name, Keys.ENTER)
        self.page.wait_gone(".new-item-row", "the new-item row")
        return self.wait_folder(name)

    def new_note(self, name):
        """Creates a note through the new-item row; it opens."""
        self.start_new_note()
        self.page.keys(name, Keys.ENTER)
        self.page.wait_gone(".new-item-row", "the new-item row")
        row = self.wait_note(name)
        self.page.wait_opened(name)
        return row

    def rename_input(self):
        return self.page.find(self.TREE + " .foldertitle input")

    def wait_rename(self):
        """Waits for a folder's rename field and its focus."""
        self.page.wait(self.TREE + " .foldertitle input", "the rename input")
        wait_for(lambda: self.page.focused() == "rename", TIMEOUT, "the rename input's focus")

    def wait_rename_gone(self):
        self.page.wait_gone(self.TREE + " .foldertitle input", "the rename input")

    def rename_folder(self, old, new, key=Keys.ENTER):
        """Through the folder's context menu: "Rename Folder", the new name, Enter."""
        self.page.menu.open_on(self.wait_folder(old))
        self.page.menu.choose("Rename Folder")
        wait_for(self.rename_input, TIMEOUT, "the rename input")
        self.page.chord(Keys.CONTROL, "a")
        self.page.keys(new, key)


    # --- rows by the node they show; dragging; the sort order ---------------------------

    NODES_JS = """
      const fiberOf = (el) => {
        const k = Object.keys(el).find((k) => k.startsWith('__reactFiber$'));
        return k ? el[k] : null;
      };
      // The node a row shows, from the props of the row's component.
      const pathOf = (el) => {
        for (let f = fiberOf(el); f; f = f.return) {
          const p = f.memoizedProps;
          if (p && p.node && typeof p.node.path === 'string') return p.node.path;
          if (p && typeof p.path === 'string' && typeof p.filename === 'string') return p.path;
        }
        return null;
      };
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height];
      };
      const all = Array.from(document.querySelectorAll('.fileexplorer .file, .fileexplorer .foldertitle'))
        .filter((el) => !el.closest('.new-item-row'));
      const area = document.querySelector('.fileexplorer');
      const scrollTo = arguments[0];
      if (scrollTo && area) {
        // Only the tree area scrolls: scrollIntoView would shift the clipped panels around it.
        const el = all.find((e) => pathOf(e) === scrollTo);
        if (el) {
          const r = el.getBoundingClientRect(), ar = area.getBoundingClientRect();
          if (r.top < ar.top || r.bottom > ar.bottom) {
            area.scrollTop += (r.top + r.height / 2) - (ar.top + ar.height / 2);
          }
        }
      }
      const a = area ? area.getBoundingClientRect() : null;
      const rows = all.map((el) => {
        const dir = el.classList.contains('foldertitle');
        const wrapper = el.closest('.filewrapper, .dnd-sortable');
        return {path: pathOf(el), dir, open: dir && el.parentElement.classList.contains('folderOpen'),
                box: box(el), wrapper: box(wrapper || el)};
      });
      const zone = document.querySelector('.dnd-root-dropzone');
      const panel = document.querySelector('.explorer');
      return {rows, zone: zone ? box(zone) : null, area: a ? [a.top, a.bottom] : null,
              scrollable: !!area && area.scrollHeight > area.clientHeight + 1,
              manual: !!document.querySelector('.fileexplorer .dnd-sortable'),
              shown: !!panel && panel.classList.contains('explorer-shown'),
              still: !!panel && panel.getAnimations({subtree: true})
                .every((x) => x.playState !== 'running')};"""

    def nodes(self, scroll_to=None):
        """The rows with the path of the node each shows: {rows: [{path, dir,
        open, box, wrapper}], zone, area, scrollable, manual}. A box is [centre
        x, centre y, width, height]; `wrapper` is the box of the row's drag
        wrapper (a folder's holds its open contents), `zone` the root drop
        zone's, `area` the tree area's top and bottom; `manual`: the rows are
        sortable (the Manual order); `shown`: the explorer is out, `still`:
        nothing in it moves. `scroll_to` scrolls that row into the tree area
        first."""
        return self.page.app.js(self.NODES_JS, scroll_to)

    def drag(self, press, by, steps=4):
        """Presses at `press`, moves past the 5 px threshold, then in `steps`
        steps to `press` + `by`, and releases: the dragged row moves by `by`."""
        x0, y0 = press[0], press[1]
        a = self.page.actions()
        pointer = a.w3c_actions.pointer_action
        pointer.move_to_location(int(x0), int(y0))
        pointer.pointer_down()
        pointer.move_to_location(int(x0 + 3), int(y0 + 5))
        pointer.pause(0.05)
        for step in range(1, steps + 1):
            pointer.move_to_location(int(round(x0 + by[0] * step / steps)),
                                     int(round(y0 + by[1] * step / steps)))
            pointer.pause(0.03)
        pointer.pause(0.08)
        pointer.pointer_up()
        a.perform()

    def sort_order(self):
        return self.page.app.js("""
          return document.querySelector('.fileexplorer .dropDownSelected .dropDownText')
            ?.textContent || null;""")

    def sort_options(self):
        """Opens the Sort drop-down; answers its offered entries (elements)."""
        box = self.page.app.js("""
          for (const o of document.querySelectorAll('.fileexplorer .settingsoption')) {
            if (o.querySelector('.settingsname')?.textContent === 'Sort') {
              // A long list may have scrolled the row away: the tree area back
              // to it, as a user scrolls up (only that area moves).
              const area = document.querySelector('.fileexplorer');
              const top = o.getBoundingClientRect().top - area.getBoundingClientRect().top;
              if (top < 0) area.scrollTop += top;
              const r = o.querySelector('.dropDownSelected').getBoundingClientRect();
              return [r.left + r.width / 2, r.top + r.height / 2];
            }
          }
          return null;""")
        self.page.pointer_to(*box)
        self.page.actions().click().perform()
        return wait_for(lambda: [o for o in self.page.all(
            ".fileexplorer .settingsDropDown.opened .dropDownUnselected") if o.text], TIMEOUT,
            "the sort options")

    def sort(self, option):
        """Chooses one of `sort_options()`; waits until the order shows."""
        name = option.text
        # The list is still opening when it is first listed: a click at an
        # entry's place as measured then can land on its neighbour.
        self.page.press_still(option, "the sort option %s" % name)
        wait_for(lambda: self.sort_order() == name, TIMEOUT, "the sort order %s" % name)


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
        return _text(self.page.find(".invalid-entry-message"))


class Editor(Component):
    """The note editor's editable root (`.note-editor`)."""

    CSS = ".note-editor"

    def focused(self):
        return self.page.focused() == "editor"

    def wait_focused(self):
        wait_for(self.focused, TIMEOUT, "the editor's focus")

    def has_caret(self):
        """The editor has the focus and the selection lies inside it (the drag library
        clears every selection while a drag lasts, also for a moment after its end)."""
        return self.focused() and self.page.app.js("""
          const s = getSelection();
          const ed = document.querySelector('.note-editor');
          return !!ed && s.rangeCount > 0 && ed.contains(s.anchorNode);""")

    # Longer than the display's double-click time (GTK's default is 400 ms). Clicks at one
    # spot closer together count as a double, triple, ... click, which selects a word or a
    # paragraph instead of placing a caret, so a click that found none is tried again
    # only after it.
    MULTI_CLICK_GAP = 0.6

    def focus_end(self):
        """Focuses the editor with the cursor at the end of the note. A click can find no
        caret when the drag library clears the selection just after it (for a moment
        after a drop); it is then tried again, one single click at a time."""
        deadline = time.monotonic() + limit(TIMEOUT)
        while not self.has_caret():
            check(time.monotonic() < deadline, "timed out waiting for a caret in the editor")
            self.page.click(self.page.wait(self.CSS, "the editor"))
            try:
                wait_for(self.has_caret, self.MULTI_CLICK_GAP, "")
            except Fail:
                pass
        self.page.chord(Keys.CONTROL, Keys.END)

    def type(self, text):
        """Types into the focused editor; answers the time of the last key
        (time.monotonic, taken when the driver has delivered it)."""
        self.page.keys(text)
        return time.monotonic()

    def text(self):
        el = self.element()
        return el.text if el is not None else None

    def html(self):
        return self.page.app.js("return document.querySelector('.note-editor')?.innerHTML ?? null")

    def wait_text(self, text):
        wait_for(lambda: self.text() == text, TIMEOUT, "the editor to show %r" % text)

    def undo(self):
        self.page.chord(Keys.CONTROL, "z")

    def redo(self):
        self.page.chord(Keys.CONTROL, "y")

    def paragraphs(self):
        """The text of each paragraph, in order (another block shows as
        "<TAG>"), or None without an editor."""
        return self.page.app.js("""
          const ed = document.querySelector('.note-editor');
          if (!ed) return null;
          return Array.from(ed.children).map(
            (c) => c.tagName === 'P' ? c.textContent : '<' + c.tagName + '>');""")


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
        return _text(self.page.find(".contextmenu .contextmenu-title"))

    def items(self):
        return [e.text for e in self.page.all(".contextmenu .contextmenu-item-label")]

    def choose(self, label):
        for item in self.page.all(".contextmenu .contextmenu-item"):
            lab = self.page.find(".contextmenu-item-label", item)
            if lab is not None and lab.text == label:
                self.page.click(item)
                return
        raise AssertionError("no menu item %r among %r" % (label, self.items()))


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
        return [(_text(self.page.find(".recently-deleted-item-title", row)),
                 _text(self.page.find(".recently-deleted-item-folder", row)))
                for row in self._rows()]

    def _item(self, title):
        for item in self._rows():
            if _text(self.page.find(".recently-deleted-item-title", item)) == title:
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


class Settings:
    """The settings menu in the explorer (`#settings-button`)."""

    def __init__(self, page):
        self.page = page

    def shown(self):
        return self.page.find(".middleNav.settingsShown") is not None

    def open(self):
        self.page.explorer.reveal()
        if not self.shown():
            # The explorer may still be sliding in.
            self.page.press_still(self.page.wait("#settings-button"), "the settings button")
            wait_for(self.shown, TIMEOUT, "the settings menu to open")

    def close(self):
        if self.shown():
            self.page.press_still(self.page.wait("#settings-button"), "the settings button")
            wait_for(lambda: not self.shown(), TIMEOUT, "the settings menu to close")

    def _row(self, name, css=".settingsoption"):
        for opt in self.page.all(".settingsmenu " + css):
            if _text(self.page.find(".settingsname", opt)) == name:
                return opt
        raise AssertionError("no setting %r" % name)

    def _toggle(self, name):
        return self._row(name, ".settingsToggleOption")

    def names(self):
        """The menu's rows by their titles, in order."""
        return [_text(self.page.find(".settingsname", o))
                for o in self.page.all(".settingsmenu .settingsoption")]

    def is_on(self, name):
        switch = self.page.find(".settingsInteractionButton", self._toggle(name))
        return "on" in (switch.get_attribute("class") or "").split()

    def toggle(self, name):
        self.page.press_still(self._toggle(name), "the switch %r" % name)

    # --- the Theme drop-down ------------------------------------------------------

    def _list(self):
        return self.page.find(".settingsDropDown", self._row("Theme"))

    def theme(self):
        """The entry the Theme list shows as chosen."""
        el = self.page.find(".dropDownSelected .dropDownText", self._list())
        return el.get_attribute("textContent")

    def theme_options(self):
        """The other entries of the Theme list in order, shown or not."""
        return [e.get_attribute("textContent")
                for e in self.page.all(".dropDownUnselected .dropDownText", self._list())]

    def theme_list_open(self):
        return "opened" in (self._list().get_attribute("class") or "").split()

    def choose_theme(self, key):
        """Opens the Theme list and clicks the entry `key`, each once it stands
        still (the menu grows open, and closed entries have no height)."""
        if not self.theme_list_open():
            self.page.press_still(self.page.find(".dropDownSelected", self._list()), "the Theme list")
            wait_for(self.theme_list_open, TIMEOUT, "the Theme list to open")
        # Every entry at the selected entry's height and opaque: the list has grown open.
        wait_for(lambda: self.page.app.js("""
          const list = arguments[0], full = getComputedStyle(list.querySelector('.dropDownSelected')).height;
          return Array.from(list.querySelectorAll('.dropDownUnselected')).every((e) => {
            const st = getComputedStyle(e);
            return st.height === full && st.opacity === '1';
          });""", self._list()), TIMEOUT, "the Theme list to grow open")
        entries = [e for e in self.page.all(".dropDownUnselected", self._list())
                   if e.get_attribute("textContent") == key]
        check(entries, "no entry %r in the Theme list %r" % (key, self.theme_options()))
        self.page.press_still(entries[0], "the entry %r" % key)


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
