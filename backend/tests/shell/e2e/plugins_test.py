"""The shell's plugins as the page calls them, in the real window driven
through WebKitWebDriver: the grant check on every plugin call, the GUI
plugins (events, window, dialogs, clipboard, process restart, deep link, web
view), the store's file and web storage across runs."""

import json
import os
import signal
import subprocess
import time

from shell_harness import (AppProcess, Fail, WebDriver, check, close_window, find_window,
                           main, pid_alive, wait_for)

OUTCOMES = r"""
const api = window.__PENMOOR__;
const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e instanceof Error ? e.message : String(e) }));
const calls = arguments[0];
Promise.all(calls.map(([cmd, args]) => outcome(api.invoke(cmd, args)))).then(done);
"""


def run_calls(wd, calls, timeout=30):
    return wd.run_async(OUTCOMES, [[c, a] for c, a in calls], timeout=timeout)


def expect(results, calls, wants):
    for (cmd, _), got, want in zip(calls, results, wants):
        if isinstance(want, str) and want.startswith("ERR "):
            check("err" in got, "%s should be rejected, got %r" % (cmd, got))
            check(want[4:] in got["err"], "%s: %r lacks %r" % (cmd, got["err"], want[4:]))
        else:
            check(got == {"ok": want}, "%s: %r, expected %r" % (cmd, got, want))


def grants(binary, env, tools):
    with WebDriver(binary, env, ["penmoor://first?y=2"]) as wd:
        calls = [
            ("plugin:window|destroy", {}),
            ("plugin:process|exit", {"code": 0}),
            ("plugin:clipboard-manager|read_text", {}),
            ("plugin:window|set_title", {"title": "x"}),
            ("plugin:fs|read_file", {"path": "/etc/passwd"}),
            ("plugin:tray|new", {}),
            ("plugin:nosuch|thing", {}),
            ("plugin:app|version", {}),
            ("plugin:app|name", {}),
            ("plugin:app|identifier", {}),
            ("plugin:deep-link|get_current", {}),
            ("plugin:window|title", {}),
            ("plugin:window|get_all_windows", {}),
            ("plugin:window|inner_size", {}),
            ("plugin:window|is_closable", {}),
            ("plugin:window|is_fullscreen", {"label": "main"}),
            ("plugin:window|title", {"label": "other"}),
            ("plugin:opener|open_url", {"url": "file:///etc/passwd"}),
            ("plugin:opener|open_url", {"url": "javascript:alert(1)"}),
            ("plugin:event|listen", {"event": "bad name!"}),
            ("plugin:dialog|ask", {"message": "m", "kind": "loud"}),
            ("plugin:window|monitor_from_point", {"x": 1}),
            ("plugin:window|monitor_from_point", {"x": "1", "y": 2}),
            ("plugin:event|emit_to", {"target": 7, "event": "e2e:ping"}),
            ("plugin:updater|download_and_install", {}),
            ("get_base_dir_path", {}),
        ]
        wants = [
            "ERR plugin:window|destroy not allowed",
            "ERR plugin:process|exit not allowed",
            "ERR plugin:clipboard-manager|read_text not allowed",
            "ERR plugin:window|set_title not allowed",
            "ERR plugin fs not found",
            "ERR plugin tray not found",
            "ERR plugin:nosuch|thing not allowed",
            "2.0.0", "penmoor", "com.penmoornotes.app",
            ["penmoor://first?y=2"],
            "Penmoor", ["main"], {"width": 1000, "height": 700}, True, False,
            "ERR window not found",
            "ERR Not allowed to open url file:///etc/passwd",
            "ERR Not allowed to open url javascript:alert(1)",
            "ERR invalid event name",
            "ERR invalid args `kind`",
            "ERR invalid args `y` for command `plugin:window|monitor_from_point`: missing required key",
            "ERR invalid args `x` for command `plugin:window|monitor_from_point`: expected a number",
            "ERR invalid args `target` for command `plugin:event|emit_to`: expected a window label",
            "ERR no update is on offer; check for one first",
            env.data_dir(),
        ]
        expect(run_calls(wd, calls), calls, wants)

        # Events through the event plugin reach the page's listeners; an
        # unlistened id stops native delivery of window events.
        got = wd.run_async("""
          const api = window.__PENMOOR__;
          const got = [];
          api.listen('e2e:ping', (p) => got.push(p));
          api.invoke('plugin:event|listen', {event: 'e2e:ping'})
            .then((id) => api.invoke('plugin:event|emit', {event: 'e2e:ping', payload: {n: 1}})
              .then(() => api.invoke('plugin:event|emit_to', {target: 'main', event: 'e2e:ping', payload: 2}))
              .then(() => api.invoke('plugin:event|emit_to', {target: {label: 'other'}, event: 'e2e:ping', payload: 3}))
              .then(() => api.invoke('plugin:event|unlisten', {event: 'e2e:ping', eventId: id})))
            .then(() => setTimeout(() => done({got}), 300), (e) => done({err: e.message}));""")
        check(got == {"got": [{"n": 1}, 2]}, "events: %r" % got)

        # The store keeps its file under the application's data folder.
        got = wd.run_async("""
          const api = window.__PENMOOR__;
          api.invoke('plugin:store|load', {path: 'settings.json', autoSave: true})
            .then((rid) => api.invoke('plugin:store|set', {rid, key: 'darkMode', value: true})
              .then(() => api.invoke('plugin:store|save', {rid}))
              .then(() => api.invoke('plugin:store|get', {rid, key: 'darkMode'})))
            .then((v) => done({ok: v}), (e) => done({err: e.message}));""")
        check(got == {"ok": True}, "store: %r" % got)
        store = os.path.join(env.env["XDG_DATA_HOME"], "com.penmoornotes.app", "settings.json")
        with open(store) as f:
            # The page keeps its own settings in the same file; darkMode is the one set here.
            check(json.load(f).get("darkMode") is True, "settings.json")

        # Clicking an outside link with Ctrl goes to the opener (and is not
        # followed in the page); the scope refuses what is not web, mail or tel.
        got = wd.run_async("""
          const a = document.createElement('a');
          a.href = 'file:///etc/hosts';
          a.target = '_blank';
          a.textContent = 'x';
          document.body.appendChild(a);
          const ev = new MouseEvent('click', {bubbles: true, cancelable: true, button: 0});
          a.dispatchEvent(ev);
          const inner = document.createElement('a');
          inner.href = '/index.html#same-origin';
          inner.target = '_blank';
          document.body.appendChild(inner);
          const ev2 = new MouseEvent('click', {bubbles: true, cancelable: true, button: 0});
          inner.dispatchEvent(ev2);
          const mail = document.createElement('a');
          mail.href = 'mailto:someone@example.com';
          document.body.appendChild(mail);
          const ev3 = new MouseEvent('click', {bubbles: true, cancelable: true, button: 0, ctrlKey: true, altKey: true});
          mail.dispatchEvent(ev3);
          done([ev.defaultPrevented, ev2.defaultPrevented, ev3.defaultPrevented]);""")
        # file: is not among the opener's schemes; same origin stays in the
        # page's hands; Alt leaves the click alone.
        check(got == [False, False, False], "link clicks: %r" % got)
        got = wd.run_async("""
          const a = document.createElement('a');
          a.href = 'https://example.invalid/x';
          document.body.appendChild(a);
          const ev = new MouseEvent('click', {bubbles: true, cancelable: true, button: 0, shiftKey: true});
          a.dispatchEvent(ev);
          done(ev.defaultPrevented);""")
        check(got is True, "an outside https link with Shift was not taken by the opener")
        wait_for(lambda: wd.out.has("[trace] invoke plugin:opener|open_url"), 10,
                 "the link to reach the opener")


def devtools(binary, env, tools):
    # The developer tools open in this build, docked in the window (the page
    # gets less height), and close again.
    with WebDriver(binary, env) as wd:
        height = lambda: wd.run("return window.innerHeight")
        check(height() == 700, "page height %r" % height())
        toggle = [("plugin:webview|internal_toggle_devtools", {})]
        expect(run_calls(wd, toggle), toggle, [None])
        wait_for(lambda: height() < 700, 15, "the inspector to open", step=0.2)
        expect(run_calls(wd, toggle), toggle, [None])
        wait_for(lambda: height() == 700, 15, "the inspector to close", step=0.2)


def clipboard(binary, env, tools):
    def xclip(*target):
        r = subprocess.run(["xclip", "-o", "-selection", "clipboard", *target],
                           capture_output=True, timeout=10)
        return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else None

    with WebDriver(binary, env) as wd:
        html = "<p><b>Bold</b> &amp; caf\u00e9</p>"
        calls = [("plugin:clipboard-manager|write_html", {"html": html, "altText": "Bold & caf\u00e9"})]
        expect(run_calls(wd, calls), calls, [None])
        wait_for(lambda: xclip("-t", "text/html") == html, 10, "text/html on the clipboard")
        check(xclip("-t", "UTF8_STRING") == "Bold & caf\u00e9", "plain text of the html")
        calls = [("plugin:clipboard-manager|write_text", {"text": "plain \u2713"})]
        expect(run_calls(wd, calls), calls, [None])
        wait_for(lambda: xclip("-t", "UTF8_STRING") == "plain \u2713", 10, "text on the clipboard")
        check(xclip("-t", "text/html") in (None, ""), "old html still offered")
        calls = [("plugin:clipboard-manager|write_text", {})]
        expect(run_calls(wd, calls), calls, ["ERR invalid args `text`"])


def dialogs(binary, env, tools):
    unique = env.env["PENMOOR_INSTANCE_ID"]
    with WebDriver(binary, env) as wd:
        def pending_dialog(title, cmd, args):
            wd.run("""
              window.__dialog = undefined;
              window.__PENMOOR__.invoke(arguments[0], arguments[1]).then(
                (v) => { window.__dialog = {ok: v}; }, (e) => { window.__dialog = {err: e.message}; });
              return 0;""", cmd, args)
            window = find_window(title, wd.app_pid(), timeout=20)
            # The main loop runs on while the dialog is open.
            expect(run_calls(wd, [("plugin:app|name", {})]), [("plugin:app|name", {})], ["penmoor"])
            check(wd.run("return window.__dialog === undefined"), "answered before it was closed")
            close_window(tools["wm_close"], window,
                         lambda: wd.run("return window.__dialog !== undefined"))
            return wd.run("return window.__dialog")

        def accepted_dialog(title, cmd, args):
            wd.run("""
              window.__dialog = undefined;
              window.__PENMOOR__.invoke(arguments[0], arguments[1]).then(
                (v) => { window.__dialog = {ok: v}; }, (e) => { window.__dialog = {err: e.message}; });
              return 0;""", cmd, args)
            window = find_window(title, wd.app_pid(), timeout=20)

            # Return takes the default button; repeated until the dialog is
            # ready for it (a file chooser loads its folder first).
            def answered():
                subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True,
                               timeout=10)
                subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"],
                               capture_output=True, timeout=10)
                time.sleep(0.3)
                return wd.run("return window.__dialog")
            return wait_for(answered, 20, "the dialog %r to take Return" % title, step=0.2)

        title = "Update Available " + unique
        got = pending_dialog(title, "plugin:dialog|ask", {
            "message": "<b>Update</b> to 2.1.0?", "title": title, "kind": "info",
            "okLabel": "Update", "cancelLabel": "Cancel"})
        check(got == {"ok": False}, "ask closed by the window manager: %r" % got)

        title = "Note " + unique
        got = pending_dialog(title, "plugin:dialog|message",
                             {"message": "Saved", "title": title, "kind": "error"})
        check(got == {"ok": None}, "message: %r" % got)

        title = "Choose a folder " + unique
        got = pending_dialog(title, "plugin:dialog|open", {"directory": True, "title": title})
        check(got == {"ok": None}, "folder dialog cancelled: %r" % got)

        title = "Really " + unique
        got = accepted_dialog(title, "plugin:dialog|ask", {
            "message": "Sure?", "title": title, "okLabel": "Update", "cancelLabel": "Cancel"})
        check(got == {"ok": True}, "ask accepted: %r" % got)

        folder = os.path.join(env.root, "pick me")
        os.makedirs(os.path.join(folder, "inner"))
        title = "Open a folder " + unique
        got = accepted_dialog(title, "plugin:dialog|open",
                              {"directory": True, "title": title, "defaultPath": folder})
        check(got == {"ok": folder}, "folder chosen: %r" % got)

        title = "Save as " + unique
        target = os.path.join(folder, "nöte.penm")
        got = accepted_dialog(title, "plugin:dialog|save", {
            "title": title, "defaultPath": target,
            "filters": [{"name": "Notes", "extensions": ["penm"]}]})
        check(got == {"ok": target}, "save path: %r" % got)


def focus(binary, env, tools):
    # Focus moves between the window and one of its dialogs; without a window
    # manager the test moves it itself.
    unique = env.env["PENMOOR_INSTANCE_ID"]
    with WebDriver(binary, env) as wd:
        main_window = find_window("Penmoor", wd.app_pid())
        got = wd.run_async("""
          const api = window.__PENMOOR__;
          window.__focus = [];
          api.listen('window://focus-changed', (p) => window.__focus.push(p));
          api.invoke('plugin:event|listen', {event: 'window://focus-changed'}).then(done);""")
        check(isinstance(got, int), "listen id %r" % got)

        def last_focus():
            seen = wd.run("return window.__focus")
            return seen[-1] if seen else None

        def is_focused():
            return wd.run_async(
                "window.__PENMOOR__.invoke('plugin:window|is_focused').then(done)")

        # Retried: a window that another test maps on the same display may
        # take the focus meanwhile.
        def focus_on(window, want):
            def moved():
                subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True,
                               timeout=10)
                return last_focus() is want and is_focused() is want
            wait_for(moved, 10, "focus-changed %s" % want, step=0.2)

        focus_on(main_window, True)
        title = "Focus " + unique
        wd.run("window.__PENMOOR__.invoke('plugin:dialog|message', {message: 'm', title: arguments[0]});"
               "return 0", title)
        dialog = find_window(title, wd.app_pid())
        focus_on(dialog, False)
        close_window(tools["wm_close"], dialog,
                     lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                             "^%s$" % title], capture_output=True).returncode != 0)
        focus_on(main_window, True)


def close_handoff(binary, env, tools):
    with WebDriver(binary, env) as wd:
        pid = wd.app_pid()
        window = find_window("Penmoor", pid)
        got = wd.run_async("""
          const api = window.__PENMOOR__;
          window.__closes = 0;
          api.listen('window://close-requested', () => { window.__closes += 1; });
          api.invoke('plugin:event|listen', {event: 'window://close-requested'}).then(done);""")
        check(isinstance(got, int), "listen id %r" % got)
        # The page holds the close back: the window stays until the page
        # itself asks for the close. The application's own page may already
        # be listening too: it writes its edits and then closes the window,
        # which is the page's own close as well.
        page_closed = lambda: wd.out.has("[trace] invoke plugin:window|close")

        def heard():
            if page_closed():
                return True
            try:
                return wd.run("return window.__closes") > 0
            except Exception:  # the page closed the window meanwhile
                return True

        close_window(tools["wm_close"], window, heard)
        time.sleep(0.5)
        check(pid_alive(pid) or page_closed(),
              "the window closed although the page held it back")
        check(not wd.out.has("[trace] emit app://exit-requested"),
              "a held-back close became an exit request")
        if not page_closed():
            check(wd.run("return document.readyState") == "complete", "page gone")
            # The page's own close goes through. Called after the script has
            # returned: the window is gone right after.
            wd.run("setTimeout(() => window.__PENMOOR__.invoke('plugin:window|close'), 50);"
                   " return 0")
        wait_for(lambda: not pid_alive(pid), 15, "the application to exit after window|close")
        check(wd.out.has("[trace] answer plugin:window|close ok"), "close was not answered")


def restart(binary, env, tools):
    with WebDriver(binary, env) as wd:
        pid = wd.app_pid()
        try:
            find_window("Penmoor", pid)
            wd.run("setTimeout(() => window.__PENMOOR__.invoke('plugin:process|restart'), 50);"
                   "return 0")
            wait_for(lambda: wd.out.has("[trace] restart "), 10, "the restart")
            # The same process runs the program again, as the one instance.
            wait_for(lambda: len([l for l in wd.out.dump().splitlines()
                                  if l == "Current OS: linux"]) >= 2, 20, "the program to start again")
            # The first page may not have had its answer yet when it asked for
            # the restart: look only at what came after the restart.
            wait_for(lambda: "[trace] answer get_base_dir_path ok"
                     in wd.out.dump().split("[trace] restart ", 1)[-1], 30,
                     "the restarted page to load")
            # Had it found the old claim it would have handed off and ended.
            find_window("Penmoor", pid)
            time.sleep(0.5)
            check(pid_alive(pid), "the restarted program is gone")
        finally:
            if pid_alive(pid):
                os.kill(pid, signal.SIGKILL)


def restart_no_bus(binary, env, tools):
    # Without a session bus the single-instance claim is the socket, which
    # the program gives up before it starts again.
    env.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
    restart(binary, env, tools)


def web_storage(binary, env, tools):
    # Web storage lives under the application's data folder and outlives a run.
    with WebDriver(binary, env) as wd:
        wd.run("localStorage.setItem('penmoor.e2e', 'kept'); return 0")
        check(wd.run("return localStorage.getItem('penmoor.e2e')") == "kept", "set")
        pid = wd.app_pid()
        wd.quit()
        wait_for(lambda: not pid_alive(pid), 15, "the first run to end")
    check(os.path.isdir(os.path.join(env.env["XDG_DATA_HOME"], "com.penmoornotes.app", "webview")),
          "no web storage folder under the application's data folder")
    with WebDriver(binary, env) as wd:
        got = wd.run("return localStorage.getItem('penmoor.e2e')")
        check(got == "kept", "web storage after a restart: %r" % got)


if __name__ == "__main__":
    main({"grants": grants, "devtools": devtools, "clipboard": clipboard, "dialogs": dialogs, "focus": focus,
          "close_handoff": close_handoff, "restart": restart, "restart_no_bus": restart_no_bus,
          "web_storage": web_storage})
