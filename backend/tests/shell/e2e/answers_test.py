"""Large answers through the real window: an answer too large for the
script-message reply is fetched by the page's bridge from the app's own
scheme, in pieces, and invoke still resolves with the very value the
back end answered (penmoor-cli gives the reference), for arrays cut into
parts and for one large string alike, several at once; a piece can be
fetched only once."""

import json
import os
import subprocess

from shell_harness import WebDriver, check, main, wait_for

TITLES = ['Plan, "draft" [1]', "über café {x}", "東京 ноутбук", "back\\slash", "plain"]


def seed(env, cli, notes):
    """A vault of `notes` notes in a few folders; answers read_tree's value."""
    data = env.data_dir()
    for i in range(notes):
        folder = os.path.join(data, "Folder %d" % (i % 7), "Sub, %d" % (i % 3))
        os.makedirs(folder, exist_ok=True)
        title = json.dumps({"v": 1, "title": "%s %d" % (TITLES[i % len(TITLES)], i)},
                           ensure_ascii=False, separators=(",", ":"))
        with open(os.path.join(folder, "note %05d.penm" % i), "w", encoding="utf-8") as f:
            f.write("<!--penmoor:%s-->\n<p>%d</p>" % (title, i))
    big = os.path.join(data, "big.penm")
    with open(big, "w", encoding="utf-8") as f:
        f.write("<p>" + "Ünïcode, \"quotes\" and [brackets] " * 20000 + "</p>")
    args = json.dumps({"root": data})
    subprocess.run([cli, "reconcile_tree", args], env=env.env, check=True,
                   stdout=subprocess.DEVNULL)
    tree = subprocess.run([cli, "read_tree", args], env=env.env, check=True,
                          stdout=subprocess.PIPE).stdout
    body = subprocess.run([cli, "read_file", json.dumps({"path": big})], env=env.env, check=True,
                          stdout=subprocess.PIPE).stdout
    return json.loads(tree), len(tree), json.loads(body), big


def large_answers(binary, env, tools):
    tree, size, body, big = seed(env, tools["cli"], 2500)
    check(size > 512 * 1024, "the seeded tree is too small to be fetched: %d bytes" % size)
    with WebDriver(binary, env) as wd:
        wait_for(lambda: wd.run("return !!window.__PENMOOR__"), 20, "the page's bridge")
        got = wd.run_async("""
          const [root, path] = arguments;
          const api = window.__PENMOOR__;
          Promise.all([
            api.invoke('read_tree', { root }), api.invoke('read_tree', { root }),
            api.invoke('read_file', { path }), api.invoke('read_tree', { root }),
            api.invoke('get_base_dir_path'),
          ]).then((v) => done(JSON.stringify(v)), (e) => done('rejected: ' + e));""",
                           env.data_dir(), big, timeout=120)
        check(not got.startswith("rejected"), got[:300])
        values = json.loads(got)
        for i in (0, 1, 3):
            check(values[i] == tree, "read_tree %d differs from the back end's answer" % i)
        check(values[2] == body, "the large note's body differs")
        check(values[4] == env.data_dir(), "small answer: %r" % values[4])
        wait_for(lambda: wd.out.has("answer read_tree ok (to fetch)"), 10,
                 "the trace of a fetched answer")

        # A piece is served once; a token the shell never gave is no answer.
        reuse = wd.run_async("""
          const h = window.webkit.messageHandlers.penmoor;
          const root = arguments[0];
          h.postMessage(JSON.stringify({ cmd: 'read_tree', args: { root } })).then(async (t) => {
            const url = 'app://localhost/__penmoor__/answer/' + t.answer + '/0';
            const first = await fetch(url).then((r) => r.status);
            const again = await fetch(url).then((r) => r.status);
            const none = await fetch('app://localhost/__penmoor__/answer/0123/0').then((r) => r.status);
            done({ pieces: t.pieces, parts: t.parts, first, again, none });
          });""", env.data_dir())
        check(reuse["parts"] is True and reuse["pieces"] >= 1, "ticket: %r" % reuse)
        check((reuse["first"], reuse["again"], reuse["none"]) == (200, 404, 404),
              "piece fetches: %r" % reuse)


if __name__ == "__main__":
    main({"large_answers": large_answers})
