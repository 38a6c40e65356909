"""Display settings and themes in the real window: the settings menu's
switches as the user sees them and as "settings.json" holds them, the theme
list, theme and mode kept across a restart and applied from the first moment
the document can be read, the pre-paint script on its own, and a screenshot of
every theme in dark and light with the four accent colours in the explorer."""

import glob
import json
import os
import shutil
import sqlite3
import subprocess

from penmoor_e2e.cases import case
from penmoor_e2e.harness import Penmoor
from penmoor_e2e.pages import Page
from penmoor_e2e.primitives import Fail, check, wait_for

IDENTIFIER = "com.penmoornotes.app"
THEMES = ["Default", "Aurora", "Eclipse", "Mountain"]
SHEETS = {
    "Default": "/themes/DefaultTheme/styling/stylesheet.css",
    "Aurora": "/themes/AuroraTheme/styling/stylesheet.css",
    "Eclipse": "/themes/EclipseTheme/styling/stylesheet.css",
    "Mountain": "/themes/MountainTheme/styling/stylesheet.css",
    "Cherry": "/themes/CherryBlossomTheme/styling/stylesheet.css",
}
SWITCHES = ["Spellcheck", "Dark mode", "Smooth caret"]
# The start-up reads five settings: theme, sort, dark mode, spell checking, smooth caret.
START_READS = 5
STORED = 5  # seconds for a change to reach settings.json

# Row text colours by the mode's surfaces. Mountain's light set keeps the dark
# surfaces (under white text), so its rows keep the shades made for dark.
ACCENTS = {
    "light": {"coral": "rgb(255, 79, 79)", "amber": "rgb(230, 154, 0)",
              "emerald": "rgb(0, 139, 82)", "cerulean": "rgb(59, 130, 246)"},
    "dark": {"coral": "rgb(255, 107, 107)", "amber": "rgb(255, 201, 77)",
             "emerald": "rgb(52, 211, 153)", "cerulean": "rgb(96, 165, 250)"},
}


# --- what is stored ----------------------------------------------------------------

def _settings_path(case):
    return os.path.join(case.env.env["XDG_DATA_HOME"], IDENTIFIER, "settings.json")


def _stored(case):
    """settings.json as the store keeps it ({} before it exists)."""
    try:
        with open(_settings_path(case), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def _seed_settings(case, values):
    path = _settings_path(case)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(values, f)


def _wait_stored(case, **want):
    """Waits until settings.json holds every key of `want` with its value."""
    wait_for(lambda: all(_stored(case).get(k, "absent") == v for k, v in want.items()), STORED,
             "settings.json to hold %r (it holds %r)" % (want, _stored(case)))


def _mirrors(app):
    """The two web-storage items the pre-paint script reads."""
    return app.js("return [localStorage.getItem('penmoor.darkMode'),"
                  " localStorage.getItem('penmoor.theme')]")


def _mirrors_on_disk(case):
    """The two items as the web view's storage holds them on disk, what the
    next start finds ([None, None] before the storage exists)."""
    found = glob.glob(os.path.join(case.env.env["XDG_DATA_HOME"], IDENTIFIER, "webview",
                                   "localstorage", "*.localstorage"))
    if not found:
        return [None, None]
    db = sqlite3.connect("file:%s?mode=ro" % found[0], uri=True, timeout=5)
    try:
        rows = dict(db.execute("SELECT key, value FROM ItemTable"))
    except sqlite3.OperationalError:  # not created yet
        return [None, None]
    finally:
        db.close()
    text = lambda v: v.decode("utf-16-le") if isinstance(v, bytes) else v
    return [text(rows.get("penmoor.darkMode")), text(rows.get("penmoor.theme"))]


def _quit_once_mirrored(case, want):
    """Quits once the mirrors have reached the disk. WebKit writes web storage
    out about half a second after a change, and an exit before that loses it:
    the next start would paint the mirrors before the change."""
    wait_for(lambda: _mirrors_on_disk(case) == want, STORED,
             "the mirrors %r on disk (now %r)" % (want, _mirrors_on_disk(case)))
    case.app.quit()


def _system_dark(app):
    return app.js("return matchMedia('(prefers-color-scheme: dark)').matches")


# --- what the page shows -------------------------------------------------------------

def _mode(classes):
    """The colour-set classes on the root element."""
    return [c for c in classes if c in ("dark", "light")]


def _sheet(page):
    return page.app.js("return document.getElementById('theme-link')?.getAttribute('href') ?? null")


def _shown(page):
    """Mode and theme sheet as the page has them now."""
    return _mode(page.root_classes()), _sheet(page)


def _menu(page):
    """The settings menu as the user sees it: switch states, chosen theme, the
    other entries of the theme list."""
    s = page.settings
    return {n: s.is_on(n) for n in SWITCHES}, s.theme(), s.theme_options()


def _started(app):
    """Waits until start-up has read the stored settings, every call the page
    made has been answered, and the page has painted what the answers changed."""
    wait_for(lambda: app.count("[trace] answer plugin:store|get") >= START_READS, 15,
             "start-up to read the stored settings")
    wait_for(app.calls_answered, 15, "start-up's calls to be answered")
    app.painted()


# --- from the first moment ---------------------------------------------------------

# Run at the first moment the document answers: the mode classes, the theme link
# and how far the page is, and an observer that records every later change of the
# root's classes or of a theme link in the head.
WATCH = r"""
  const snap = () => [
    Array.from(document.documentElement.classList).filter((c) => c === 'dark' || c === 'light'),
    document.getElementById('theme-link')?.getAttribute('href') ?? null,
    document.readyState, !!document.querySelector('#root > *'), performance.now()];
  const seen = window.__themeWatch = [snap()];
  const mo = new MutationObserver(() => seen.push(snap()));
  mo.observe(document.documentElement, {attributes: true, attributeFilter: ['class']});
  mo.observe(document.head, {attributes: true, attributeFilter: ['href'], childList: true,
                             subtree: true});
  return seen[0];"""


def _launch_watched(case):
    """Starts the application and reads the page at the first moment it
    answers, then watches it until start-up has applied the stored settings.
    Answers the page and every state seen: (mode classes, theme sheet,
    readyState, whether the page's own code had drawn anything yet)."""
    check(case.app is None or not case.app.alive(), "the application is already running")
    case.app = Penmoor(case.tools, case.env)
    wait_for(lambda: case.app.js(WATCH), 30, "the document to answer", step=0.005)
    page = Page(case.app)
    page.wait_loaded()
    _started(case.app)
    seen = case.app.js("return window.__themeWatch")
    return page, [tuple(s[:4]) for s in seen]


def _check_from_first_moment(seen, mode, sheet, what):
    first = seen[0]
    check(first[0] == [mode] and first[1] == sheet,
          "%s: at the first moment (%s, page drawn: %s) the root had %r and the theme link %r,"
          " not [%r] and %r" % (what, first[2], first[3], first[0], first[1], mode, sheet))
    changed = [s for s in seen if (s[0], s[1]) != ([mode], sheet)]
    check(not changed, "%s: mode or theme changed after the first moment: %r" % (what, seen))


# --- cases ---------------------------------------------------------------------------

def _open_note(page, title, text):
    """Opens the note through the explorer; its text shows in the editor.
    Start-up reads the tree twice, so the row clicked may be replaced by the
    second read: then it is clicked again."""
    page.explorer.reveal()

    def opened():
        try:
            page.press_still(page.explorer.wait_note(title), "the note %r" % title)
            return wait_for(lambda: page.editor.text() == text, 3, "the editor to show %r" % text)
        except Fail:
            return False

    wait_for(opened, 15, "the note %r to open" % title)


def _in_effect(page):
    """What the two editing switches do where the user types: spell checking
    of the title field and the editor, the smooth caret drawn over the editor
    with the text caret made transparent."""
    return page.app.js("""
      const editor = document.querySelector('.note-editor');
      return {spell: [document.getElementById('title').spellcheck, editor.spellcheck],
              smooth: [!!document.querySelector('.smooth-caret-wrap .smooth-caret'),
                       getComputedStyle(editor).caretColor === 'rgba(0, 0, 0, 0)']};""")


@case
def restart_keeps_theme_and_mode(case):
    # First start, nothing stored: the system's mode and Default from the first moment.
    page, seen = _launch_watched(case)
    app = case.app
    system = "dark" if _system_dark(app) else "light"
    other = "light" if system == "dark" else "dark"
    _check_from_first_moment(seen, system, SHEETS["Default"], "first start")
    check(_mirrors(app) == [str(system == "dark").lower(), "Default"],
          "mirrors after the first start: %r" % _mirrors(app))
    stored = _stored(case)
    check("darkMode" not in stored and "theme" not in stored,
          "nothing chosen, yet settings.json holds %r" % stored)

    # The other mode and Eclipse, through the menu.
    page.settings.open()
    page.settings.toggle("Dark mode")
    wait_for(lambda: _mode(page.root_classes()) == [other], 5, "the %s mode" % other)
    page.settings.choose_theme("Eclipse")
    check(_sheet(page) == SHEETS["Eclipse"], "Eclipse's sheet at once: %r" % _sheet(page))
    _wait_stored(case, darkMode=(other == "dark"), theme="Eclipse")
    _quit_once_mirrored(case, [str(other == "dark").lower(), "Eclipse"])

    page, seen = _launch_watched(case)
    _check_from_first_moment(seen, other, SHEETS["Eclipse"], "restart after Eclipse, %s" % other)
    page.settings.open()
    switches, theme, options = _menu(page)
    check(switches["Dark mode"] == (other == "dark") and theme == "Eclipse"
          and options == ["Default", "Aurora", "Mountain"],
          "the menu after the restart: %r" % ((switches, theme, options),))


@case
def restart_keeps_switches(case):
    case.vault.note(None, "Draft", "<p>Some words</p>")
    page = case.launch()
    app = case.app
    _started(app)
    system = "dark" if _system_dark(app) else "light"
    _open_note(page, "Draft", "Some words")

    # Unset, both editing switches are on, and nothing is stored for them.
    page.settings.open()
    check(page.settings.names() == SWITCHES + ["Theme"], "menu rows %r" % page.settings.names())
    check(_menu(page)[0] == {"Spellcheck": True, "Dark mode": system == "dark", "Smooth caret": True},
          "the switches at first: %r" % (_menu(page)[0],))
    check(_in_effect(page) == {"spell": [True, True], "smooth": [True, True]},
          "the editing switches at first: %r" % _in_effect(page))
    check(not {"spellCheck", "smoothCaret", "darkMode"} & set(_stored(case)),
          "nothing flipped, yet settings.json holds %r" % _stored(case))

    # Each flip shows at once and reaches settings.json; dark mode twice, so the
    # store holds the system's own mode as a choice.
    page.settings.toggle("Spellcheck")
    check(not page.settings.is_on("Spellcheck"), "Spellcheck off at once")
    wait_for(lambda: _in_effect(page)["spell"] == [False, False], 5, "spell checking to stop")
    _wait_stored(case, spellCheck=False)
    page.settings.toggle("Smooth caret")
    check(not page.settings.is_on("Smooth caret"), "Smooth caret off at once")
    wait_for(lambda: _in_effect(page)["smooth"] == [False, False], 5, "the smooth caret to go")
    _wait_stored(case, smoothCaret=False)
    for dark in (system != "dark", system == "dark"):
        page.settings.toggle("Dark mode")
        mode = "dark" if dark else "light"
        check(page.settings.is_on("Dark mode") == dark and _mode(page.root_classes()) == [mode],
              "Dark mode flipped to %s: switch %r, root %r"
              % (mode, page.settings.is_on("Dark mode"), page.root_classes()))
        _wait_stored(case, darkMode=dark)
        wait_for(lambda: _mirrors(app)[0] == str(dark).lower(), 5, "the dark-mode mirror")
    page.settings.choose_theme("Mountain")
    _wait_stored(case, theme="Mountain", spellCheck=False, smoothCaret=False,
                 darkMode=(system == "dark"))
    _quit_once_mirrored(case, [str(system == "dark").lower(), "Mountain"])

    # After the restart the menu and the editor show what was stored, from the
    # first moment for mode and theme.
    page, seen = _launch_watched(case)
    _check_from_first_moment(seen, system, SHEETS["Mountain"], "restart after Mountain, %s" % system)
    check(page.find(".bg-fixed") is not None, "Mountain's photo layer after the restart")
    _open_note(page, "Draft", "Some words")
    page.settings.open()
    check(_menu(page) == ({"Spellcheck": False, "Dark mode": system == "dark", "Smooth caret": False},
                         "Mountain", ["Default", "Aurora", "Eclipse"]),
          "the menu after the restart: %r" % (_menu(page),))
    check(_in_effect(page) == {"spell": [False, False], "smooth": [False, False]},
          "the editing switches after the restart: %r" % _in_effect(page))

    # And back on.
    page.settings.toggle("Spellcheck")
    page.settings.toggle("Smooth caret")
    wait_for(lambda: _in_effect(page) == {"spell": [True, True], "smooth": [True, True]}, 5,
             "both editing switches on again (now %r)" % _in_effect(page))
    _wait_stored(case, spellCheck=True, smoothCaret=True)


@case
def theme_list(case):
    page = case.launch()
    app = case.app
    _started(app)
    page.settings.open()
    check(page.settings.theme() == "Default" and not page.settings.theme_list_open(),
          "the list at first: %r" % (_menu(page)[1:],))
    # Every pick: applied in the same click, the list closed again, never listing
    # the active theme, the other three in the registry's order; stored.
    for key in ["Aurora", "Mountain", "Eclipse", "Default"]:
        page.settings.choose_theme(key)
        check(_sheet(page) == SHEETS[key], "%s: theme link %r right after the click" % (key, _sheet(page)))
        check(page.settings.theme() == key and not page.settings.theme_list_open(),
              "%s: the list shows %r, open: %s" % (key, page.settings.theme(),
                                                 page.settings.theme_list_open()))
        check(page.settings.theme_options() == [k for k in THEMES if k != key],
              "%s: the list offers %r" % (key, page.settings.theme_options()))
        check((page.find(".bg-fixed") is not None) == (key == "Mountain"),
              "%s: the photo layer only with Mountain" % key)
        _wait_stored(case, theme=key)
        wait_for(lambda: _mirrors(app)[1] == key, 5, "%s: the theme mirror to follow" % key)


@case
def stored_cherry(case):
    # An older store chose "Cherry", which only the pre-paint script knows: the
    # page falls back to Default and leaves the stored choice alone until the
    # user picks a theme.
    _seed_settings(case, {"theme": "Cherry", "darkMode": True})
    page = case.launch()
    app = case.app
    _started(app)
    check(_shown(page) == (["dark"], SHEETS["Default"]), "first start: %r" % (_shown(page),))
    check(_mirrors(app) == ["true", "Cherry"], "the mirrors follow the store: %r" % _mirrors(app))
    check(_stored(case)["theme"] == "Cherry", "settings.json keeps %r" % _stored(case))
    _quit_once_mirrored(case, ["true", "Cherry"])

    # Now the first frame has CherryBlossom's sheet; once the stored theme has
    # been read the page shows Default, once and for good.
    page, seen = _launch_watched(case)
    check(all(s[0] == ["dark"] for s in seen), "dark throughout: %r" % seen)
    sheets = [s[1] for s in seen]
    cherry = sheets.count(SHEETS["Cherry"])
    check(sheets == [SHEETS["Cherry"]] * cherry + [SHEETS["Default"]] * (len(sheets) - cherry)
          and sheets[-1] == SHEETS["Default"], "Cherry, then Default: %r" % seen)
    # Before the page's code has drawn, none of its effects can have run.
    check(seen[0][3] or seen[0][1] == SHEETS["Cherry"], "the first moment: %r" % (seen[0],))
    page.settings.open()
    check(_menu(page)[1:] == ("Default", ["Aurora", "Eclipse", "Mountain"]),
          "the list after the fallback: %r" % (_menu(page)[1:],))
    check(_stored(case)["theme"] == "Cherry", "settings.json keeps %r" % _stored(case))

    page.settings.choose_theme("Aurora")
    _wait_stored(case, theme="Aurora", darkMode=True)
    wait_for(lambda: _mirrors(case.app)[1] == "Aurora", 5, "the theme mirror to follow")


# The pre-paint script alone: the page as served, without its module scripts,
# written into a frame of the same origin (so with the same web storage), for
# each pair of stored items. Answers the frame's mode classes and theme link.
PRE_PAINT = r"""
  const done = arguments[arguments.length - 1];
  const [dark, theme] = arguments;
  fetch('/index.html').then((r) => r.text()).then((html) => {
    const set = (k, v) => v === null ? localStorage.removeItem(k) : localStorage.setItem(k, v);
    set('penmoor.darkMode', dark);
    set('penmoor.theme', theme);
    const page = html.replace(/<script type="module"[^>]*><\/script>/g, '')
      .replace(/<link rel="modulepreload"[^>]*>/g, '');
    const frame = document.createElement('iframe');
    frame.style.display = 'none';
    document.body.appendChild(frame);
    const d = frame.contentDocument;
    d.open();
    d.write(page);
    d.close();
    const got = [Array.from(d.documentElement.classList),
                 d.getElementById('theme-link').getAttribute('href'), d.scripts.length];
    frame.remove();
    done(got);
  }, (e) => done(String(e)));"""

# The served page's head in document order.
HEAD_ORDER = r"""
  const done = arguments[arguments.length - 1];
  fetch('/index.html').then((r) => r.text()).then((html) => {
    const head = new DOMParser().parseFromString(html, 'text/html').head;
    done(Array.from(head.children).map((e) =>
      e.id || (e.type === 'module' ? 'module' : e.rel === 'stylesheet' ? 'stylesheet' : null))
      .filter((x) => x));
  }, (e) => done(String(e)));"""


@case
def pre_paint(case):
    page = case.launch()
    app = case.app
    _started(app)  # start-up writes the mirrors itself; it has done so now
    system = "dark" if _system_dark(app) else "light"

    # The theme link, then the pre-paint script, then the page's module, then the
    # base sheet (which wins over a theme rule of equal weight).
    order = app.driver.execute_async_script(HEAD_ORDER)
    check(order == ["theme-link", "pre-paint-boot", "module", "stylesheet"], "the head: %r" % order)

    table = [
        # (penmoor.darkMode, penmoor.theme) -> (mode, theme sheet)
        ((None, None), (system, "Default")),
        (("true", "Eclipse"), ("dark", "Eclipse")),
        (("false", "Mountain"), ("light", "Mountain")),
        (("true", "Aurora"), ("dark", "Aurora")),
        (("false", "Default"), ("light", "Default")),
        (("yes", "Cherry"), ("light", "Cherry")),
        ((None, "Unknown"), (system, "Default")),
        (("true", "constructor"), ("dark", "Default")),
        (("false", "__proto__"), ("light", "Default")),
        (("true", "eclipse"), ("dark", "Default")),
    ]
    for (dark, theme), (mode, sheet) in table:
        got = app.driver.execute_async_script(PRE_PAINT, dark, theme)
        check(got == [[mode], SHEETS[sheet], 1],
              "stored %r, %r: the pre-paint script gave %r, not [%r] and %s's sheet"
              % (dark, theme, got, mode, sheet))


NOTE_BODY = ("<h1>Field notes</h1>"
             "<p>Plain text with <strong>bold</strong>, <em>italic</em> and a"
             " <a href=\"https://example.com\">link</a>.</p>"
             "<h2>Next steps</h2>"
             "<ul><li><p>First point</p></li><li><p>Second point</p></li></ul>"
             "<p>The last line of the note.</p>")
NOTE_TEXT = ("Field notesPlain text with bold, italic and a link.Next steps"
             "First pointSecond pointThe last line of the note.")

# Waits until the linked theme sheet and the sheets it imports have loaded,
# Mountain's photo is decoded, and nothing on the page moves; answers where
# it got stuck, or null.
SETTLED = r"""
  const done = arguments[arguments.length - 1];
  const want = arguments[0];
  const link = document.getElementById('theme-link');
  if (link.getAttribute('href') !== want || !link.sheet) return done('the theme sheet');
  try {
    for (const rule of link.sheet.cssRules) {
      if (rule instanceof CSSImportRule && !(rule.styleSheet && rule.styleSheet.cssRules.length))
        return done('the colour sheet');
    }
  } catch (e) {
    return done('the theme sheet rules');
  }
  const moving = document.getAnimations().some((a) => a.playState === 'running'
    && a.effect && a.effect.getComputedTiming().endTime !== Infinity);
  if (moving) return done('an animation');
  const photo = document.querySelector('.bg-fixed');
  const url = photo && /url\("?([^")]+)"?\)/.exec(getComputedStyle(photo).backgroundImage);
  if (photo && !url) return done('the photo');
  const img = new Image();
  if (url) img.src = url[1];
  (url ? img.decode() : Promise.resolve()).then(
    () => requestAnimationFrame(() => requestAnimationFrame(() => done(null))),
    () => done('decoding the photo'));"""

# Colours as the user sees them: the text of each accent row (note rows carry the
# class, folder rows on their title row) and of the note's first heading, and the
# text colour of the page.
COLOURS = r"""
  const color = (el) => el ? getComputedStyle(el).color : null;
  const rows = {};
  for (const a of ['coral', 'amber', 'emerald', 'cerulean']) {
    rows[a] = Array.from(document.querySelectorAll('.fileexplorer .' + a + ' .file-title, '
      + '.fileexplorer .' + a + ' .folder-title')).map(color);
  }
  const probe = document.createElement('span');
  probe.style.color = 'var(--text)';
  document.body.appendChild(probe);
  const text = color(probe);
  probe.remove();
  return {rows, heading: color(document.querySelector('.note-editor h1')), text};"""


def _accent_rows(case):
    """One row of each accent colour, as the context menu sets them: two notes,
    a folder, and a note inside it; and an uncoloured note."""
    v = case.vault
    folder = v.folder("Emerald folder")
    coloured = {
        v.note(None, "Coral note"): "coral",
        v.note(None, "Amber note"): "amber",
        folder: "emerald",
        v.note(folder, "Cerulean note"): "cerulean",
    }
    for path, accent in coloured.items():
        v.run("set_accent", {"path": path, "accentColor": accent})
    v.note(None, "Plain note")
    v.note(None, "Field notes", NOTE_BODY)
    check(sorted(n["accent_color"] or "" for n in v.tree()) == sorted(
        ["", "", "amber", "cerulean", "coral", "emerald"]), "seeded accents: %r" % v.tree())


def _switch_in_menu(page, now, want):
    """Opens the settings menu and goes from the (theme, mode) `now` to `want`
    through it, as a user would; the menu stays open. Answers `want`."""
    page.settings.open()
    if now[0] != want[0]:
        page.settings.choose_theme(want[0])
    if now[1] != want[1]:
        page.settings.toggle("Dark mode")
    return want


@case
def screenshots(case):
    _accent_rows(case)
    page = case.launch()
    app = case.app
    _started(app)
    system = "dark" if _system_dark(app) else "light"
    page.explorer.reveal()
    page.press_still(page.explorer.wait_folder("Emerald folder"), "the folder")
    page.explorer.wait_note("Cerulean note")
    _open_note(page, "Field notes", NOTE_TEXT)
    folder = os.path.join(case.tools.artifacts, case.name)

    # Every theme in both modes, switched through the menu as a user would, in an
    # order that changes one thing at a time.
    mode, theme_now = system, "Default"
    for theme in THEMES:
        for want in (mode, "light" if mode == "dark" else "dark"):
            if (theme_now, mode) != (theme, want):
                theme_now, mode = _switch_in_menu(page, (theme_now, mode), (theme, want))
                page.settings.close()
            check(_shown(page) == ([mode], SHEETS[theme]), "%s, %s: %r" % (theme, mode, _shown(page)))
            stuck = [None]

            def settled():
                stuck[0] = app.driver.execute_async_script(SETTLED, SHEETS[theme])
                return stuck[0] is None

            # Then the pointer rests low in the explorer, under the rows: the explorer
            # stays, and no row is hovered.
            for rest in (True, False):
                wait_for(settled, 15, "%s, %s to settle (waiting on %s)" % (theme, mode, stuck[0]))
                if rest:
                    page.pointer_to(*app.js("""
                      const r = document.querySelector('.middleNav').getBoundingClientRect();
                      return [r.left + r.width / 2, r.bottom - 24];"""))
            seen = app.js(COLOURS)
            # Mountain's light set keeps the dark surfaces, and its rows the dark shades.
            shades = ACCENTS["dark" if theme == "Mountain" else mode]
            check(seen["rows"] == {a: [c] for a, c in shades.items()},
                  "%s, %s: accent rows %r, not %r" % (theme, mode, seen["rows"], shades))
            # Default's dark set has no muted colour: headings take the text colour.
            if (theme, mode) == ("Default", "dark"):
                check(seen["heading"] == seen["text"], "Default, dark: heading %r, text %r"
                      % (seen["heading"], seen["text"]))
            check(app.screenshot(os.path.join(folder, "%s-%s.png" % (theme, mode))),
                  "%s, %s: no screenshot" % (theme, mode))
    print("screenshots in %s" % folder)


# --- a store file that cannot be read ---------------------------------------------------

def _make_unreadable(path, kind):
    if kind == "a folder":
        os.makedirs(os.path.join(path, "inside"))
        return
    with open(path, "w", encoding="utf-8") as f:
        f.write({"not JSON": "{not json", "an empty file": ""}[kind])


def _kept_as_before(kept, kind):
    if kind == "a folder":
        return os.path.isdir(os.path.join(kept, "inside"))
    with open(kept, encoding="utf-8") as f:
        return f.read() == {"not JSON": "{not json", "an empty file": ""}[kind]


@case
def unreadable_store(case):
    """A settings.json that is not JSON, empty or a folder: the page starts with
    the default settings, the file is kept beside under a name of its own, and
    the next change is stored and still there after a restart."""
    case.vault.note(None, "Draft", "<p>Some words</p>")
    path = _settings_path(case)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    for kind, suffix in (("not JSON", ".unreadable"), ("an empty file", ".unreadable-2"),
                         ("a folder", ".unreadable-3")):
        _make_unreadable(path, kind)
        page = case.launch()
        _started(case.app)
        wait_for(lambda: page.explorer.sort_order() == "Alphabetical", 10,
                 "%s: the Sort row to show Alphabetical (it shows %r)"
                 % (kind, page.explorer.sort_order()))
        check(_kept_as_before(path + suffix, kind), "%s: not kept as %s" % (kind, path + suffix))
        page.explorer.reveal()
        options = page.explorer.sort_options()
        chosen = options[0].text
        page.explorer.sort(options[0])
        _wait_stored(case, Sort=chosen)
        page.settings.open()
        check(page.settings.is_on("Spellcheck"), "%s: spell check is off" % kind)
        case.app.quit()

        page = case.launch()
        _started(case.app)
        wait_for(lambda: page.explorer.sort_order() == chosen, 10,
                 "%s: the stored order %s after a restart (it shows %r)"
                 % (kind, chosen, page.explorer.sort_order()))
        case.app.quit()
        os.remove(path)


# --- contrast of the light sets ------------------------------------------------------

# What the eye has to tell apart, measured on the page: an active switch's knob
# against its filled pill (contrast ratio), a link in a note against the text
# around it (distance of the two colours), and the link editor's field edge
# against its own background (contrast ratio of the border drawn over it).
# Colours are resolved through a canvas, which knows every colour syntax.
CONTRAST = r"""
  const ctx = Object.assign(document.createElement('canvas'), {width: 1, height: 1})
    .getContext('2d', {willReadFrequently: true});
  const rgba = (c) => {
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = '#000';
    ctx.fillStyle = c;
    ctx.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top, under) => top.slice(0, 3).map((v, i) => v * top[3] + under[i] * (1 - top[3]));
  const lum = (c) => {
    const [r, g, b] = c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const out = {};
  const sw = document.querySelector('.settingsInteractionButton.on');
  if (sw) {
    const track = rgba(getComputedStyle(sw.querySelector('.toggle-track')).fill);
    const knob = rgba(getComputedStyle(sw.querySelector('.toggle-knob')).fill);
    out.knob = ratio(over(knob, track), track);
  }
  const link = document.querySelector('.note-editor a');
  if (link) {
    const a = rgba(getComputedStyle(link).color), t = rgba(getComputedStyle(link.parentElement).color);
    out.link = Math.hypot(...a.slice(0, 3).map((v, i) => v - t[i]));
  }
  const field = document.querySelector('.link-input');
  if (field) {
    const st = getComputedStyle(field), bg = over(rgba(st.backgroundColor), [255, 255, 255, 1]);
    out.field = ratio(over(rgba(st.borderTopColor), bg), bg);
  }
  return out;"""
# The least the light sets must show, which their dark counterparts have.
LEAST = {"knob": 2.0, "link": 60, "field": 1.3}
LINK_NOTE = '<p>see <a href="https://example.com/x">example</a> and here</p>'


def _measure(page, what):
    seen = page.app.js(CONTRAST)
    for key in LEAST:
        if key in seen:
            what[key] = round(seen[key], 2)
    return seen


@case
def light_contrast(case):
    from .editor import _open_note as open_in_editor, _press
    from selenium.webdriver.common.keys import Keys

    case.vault.note(None, "Links", LINK_NOTE)
    page = case.launch()
    app = case.app
    _started(app)
    open_in_editor(page, "Links", "see example and here")
    folder = os.path.join(case.tools.artifacts, case.name)
    mode = "dark" if _system_dark(app) else "light"
    theme_now = "Default"
    found = {}
    for theme, want in (("Default", "light"), ("Default", "dark"), ("Eclipse", "dark"),
                        ("Eclipse", "light")):
        theme_now, mode = _switch_in_menu(page, (theme_now, mode), (theme, want))
        check(page.settings.is_on("Spellcheck"), "%s, %s: spell check is off" % (theme, mode))
        check(_shown(page) == ([mode], SHEETS[theme]), "%s, %s: %r" % (theme, mode, _shown(page)))
        what = found.setdefault("%s %s" % (theme, mode), {})
        # Colours change over the switches' transitions: measured once they rest.
        wait_for(lambda: _measure(page, what) and _measure(page, what) == _measure(page, what),
                 5, "%s, %s: the colours to settle" % (theme, mode), step=0.3)
        app.screenshot(os.path.join(folder, "%s-%s-switches.png" % (theme, mode)))
        page.settings.close()
        page.explorer.hide()

        # The link editor over the last word.
        page.editor.focus_end()
        page.actions().key_down(Keys.CONTROL).key_down(Keys.SHIFT).send_keys(Keys.LEFT) \
            .key_up(Keys.SHIFT).key_up(Keys.CONTROL).perform()
        _press(page, "hyperlink-button")
        page.link.wait_open()
        wait_for(lambda: _measure(page, what) == _measure(page, what), 5,
                 "%s, %s: the field's colours to settle" % (theme, mode), step=0.3)
        app.screenshot(os.path.join(folder, "%s-%s-link.png" % (theme, mode)))
        page.keys(Keys.ESCAPE)
        page.link.wait_closed()
    print("screenshots in %s; measured %r" % (folder, found))
    low = {k: {m: v for m, v in vals.items() if v < LEAST[m]} for k, vals in found.items()}
    low = {k: v for k, v in low.items() if v}
    check(all(set(v) == set(LEAST) for v in found.values()), "not all measured: %r" % found)
    check(not low, "too little contrast: %r (at least %r)" % (low, LEAST))


# --- the start's frames ---------------------------------------------------------------

PAINT_PROBE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "bench", "page", "paint_probe.c")


def _paint_probe(case):
    """The page benchmarks' screen probe, compiled into the case's folder."""
    exe = os.path.join(case.env.root, "paint_probe")
    if not os.path.exists(exe):
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "x11", "xtst"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["cc", "-O2", "-o", exe, PAINT_PROBE, *flags], check=True)
    return exe


def _frames(case, what):
    """Launches the application under the screen probe (on the case's own
    display, no window manager: the window at the top-left corner) until its
    picture settles, and answers every distinct frame it showed as
    (time in ms, grey cells)."""
    out = os.path.join(case.env.root, "frames-%s" % what)
    os.makedirs(out, exist_ok=True)
    r = subprocess.run([_paint_probe(case), "-t", "60000", "-s", "1500", "-v",
                        "-o", os.path.join(out, "f.pgm"), case.tools.app],
                       env=case.env.env, capture_output=True, text=True, timeout=90)
    check(r.returncode == 0, "%s: the screen probe failed: %s" % (what, r.stderr.strip()[-400:]))
    times = {}
    for line in r.stderr.splitlines():
        if line.startswith("frame "):
            number, at = line.split()[1], line.split()[3]
            times[int(number)] = float(at)
    frames = []
    for path in sorted(glob.glob(os.path.join(out, "f.pgm.*.pgm"))):
        with open(path, "rb") as f:
            cells = f.read().split(b"\n", 3)[3]
        frames.append((times.get(int(path.rsplit(".", 2)[-2]), -1.0), cells, path))
    check(len(frames) >= 2, "%s: the probe kept %d frames" % (what, len(frames)))
    return frames


def _light_share(cells):
    """The share of the frame's cells that are light (above grey 180)."""
    return sum(1 for c in cells if c > 180) / len(cells)


@case
def dark_start(case):
    # A start in a dark mode never shows a white or light frame: the window
    # and the web view have the mode's background before the page paints.
    # The mode is the one the page mirrored on its last run; a light start
    # stays light.
    folder = os.path.join(case.tools.artifacts, case.name)
    for theme, dark in (("Default", True), ("Mountain", True), ("Default", False)):
        what = "%s %s" % (theme, "dark" if dark else "light")
        _seed_settings(case, {"darkMode": dark, "theme": theme})
        case.launch()
        _started(case.app)
        _quit_once_mirrored(case, [str(dark).lower(), theme])
        case.app = None
        frames = _frames(case, what.replace(" ", "-"))
        seen = []
        for at, cells, path in frames:
            if max(cells) <= 8:
                continue  # the screen before the window
            share = _light_share(cells)
            seen.append("%.0f ms: %.3f light" % (at, share))
            wrong = share > 0.05 if dark else share < 0.5
            if wrong:
                os.makedirs(folder, exist_ok=True)
                shutil.copy(path, os.path.join(folder, "%s-%.0fms.pgm" % (what, at)))
            check(not wrong, "%s: the frame at %.0f ms is %s (%.0f%% of it light); frames: %s"
                  % (what, at, "light" if dark else "dark", share * 100, ", ".join(seen)))
        check(seen, "%s: no frame showed the window" % what)
