"""The explorer: the panel that slides in from the left edge, its rows,
new items, renames, drags and the sort menu."""

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from ..primitives import Fail, wait_for
from .common import TIMEOUT, text_of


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
        return text_of(self.page.find(self.TREE + " .file.activefileitem .file-title"))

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
