#!/usr/bin/python3
"""The page's own figures, through the real window, each against a baseline
measured in the same run (alternating rounds, the order swapped every round;
medians). See bench/README.md for the methods.

  bench/page/run.sh [--app build/backend/penmoor] [--cli build/backend/penmoor-cli]
                    [--rounds 7] [--only first_paint,memory,tree_start,open_folder,keypress,
                                      keypress_short,keypress_reload]
                    [--compositing] [--no-smooth-caret]

Vaults go to $PENMOOR_BENCH_DIR/page (default /tmp/penmoor-bench/page) and
are reused by later runs; the 100k vault of keypress_reload is bench/run.py's, in
$PENMOOR_BENCH_DIR itself.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
REPO = os.path.dirname(BENCH)
OUT = os.path.join(BENCH, "out")
FIGURES = ["first_paint", "memory", "tree_start", "open_folder", "keypress", "keypress_short",
           "keypress_reload"]

ROWS = []  # (figure, penmoor, baseline, ratio, goal)


def build(name, src, pkgs):
    os.makedirs(OUT, exist_ok=True)
    exe = os.path.join(OUT, name)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", *pkgs], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-Wall", "-Wextra", "-o", exe, src, *flags], check=True)
    return exe


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def report(figure, ours, base, unit, goal=None, goal_kind="ratio"):
    ratio = ours / base if base else float("nan")
    if goal is None:
        verdict = "—"
    elif goal_kind == "ratio":
        verdict = "<= %.1fx%s" % (goal, "" if ratio <= goal else " **miss**")
    else:
        verdict = "<= %g %s%s" % (goal, unit, "" if ours <= goal else " **miss**")
    ROWS.append((figure, "%.1f %s" % (ours, unit), "%.1f %s" % (base, unit), "%.2fx" % ratio,
                 verdict))
    print("== %s: penmoor %.1f %s, baseline %.1f %s, ratio %.2fx, goal %s"
          % (figure, ours, unit, base, unit, ratio, verdict), flush=True)


def alternate(rounds, a, b):
    """Runs a() and b() `rounds` times each, the order swapped every round."""
    for i in range(rounds):
        for f in ((a, b) if i % 2 == 0 else (b, a)):
            f(i)


# --- programs on the X screen ----------------------------------------------------


class Programs:
    def __init__(self, args):
        self.args = args
        self.paint = build("paint_probe", os.path.join(HERE, "paint_probe.c"), ["x11", "xtst"])
        self.input = build("input_probe", os.path.join(HERE, "input_probe.c"), ["x11", "xtst"])
        self.bare = build("bare_webkit", os.path.join(BENCH, "startup", "bare_webkit.c"),
                          ["webkit2gtk-4.1", "gtk+-3.0"])
        self.bare_page = "file://" + os.path.join(BENCH, "startup", "page.html")

    def env(self, data_home=None):
        import session

        return session.bench_env(data_home, self.args.compositing)

    def probe(self, cmd, data_home=None, edge=False, idle_ms=None):
        """Runs `cmd` under the screen probe; answers its figures as a dict."""
        env, scratch = self.env(data_home)
        try:
            opts = ["-t", "60000", "-s", "1500"]
            if edge:
                opts.append("-e")
            if idle_ms is not None:
                opts += ["-m", str(idle_ms), "-v"]
            r = subprocess.run([self.paint, *opts, *cmd], env=env, capture_output=True, text=True)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        if r.returncode != 0:
            raise SystemExit("paint_probe failed for %s: %s" % (cmd[0], r.stderr.strip()))
        words = r.stdout.split()
        out = {words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)}
        out["detail"] = [l for l in r.stderr.splitlines() if l.startswith("process ")]
        return out


def fig_first_paint(progs, rounds):
    """Launch to the first frame showing the whole page, fresh folders each run."""
    app, bare = [progs.args.app], [progs.bare, progs.bare_page]
    progs.probe(app), progs.probe(bare)  # warm caches, unmeasured
    got = {"penmoor": [], "bare": []}

    def run(name, cmd):
        def one(i):
            r = progs.probe(cmd)
            got[name].append(r)
            print("first_paint round %d %-7s content %7.1f ms  settled %7.1f ms"
                  % (i + 1, name, r["content"], r["settled"]), flush=True)
        return one

    alternate(rounds, run("penmoor", app), run("bare", bare))
    med = lambda name, key: median([r[key] for r in got[name]])
    report("first paint of the page (launch to content)", med("penmoor", "content"),
           med("bare", "content"), "ms", 1.3)
    report("start-up to the settled picture (panels slid away)", med("penmoor", "settled"),
           med("bare", "settled"), "ms")


def fig_memory(progs, rounds, idle_ms=5000):
    """Memory of every process of the program at idle: settled picture + idle_ms."""
    app, bare = [progs.args.app], [progs.bare, progs.bare_page]
    got = {"penmoor": [], "bare": []}

    def run(name, cmd):
        def one(i):
            r = progs.probe(cmd, idle_ms=idle_ms)
            got[name].append(r)
            print("memory round %d %-7s pss %6.1f MiB  rss %6.1f MiB  %d processes"
                  % (i + 1, name, r["pss"] / 1024, r["rss"] / 1024, r["procs"]), flush=True)
            if i == 0:
                for line in r["detail"]:
                    print("    " + line)
        return one

    alternate(rounds, run("penmoor", app), run("bare", bare))
    med = lambda name, key: median([r[key] / 1024 for r in got[name]])
    report("memory at idle, all processes (PSS)", med("penmoor", "pss"), med("bare", "pss"),
           "MiB", 1.2)
    report("memory at idle, all processes (RSS summed)", med("penmoor", "rss"),
           med("bare", "rss"), "MiB")


# --- vaults --------------------------------------------------------------------------


def vault_root():
    return os.path.join(os.environ.get("PENMOOR_BENCH_DIR", "/tmp/penmoor-bench"), "page")


class Vault:
    """A data home with its vault and index, made once and reused."""

    def __init__(self, name, make, cli):
        self.home = os.path.join(vault_root(), name)
        self.data = os.path.join(self.home, "Penmoor Notes", "data")
        self.cli = cli
        marker = os.path.join(self.home, "ready")
        if not os.path.exists(marker):
            shutil.rmtree(self.home, ignore_errors=True)
            os.makedirs(self.data)
            make(self.data)
            self.run("reconcile_tree", {"root": self.data})
            open(marker, "w").close()

    def env(self):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = self.home
        return env

    def run(self, cmd, args):
        start = time.monotonic()
        r = subprocess.run([self.cli, cmd, json.dumps(args)], env=self.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        return (time.monotonic() - start) * 1000, r.stdout


def ten_k_vault(cli):
    return Vault("tree-10k", lambda d: subprocess.run(
        [sys.executable, os.path.join(BENCH, "gen_vault.py"), d, "10000", "1"], check=True), cli)


SHORT_PARAGRAPHS = 50


def flat_vault(cli):
    v = Vault("flat-10k", lambda d: subprocess.run(
        [sys.executable, os.path.join(HERE, "page_vault.py"), d, "10000", "5000", "1"],
        check=True), cli)
    # Vaults made before the short note existed get it now.
    short = os.path.join(v.data, "Short note.penm")
    if not os.path.exists(short):
        sys.path.insert(0, HERE)
        import page_vault

        page_vault.write_short_note(v.data, SHORT_PARAGRAPHS)
        v.run("reconcile_tree", {"root": v.data})
    return v


def fig_tree_start(progs, rounds):
    """Launch to the explorer showing the top-level rows of a 10k vault, the pointer
    held at the left edge from the start; against the bare window's first paint plus
    penmoor-cli's reconcile_tree and read_tree of the same vault."""
    v = ten_k_vault(progs.args.cli)
    app = [progs.args.app]
    bare = [progs.bare, progs.bare_page]
    progs.probe(app, data_home=v.home, edge=True)  # warm caches, unmeasured
    ours, base, empty, parts = [], [], [], []

    def one_app(i):
        r = progs.probe(app, data_home=v.home, edge=True)
        ours.append(r["content"])
        e = progs.probe(app, edge=True)
        empty.append(e["content"])
        print("tree_start round %d penmoor %7.1f ms (empty vault %7.1f ms)"
              % (i + 1, r["content"], e["content"]), flush=True)

    def one_base(i):
        paint = progs.probe(bare)["content"]
        rec, _ = v.run("reconcile_tree", {"root": v.data})
        read, out = v.run("read_tree", {"root": v.data})
        base.append(paint + rec + read)
        parts.append((paint, rec, read))
        print("tree_start round %d baseline %7.1f ms (bare %.1f + reconcile %.1f + read %.1f, "
              "%d nodes)" % (i + 1, base[-1], paint, rec, read, len(json.loads(out))), flush=True)

    alternate(rounds, one_app, one_base)
    report("tree shown after start, 10k notes (launch to rows on screen)", median(ours),
           median(base), "ms")
    print("   penmoor on an empty vault (explorer shown, no rows): %.1f ms; baseline parts: "
          "bare %.1f, reconcile %.1f, read %.1f ms" % (
              median(empty), *[median([p[k] for p in parts]) for k in range(3)]))


# --- figures inside one running window -------------------------------------------

# Records, for the next click anywhere in the window, the click's time stamp and the
# end of the first frame after it: a message posted from the frame's animation-frame
# callback runs once that frame's style, layout and paint are done. With `baseline`,
# the click goes no further (the page never sees it) and the rows' markup is inserted
# below the folder's title in one step instead.
CLICK_SCRIPT = r"""
const [title, baseline] = arguments;
const m = (window.__benchClick = {});
window.addEventListener('click', (e) => {
  m.stamp = e.timeStamp;
  if (baseline) {
    e.stopPropagation();
    const rows = document.createElement('div');
    rows.id = 'bench-rows';
    rows.innerHTML = window.__benchRows;
    title.after(rows);
    void rows.scrollHeight;
  }
  requestAnimationFrame(() => {
    const c = new MessageChannel();
    c.port1.onmessage = () => { m.painted = performance.now(); };
    c.port2.postMessage(0);
  });
}, { capture: true, once: true });
"""


def fig_open_folder(progs, rounds):
    """A click on a closed folder of 10,000 notes to the first frame with its rows,
    against the same rows' markup inserted at the same place by the same click."""
    import session

    v = flat_vault(progs.args.cli)
    with session.Session(progs.args.app, v.home, progs.args.compositing) as s:
        page = s.page
        page.explorer.reveal()
        title = page.explorer.wait_folder("Flat")
        rect = s.js("const r = arguments[0].getBoundingClientRect();"
                    "return [r.left + r.width / 2, r.top + r.height / 2]", title)
        # The screen figure watches the tree area below the folder's title, where the
        # rows appear (the title itself reacts to the press at once).
        below = s.js("const t = arguments[0].getBoundingClientRect();"
                     "const a = document.querySelector('.fileexplorer').getBoundingClientRect();"
                     "return [a.left, t.bottom + 1, a.width, a.bottom - t.bottom - 1]"
                     ".map(Math.round)", title)
        rows = lambda: s.js("return document.querySelectorAll('.fileexplorer .file').length")
        primitives = session.primitives

        def click():
            r = subprocess.run([progs.input, "click", str(int(rect[0])), str(int(rect[1])),
                                *map(str, below)], capture_output=True, text=True, check=True)
            return float(r.stdout.strip())

        def settle_rows(n, what):
            primitives.wait_for(lambda: rows() == n, 120, what, step=0.2)
            time.sleep(1.0)

        # Unmeasured: open once, keep the rows' markup for the baseline, close.
        before = rows()
        click()
        settle_rows(before + 10000, "the folder's rows")
        s.js("window.__benchRows = arguments[0].parentElement.children[1].innerHTML", title)
        click()
        settle_rows(before, "the folder to close")

        ours, base, ours_screen, base_screen = [], [], [], []

        def measure(baseline):
            s.js(CLICK_SCRIPT, title, baseline)
            seen = click()
            primitives.wait_for(lambda: s.js("return window.__benchClick.painted"), 120,
                                "the frame after the click", step=0.05)
            m = s.js("return window.__benchClick")
            return m["painted"] - m["stamp"], seen

        def one_app(i):
            t, seen = measure(False)
            ours.append(t)
            ours_screen.append(seen)
            settle_rows(before + 10000, "the folder's rows")
            click()
            settle_rows(before, "the folder to close")
            print("open_folder round %d penmoor  %8.1f ms (screen %8.1f ms)" % (i + 1, t, seen),
                  flush=True)

        def one_base(i):
            t, seen = measure(True)
            base.append(t)
            base_screen.append(seen)
            time.sleep(1.0)
            s.js("document.getElementById('bench-rows').remove()")
            time.sleep(1.0)
            print("open_folder round %d baseline %8.1f ms (screen %8.1f ms)" % (i + 1, t, seen),
                  flush=True)

        alternate(rounds, one_app, one_base)
    report("open a folder of 10,000 notes: click to rows painted", median(ours), median(base),
           "ms", 200, goal_kind="absolute")
    report("  the same, click to the rows' first change on the screen", median(ours_screen),
           median(base_screen), "ms")


# Per key press: the keydown's time stamp and the end of the first frame after it.
KEY_SCRIPT = r"""
window.__benchKeys = [];
if (!window.__benchKeyListener) {
  window.__benchKeyListener = (e) => {
    const k = { stamp: e.timeStamp };
    window.__benchKeys.push(k);
    requestAnimationFrame(() => {
      const c = new MessageChannel();
      c.port1.onmessage = () => { k.painted = performance.now(); };
      c.port2.postMessage(0);
    });
  };
  window.addEventListener('keydown', window.__benchKeyListener, { capture: true });
}
"""

# The baseline editor: a bare contenteditable element with the note's HTML, laid out as
# the note editor (its classes, inside the same kind of column), over the page.
BARE_EDITOR_SCRIPT = r"""
const [html, spellcheck] = arguments;
const wrap = document.createElement('div');
wrap.id = 'bench-bare-editor';
wrap.className = 'canvas';
wrap.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:10000;' +
  'background:var(--body-background);display:none';
const ed = document.createElement('div');
ed.className = 'note-editor';
ed.contentEditable = 'true';
ed.spellcheck = spellcheck;
ed.innerHTML = html;
wrap.appendChild(ed);
document.body.appendChild(wrap);
"""


class Typing:
    """Typing into a note through the real window: the caret placed by a real click,
    keys sent through XTEST, each key's keydown and the end of the first frame after it
    recorded by the page (KEY_SCRIPT)."""

    def __init__(self, progs, s):
        self.progs, self.s, self.page = progs, s, s.page

    def place(self, css, nth):
        """Clicks at the end of the first line of paragraph `nth` of `css`; answers the
        region of the screen around the caret."""
        s = self.s
        el = self.page.find("%s p:nth-child(%d)" % (css, nth))
        s.js("arguments[0].scrollIntoView({block: 'center'})", el)
        time.sleep(0.5)
        r = s.js("const r = arguments[0].getBoundingClientRect();"
                 "return [r.left, r.top, r.width]", el)
        subprocess.run([self.progs.input, "click", str(int(r[0] + r[2] - 4)), str(int(r[1] + 6)),
                        "0", "0", "8", "8"], capture_output=True, check=True)
        time.sleep(0.8)
        c = s.js("const r = getSelection().getRangeAt(0).getBoundingClientRect();"
                 "return [r.left, r.top]")
        x, y = int(c[0]), int(c[1])
        return [max(0, x - 300), max(0, y - 6), 600, 36]

    def start(self):
        self.s.js(KEY_SCRIPT)

    def send(self, region, keys, gap_ms):
        """Types `keys` keys (a, then Backspace, in turn) `gap_ms` apart; answers the
        screen's times (key sent to change around the caret)."""
        r = subprocess.run([self.progs.input, "key", "a,BackSpace", *map(str, region), str(keys),
                            str(gap_ms)], capture_output=True, text=True, check=True)
        return [float(x) for x in r.stdout.split() if float(x) >= 0]

    def keys(self):
        """The keys recorded since `start`: (keydown's time stamp, key to paint) pairs."""
        time.sleep(0.5)
        return [(k["stamp"], k["painted"] - k["stamp"]) for k in self.s.js("return window.__benchKeys")
                if "painted" in k]

    def type_keys(self, region, keys, gap_ms):
        self.start()
        screen = self.send(region, keys, gap_ms)
        return [t for _, t in self.keys()], screen


def open_for_typing(progs, s, folder, note, last_paragraph):
    """Opens `note` (in `folder`, when given) through the explorer with the smooth
    caret as asked, hides the explorer and focuses the window."""
    import session

    page = s.page
    primitives = session.primitives
    # The smooth caret is on by default; the settings live with the vault's data, so
    # it is set through the settings menu as asked.
    page.explorer.reveal()
    primitives.wait_for(lambda: s.js("return document.querySelector('#settings-button')"
                                     ".getBoundingClientRect().left >= 0"), 10,
                        "the explorer to slide in")
    wanted = not progs.args.no_smooth_caret
    if (s.js("return !!document.querySelector('.smooth-caret-wrap style')") != wanted
            or not wanted):
        page.settings.open()
        if page.settings.is_on("Smooth caret") != wanted:
            page.settings.toggle("Smooth caret")
        page.settings.close()
        time.sleep(1.0)  # the tree area slides back under the closed menu
    if folder is not None:
        page.explorer.expand(folder)
    page.explorer.open_note(note)
    page.wait(".note-editor p:nth-child(%d)" % last_paragraph, "the note %r" % note, timeout=120)
    page.explorer.leave()
    primitives.wait_for(lambda: not page.explorer.shown(), 10, "the explorer to hide")
    check_caret = "return !!document.querySelector('.smooth-caret')"
    primitives.check(s.js(check_caret) == (not progs.args.no_smooth_caret),
                     "the smooth caret is not as asked")
    subprocess.run(["xdotool", "windowfocus", "--sync", s.app.window()], check=True)


def note_body(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return text[text.index("-->") + 4:]


def keypress_against_bare(progs, rounds, title, paragraphs, label, keys=20, gap_ms=300):
    """A key press (a, then Backspace, in turn) to the first frame after it in `title`
    of `paragraphs` paragraphs, the caret in its middle paragraph, against a bare
    contenteditable element with the same HTML."""
    import session

    v = flat_vault(progs.args.cli)
    body = note_body(os.path.join(v.data, title + ".penm"))
    nth = paragraphs // 2
    with session.Session(progs.args.app, v.home, progs.args.compositing) as s:
        open_for_typing(progs, s, None, title, paragraphs)
        s.js(BARE_EDITOR_SCRIPT, body, s.js("return document.querySelector('.note-editor')"
                                            ".spellcheck"))
        typing = Typing(progs, s)
        ours, base, ours_screen, base_screen = [], [], [], []

        def one_app(i):
            region = typing.place(".ProseMirror.note-editor", nth)
            p, sc = typing.type_keys(region, keys, gap_ms)
            ours.extend(p)
            ours_screen.extend(sc)
            time.sleep(1.5)  # the autosave runs here, 400 ms after the last key
            print("keypress %s round %d penmoor  median %6.1f ms (screen %6.1f ms), %d keys"
                  % (label, i + 1, median(p), median(sc), len(p)), flush=True)

        def one_base(i):
            s.js("document.getElementById('bench-bare-editor').style.display = ''")
            region = typing.place("#bench-bare-editor .note-editor", nth)
            p, sc = typing.type_keys(region, keys, gap_ms)
            base.extend(p)
            base_screen.extend(sc)
            s.js("document.getElementById('bench-bare-editor').style.display = 'none'")
            time.sleep(1.5)
            print("keypress %s round %d baseline median %6.1f ms (screen %6.1f ms), %d keys"
                  % (label, i + 1, median(p), median(sc), len(p)), flush=True)

        alternate(rounds, one_app, one_base)
    return ours, base, ours_screen, base_screen


def fig_keypress(progs, rounds):
    """Key press to paint in the note of 5,000 paragraphs, against the bare element."""
    ours, base, ours_screen, base_screen = keypress_against_bare(
        progs, rounds, "Long note", 5000, "5000")
    caret = "off" if progs.args.no_smooth_caret else "on"
    report("key press to paint, 5,000 paragraphs, smooth caret %s (median)" % caret,
           median(ours), median(base), "ms", 30, goal_kind="absolute")
    report("  the same, minimum", min(ours), min(base), "ms")
    report("  the same, key sent to change on the screen (median)", median(ours_screen),
           median(base_screen), "ms")


def fig_keypress_short(progs, rounds):
    """Key press to paint in a note of 50 paragraphs, against the bare element."""
    ours, base, ours_screen, base_screen = keypress_against_bare(
        progs, rounds, "Short note", SHORT_PARAGRAPHS, "50")
    caret = "off" if progs.args.no_smooth_caret else "on"
    report("key press to paint, 50 paragraphs, smooth caret %s (median)" % caret,
           median(ours), median(base), "ms", 1.3)
    report("  the same, minimum", min(ours), min(base), "ms")
    report("  the same, key sent to change on the screen (median)", median(ours_screen),
           median(base_screen), "ms")


# Records each whole read of the tree the page makes: when the page hands the tree
# reader's worker an answer of `read_tree` to fetch and decode, when the columns come
# back, and every change of the tree area's rows, for the window of a reload.
RELOAD_SCRIPT = r"""
window.__benchReload = { reads: [], rows: [] };
if (!window.__benchPostMessage) {
  const post = window.__benchPostMessage = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message && message.cmd === 'read_tree') {
      const r = { sent: performance.now() };
      window.__benchReload.reads.push(r);
      const seen = (event) => {
        if (event.data && event.data.id === message.id) {
          r.answered = performance.now();
          this.removeEventListener('message', seen);
        }
      };
      this.addEventListener('message', seen);
    }
    return post.call(this, message, ...rest);
  };
  new MutationObserver(() => window.__benchReload.rows.push(performance.now()))
    .observe(document.querySelector('.fileexplorer'), { childList: true, subtree: true,
      characterData: true });
}
"""

# Chooses the first of the given sort orders that is not the current one through the
# explorer's sort list, as a click on it would, without moving the focus out of the
# editor. Answers the order chosen.
SORT_SCRIPT = r"""
const modes = arguments[0];
const option = [...document.querySelectorAll('.dropDownUnselected')]
  .find((b) => modes.includes(b.textContent.trim()));
if (!option) return null;
window.__benchReload.clicked = performance.now();
option.click();
return option.textContent.trim();
"""

RELOAD_NOTE = ("Area 1", "Delta 19891", 41)
SORTS = ("Created", "Alphabetical")


def tree_vault(progs, notes=100000):
    """bench/run.py's vault of `notes` notes (seed 1), generated, indexed and decorated
    once into $PENMOOR_BENCH_DIR and shared with that benchmark."""
    import importlib.util
    import types

    spec = importlib.util.spec_from_file_location("bench_run", os.path.join(BENCH, "run.py"))
    tree_bench = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tree_bench)
    work = os.environ.get("PENMOOR_BENCH_DIR", "/tmp/penmoor-bench")
    os.makedirs(work, exist_ok=True)
    v = tree_bench.Vault(work, notes, 1)
    if not os.path.exists(os.path.join(v.home, "decorated")):
        args = types.SimpleNamespace(work=work, cli=progs.args.cli)
        v.indexed(progs.args.cli, tree_bench.empty_template(args))
    return v


def fig_keypress_reload(progs, rounds, keys=30, gap_ms=50):
    """Typing in a note while the page reads the whole tree of 100,000 notes again (a
    sort order chosen in the explorer), against typing in the same note with nothing
    else going on: each key's keydown to the end of the first frame after it."""
    import session

    v = tree_vault(progs)
    folder, title, paragraphs = RELOAD_NOTE
    with session.Session(progs.args.app, v.home, progs.args.compositing) as s:
        s.page.wait(".fileexplorer .foldertitle", "the tree", timeout=120)
        open_for_typing(progs, s, folder, title, paragraphs)
        typing = Typing(progs, s)
        s.js(RELOAD_SCRIPT)
        quiet, during, reads = [], [], []

        def one_quiet(i):
            region = typing.place(".ProseMirror.note-editor", paragraphs // 2)
            p, _ = typing.type_keys(region, keys, gap_ms)
            quiet.extend(p)
            time.sleep(1.5)
            print("keypress_reload round %d quiet  median %6.1f ms, worst %6.1f ms, %d keys"
                  % (i + 1, median(p), max(p), len(p)), flush=True)

        def one_reload(i):
            region = typing.place(".ProseMirror.note-editor", paragraphs // 2)
            s.js(RELOAD_SCRIPT)
            typing.start()
            # Three keys before the read, the rest during and after it.
            typing.send(region, 3, gap_ms)
            mode = s.js(SORT_SCRIPT, list(SORTS))
            primitives.check(mode, "none of the sort orders %r to choose" % (SORTS,))
            typing.send(region, keys - 3, gap_ms)
            time.sleep(1.0)
            w = s.js("return window.__benchReload")
            read = [r for r in w["reads"] if r["sent"] >= w["clicked"] and "answered" in r]
            # The reload lasts from the click to the last change of the rows that
            # followed the answer (the explorer showing the new order). A page that reads
            # the tree without the worker shows only the rows' changes.
            answered = read[0]["answered"] if read else w["clicked"]
            rows = [t for t in w["rows"] if t >= answered]
            primitives.check(read or rows, "no read of the tree after the click")
            end = max([answered, *rows])
            p = [t for stamp, t in typing.keys() if w["clicked"] <= stamp <= end]
            during.extend(p)
            reads.append((answered - w["clicked"], end - w["clicked"]))
            time.sleep(1.5)
            print("keypress_reload round %d reload median %6.1f ms, worst %6.1f ms, %d keys in "
                  "the reload (%s: read answered after %.0f ms, rows shown after %.0f ms)"
                  % (i + 1, median(p), max(p or [float("nan")]), len(p), mode, *reads[-1]),
                  flush=True)

        primitives = session.primitives
        alternate(rounds, one_reload, one_quiet)
    report("key press to paint while the tree of 100k notes reloads (median)", median(during),
           median(quiet), "ms", 1.3)
    report("  the same, worst key", max(during), max(quiet), "ms", 50, goal_kind="absolute")
    print("   reloads: read answered after %.0f ms, rows shown after %.0f ms (medians)"
          % (median([r[0] for r in reads]), median([r[1] for r in reads])))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", default=os.path.join(REPO, "build", "backend", "penmoor"))
    ap.add_argument("--cli", default=os.path.join(REPO, "build", "backend", "penmoor-cli"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default=",".join(FIGURES))
    ap.add_argument("--compositing", action="store_true",
                    help="leave the web view's compositing on (off by default, as in CI)")
    ap.add_argument("--no-smooth-caret", action="store_true")
    args = ap.parse_args()
    args.app, args.cli = os.path.abspath(args.app), os.path.abspath(args.cli)
    if not os.environ.get("DISPLAY"):
        raise SystemExit("needs an X server: run through bench/page/run.sh")
    only = args.only.split(",")
    unknown = set(only) - set(FIGURES)
    if unknown:
        raise SystemExit("unknown figures: " + ", ".join(sorted(unknown)))
    sys.path.insert(0, HERE)
    progs = Programs(args)
    started = time.monotonic()
    for name in FIGURES:
        if name in only:
            fn = globals()["fig_" + name]
            fn(progs, args.rounds if name in ("first_paint", "memory", "tree_start")
               else max(1, args.rounds // 2 + 1))
    print("\ncores: %d, load average: %s, compositing %s, %.0f s"
          % (os.cpu_count(), " ".join(open("/proc/loadavg").read().split()[:3]),
             "on" if args.compositing else "off", time.monotonic() - started))
    print("\n| figure | penmoor | baseline | ratio | goal |\n|---|---:|---:|---:|---:|")
    for row in ROWS:
        print("| %s |" % " | ".join(row))


if __name__ == "__main__":
    main()
