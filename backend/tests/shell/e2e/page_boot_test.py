"""The page's boot in the real web view: the stored dark mode and theme (web
storage) are applied by the inline script in the head, and the theme style
sheets with their colour sheets are served from the embedded assets."""

import os
import re

from shell_harness import Fail, WebDriver, check, main, wait_for

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))

THEME_SHEETS = {
    "Default": "/themes/DefaultTheme/styling/stylesheet.css",
    "Aurora": "/themes/AuroraTheme/styling/stylesheet.css",
    "Eclipse": "/themes/EclipseTheme/styling/stylesheet.css",
    "Cherry": "/themes/CherryBlossomTheme/styling/stylesheet.css",
    "Mountain": "/themes/MountainTheme/styling/stylesheet.css",
}

STATE = """
const root = document.documentElement;
return {
  classes: Array.from(root.classList),
  sheet: document.getElementById('theme-link')?.getAttribute('href'),
  bg: getComputedStyle(root).getPropertyValue('--bg').trim(),
  booted: window.__booted === undefined,
};"""


def reload_with(wd, storage, stored=None):
    """Sets web storage as given (None removes an item) and the settings store file to
    `stored` (the page keeps the two in step: the mirrors are what it read from the file
    last), and loads the page again."""
    wd.run_async("""
      const [items, stored] = arguments;
      for (const [k, v] of Object.entries(items)) {
        if (v === null) localStorage.removeItem(k); else localStorage.setItem(k, v);
      }
      const api = window.__PENMOOR__;
      api.invoke('plugin:store|load', {path: 'settings.json', autoSave: true})
        .then((rid) => api.invoke('plugin:store|clear', {rid})
          .then(() => Promise.all(Object.entries(stored).map(([key, value]) =>
            api.invoke('plugin:store|set', {rid, key, value}))))
          .then(() => api.invoke('plugin:store|save', {rid})))
        .then(() => {
          window.__booted = false;
          setTimeout(() => location.reload(), 0);
          done(0);
        });""", storage, stored or {})

    def loaded():
        try:
            s = wd.run(STATE)
        except Fail:  # the page is between documents
            return None
        return s if s["booted"] and s["bg"] else None

    return wait_for(loaded, 20, "the page to load again with its theme sheet")


def sheet_bg(theme, mode):
    """What the theme's colour sheet gives --bg in that mode, as written there: the last
    declaration in a rule whose selector list names the mode's class."""
    folder = THEME_SHEETS[theme].split("/")[2]
    with open(os.path.join(REPO, "frontend", "themes", folder, "styling", "colors.css")) as f:
        text = re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S)
    value = None
    for selectors, body in re.findall(r"([^{}]+)\{([^{}]*)\}", text):
        if "." + mode in [sel.strip() for sel in selectors.split(",")]:
            for found in re.findall(r"--bg\s*:\s*([^;]+);", body):
                value = found.strip()
    check(value is not None, "no --bg for %s in %s" % (mode, theme))
    return value


def first_state(wd):
    return wait_for(lambda: (lambda s: s if s["bg"] else None)(wd.run(STATE)), 20,
                    "the first page load with its theme sheet")


def stored_settings(binary, env, tools):
    with WebDriver(binary, env) as wd:
        # Nothing stored: the system's preference, light under a bare X server.
        s = first_state(wd)
        check(s["classes"] == ["light"], "no stored mode: %r" % s)
        check(s["sheet"] == THEME_SHEETS["Default"] and s["bg"] == sheet_bg("Default", "light"),
              "default: %r" % s)

        def mirrors(dark, theme):
            return {"penmoor.darkMode": dark, "penmoor.theme": theme}

        # (web-storage mirrors, settings file, mode and theme the page ends up in). The
        # first frame takes the mirrors; the page then applies what the file holds, and a
        # theme it does not offer ("Cherry", an unknown key) gives way to Default.
        cases = [
            (mirrors("true", "Eclipse"), {"darkMode": True, "theme": "Eclipse"}, "dark", "Eclipse"),
            (mirrors("false", "Cherry"), {"darkMode": False, "theme": "Cherry"}, "light", "Default"),
            (mirrors("true", "Unknown"), {"darkMode": True, "theme": "Unknown"}, "dark", "Default"),
            (mirrors(None, "Mountain"), {"theme": "Mountain"}, "light", "Mountain"),
        ]
        for storage, stored, mode, theme in cases:
            s = reload_with(wd, storage, stored)
            want = {"classes": [mode], "sheet": THEME_SHEETS[theme], "bg": sheet_bg(theme, mode),
                    "booted": True}
            s = wait_for(lambda: (lambda got: got if got == want else None)(wd.run(STATE)), 10,
                         "%r / %r to settle on %r" % (storage, stored, want)) or s
            check(s == want, "%r: got %r, want %r" % (storage, s, want))

        # Every sheet the page can name is served as CSS.
        served = wd.run_async("""
          const probe = (p) => fetch(p).then((r) => [p, r.status, r.headers.get('content-type')]);
          const colors = (s) => s.replace('stylesheet.css', 'colors.css');
          const sheets = arguments[0].flatMap((s) => [s, colors(s)]);
          Promise.all(sheets.map(probe)).then(done);""", list(THEME_SHEETS.values()))
        bad = [r for r in served if r[1] != 200 or r[2] != "text/css"]
        check(not bad, "theme sheets not served as CSS: %r" % bad)


def system_dark(binary, env, tools):
    # With the system in dark mode and nothing stored, the page starts dark.
    env.env["GTK_THEME"] = "Adwaita:dark"
    with WebDriver(binary, env) as wd:
        s = first_state(wd)
        check(s["classes"] == ["dark"], "no stored mode, dark system: %r" % s)
        check(s["bg"] == sheet_bg("Default", "dark"), "dark colours: %r" % s)


if __name__ == "__main__":
    main({"stored_settings": stored_settings, "system_dark": system_dark})
