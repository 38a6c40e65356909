"""The page's boot in the real web view: the stored dark mode and theme (web
storage) are applied by the inline script in the head, and the theme style
sheets with their colour sheets are served from the embedded assets."""

from harness import Fail, WebDriver, check, main, wait_for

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


def reload_with(wd, storage):
    """Sets web storage as given (None removes an item) and loads the page again."""
    wd.run("""
      for (const [k, v] of Object.entries(arguments[0])) {
        if (v === null) localStorage.removeItem(k); else localStorage.setItem(k, v);
      }
      window.__booted = false;
      setTimeout(() => location.reload(), 0);
      return 0;""", storage)

    def loaded():
        try:
            s = wd.run(STATE)
        except Fail:  # the page is between documents
            return None
        return s if s["booted"] and s["bg"] else None

    return wait_for(loaded, 20, "the page to load again with its theme sheet")


def first_state(wd):
    return wait_for(lambda: (lambda s: s if s["bg"] else None)(wd.run(STATE)), 20,
                    "the first page load with its theme sheet")


def stored_settings(binary, env, tools):
    with WebDriver(binary, env) as wd:
        # Nothing stored: the system's preference, light under a bare X server.
        s = first_state(wd)
        check(s["classes"] == ["light"], "no stored mode: %r" % s)
        check(s["sheet"] == THEME_SHEETS["Default"] and s["bg"] == "#fafafa", "default: %r" % s)

        def stored(dark, theme):
            return {"penmoor.darkMode": dark, "penmoor.theme": theme}

        cases = [
            (stored("true", "Eclipse"), "dark", "Eclipse", "#0b0b10"),
            (stored("false", "Cherry"), "light", "Cherry", "#fff5f7"),
            (stored("true", "Unknown"), "dark", "Default", "#1c1c1e"),
            (stored(None, "Mountain"), "light", "Mountain", "#f4f6f7"),
        ]
        # bg: what the theme's colour sheet gives --bg in that mode.
        for storage, mode, theme, bg in cases:
            s = reload_with(wd, storage)
            want = {"classes": [mode], "sheet": THEME_SHEETS[theme], "bg": bg, "booted": True}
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
        check(s["bg"] == "#1c1c1e", "dark colours: %r" % s)


if __name__ == "__main__":
    main({"stored_settings": stored_settings, "system_dark": system_dark})
