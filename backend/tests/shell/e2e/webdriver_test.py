"""The real application window driven through WebKitWebDriver: the page as
loaded, events reaching listeners (also those emitted before any listener
existed), the command bridge's rejections, asset serving and the origin
lock."""

import json
import time

from shell_harness import AppProcess, Fail, WebDriver, check, main, pid_alive, wait_for

BAD_CALLS = r"""
const h = window.webkit.messageHandlers.penmoor;
const api = window.__PENMOOR__;
const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e instanceof Error ? e.message : String(e) }));
const big = 'x'.repeat(10 * 1024 * 1024);
Promise.all([
  outcome(h.postMessage(42)),
  outcome(h.postMessage('not json')),
  outcome(h.postMessage(JSON.stringify([1, 2]))),
  outcome(h.postMessage(JSON.stringify({ cmd: 7, args: {} }))),
  outcome(h.postMessage(JSON.stringify({ cmd: 'get_base_dir_path', args: [] }))),
  outcome(api.invoke('no_such_command')),
  outcome(api.invoke('Get_base_dir_path')),
  outcome(api.invoke('plugin:window|destroy')),
  outcome(api.invoke('read_file', { path: 5 })),
  outcome(api.invoke('read_file', {})),
  outcome(api.invoke('no_such_command', { big })),
  outcome(api.invoke('read_file', { path: big })),
  outcome(api.invoke('get_base_dir_path')),
]).then(done);
"""


def page(binary, env, tools):
    with WebDriver(binary, env, ["penmoor://first?y=2"]) as wd:
        check(wd.title() == "Penmoor", "title %r" % wd.title())
        # The page has started once its explorer is there.
        wait_for(lambda: wd.run("return document.querySelector('.explorer') !== null"), 20,
                 "the page to start")

        # The first launch's deep link was emitted during start-up, before the
        # page had any listener: it waits for the first one.
        seen = wd.run_async("""
          window.__seen = [];
          window.__PENMOOR__.listen('deep-link', (p) => window.__seen.push(p));
          setTimeout(() => done(window.__seen.slice()), 300);""")
        check(seen == ["penmoor://first?y=2"], "queued deep link: %r" % seen)

        with AppProcess(binary, env, ["penmoor://open?x=1"]) as second:
            check(second.wait(20) == 0, "second instance exit code")
        seen = wait_for(lambda: (lambda s: s if len(s) > 1 else None)(wd.run("return window.__seen")),
                        10, "the second launch's deep link to reach the page")
        check(seen == ["penmoor://first?y=2", "penmoor://open?x=1"], "deep links: %r" % seen)

        # The page side of events, through the entry point native emits use.
        got = wd.run_async("""
          const api = window.__PENMOOR__;
          const got = [];
          api.__emit('e2e:a', 1);
          api.__emit('e2e:a', 2);
          const unlisten = api.listen('e2e:a', (p) => got.push(p));
          api.listen('e2e:a', () => { throw new Error('a failing listener'); });
          let typeError = false;
          try { api.listen('e2e:a', 'not a function'); } catch (e) { typeError = e instanceof TypeError; }
          window.__PENMOOR__ = null;
          setTimeout(() => {
            api.__emit('e2e:a', 3);
            unlisten();
            api.__emit('e2e:a', 4);
            done({ got, typeError, kept: window.__PENMOOR__ === api, frozen: Object.isFrozen(api) });
          }, 100);""")
        check(got == {"got": [1, 2, 3], "typeError": True, "kept": True, "frozen": True},
              "page events: %r" % got)

        results = wd.run_async(BAD_CALLS, timeout=60)
        expect_err = [
            "invalid call", "invalid call", "invalid call", "invalid call",
            "\"args\" must be an object", "no_such_command", "Get_base_dir_path",
            "plugin:window|destroy not allowed", "path", "path", "no_such_command", None,
        ]
        for i, want in enumerate(expect_err):
            got = results[i]
            check("err" in got, "call %d should be rejected, got %r" % (i, got))
            if want is not None:
                check(want in got["err"], "call %d: %r lacks %r" % (i, got["err"][:200], want))
        check(results[-1] == {"ok": env.data_dir()}, "the bridge stopped serving: %r" % results[-1])

        assets = wd.run_async("""
          const probe = (p) => fetch(p).then((r) => [r.status, r.headers.get('content-type')]);
          const js = document.querySelector('script[type=module]').getAttribute('src');
          Promise.all([probe('/index.html'), probe(js), probe('/no/such/file.css')]).then(done);""")
        check(assets[0] == [200, "text/html"], "index.html: %r" % assets[0])
        check(assets[1] == [200, "text/javascript"], "module: %r" % assets[1])
        check(assets[2][0] == 404, "missing path: %r" % assets[2])

        check(wd.run("return window.open('https://example.com/') === null"), "window.open opened")
        wd.run("location.href = 'https://example.com/'; return 0")
        time.sleep(1.0)
        check(wd.url().startswith("app://localhost/"), "navigated away: %r" % wd.url())
        check(wd.run("return document.querySelector('.explorer') !== null"), "page replaced")


DEEP_CALLS = r"""
const h = window.webkit.messageHandlers.penmoor;
const api = window.__PENMOOR__;
const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e instanceof Error ? e.message : String(e) }));
// Text any script of the page can post: nesting that JSON.stringify of the
// page API would never produce, written out by hand.
const deep = (n) => '['.repeat(n) + ']'.repeat(n);
const post = (cmd, args) => outcome(h.postMessage('{"cmd":"' + cmd + '","args":' + args + '}'));
const n = 55000;
Promise.all([
  post('plugin:app|version', '{"ignored":' + deep(n) + '}'),
  post('plugin:store|set', '{"rid":1,"key":"k","value":' + deep(n) + '}'),
  post('plugin:event|emit', '{"event":"e2e:deep","payload":' + deep(n) + '}'),
  post('plugin:dialog|message', '{"message":"m","title":' + deep(n) + '}'),
  post('get_base_dir_path', '{"ignored":' + deep(n) + '}'),
  post('read_tree', '{"root":' + '{"a":'.repeat(n) + '0' + '}'.repeat(n) + '}'),
  outcome(api.invoke('get_base_dir_path', { s: 'a\ud800b' })),
  outcome(api.invoke('plugin:app|version', { s: '\udfff' })),
  // Deep, but within the bound: answered as usual.
  post('plugin:app|version', '{"ignored":' + deep(500) + '}'),
  outcome(api.invoke('get_base_dir_path')),
]).then(done);
"""


def deep_calls(binary, env, tools):
    # Page calls the shell refuses for their text: nesting deep enough to
    # exhaust a stack once the value is copied or written, and strings that
    # are no Unicode. The process must live on and keep answering.
    with WebDriver(binary, env) as wd:
        pid = wd.app_pid()
        results = wd.run_async(DEEP_CALLS, timeout=120)
        deep = "invalid call: the message nests arrays and objects deeper than 512 levels"
        lone = "invalid call: a string holds the lone UTF-16 surrogate %s"
        wants = [deep] * 6 + [lone % "U+D800", lone % "U+DFFF"]
        for i, want in enumerate(wants):
            got = results[i]
            check(got.get("err", "").startswith(want), "call %d: %r, expected %r" % (i, got, want))
        check(results[-2] == {"ok": '"2.0.0"'}, "a call within the bound: %r" % results[-2])
        check(results[-1] == {"ok": env.data_dir()}, "the bridge stopped serving: %r" % results[-1])
        check(pid_alive(pid), "the application ended")


def automation_off(binary, env, tools):
    # Without the switch the application refuses to be driven.
    try:
        wd = WebDriver(binary, env, automation=False)
    except Fail as e:
        check("session not created" in str(e), "unexpected refusal: %s" % e)
        return
    wd.quit()
    raise Fail("a session was created without PENMOOR_AUTOMATION=1")


if __name__ == "__main__":
    main({"page": page, "automation_off": automation_off, "deep_calls": deep_calls})
