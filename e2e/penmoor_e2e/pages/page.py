"""`Page`, the whole window: finding elements, the pointer, clicks that wait
until nothing covers their target, keys (paced or at once), and one object
per component."""

import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from ..primitives import Fail, wait_for
from .common import KEY_COST_MS, TIMEOUT, text_of
from .context_menu import ContextMenu
from .editor import Editor
from .explorer import Explorer
from .link_editor import LinkEditor
from .native import NativeWindow
from .question import Question
from .recently_deleted import RecentlyDeleted
from .settings import Settings
from .title_field import TitleField
from .toolbar import FocusButton, Toolbar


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
        return text_of(self.find(".new-file-notice"))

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
