#!/usr/bin/python3
"""The page's own figures, through the real window, each against a baseline
measured in the same run (alternating rounds, the order swapped every round;
medians). See bench/README.md for the methods.

  bench/page/run.sh [--app build/backend/penmoor [--app OTHER ...]]
                    [--cli build/backend/penmoor-cli] [--rounds 7]
                    [--only first_paint,memory,tree_start,start_100k,start_300k,open_folder,scroll,
                            keypress,keypress_short,keypress_reload]
                    [--compositing] [--no-smooth-caret]

With more than one --app, every figure takes each program in turn in the same
rounds (in the order of bench/rounds.py) and prints a row per program; the key
press figures type in each program's window in turn, one after the other. Vaults
go to $PENMOOR_BENCH_DIR/page (default /tmp/penmoor-bench/page) and are reused
by later runs.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
REPO = os.path.dirname(BENCH)
OUT = os.path.join(BENCH, "out")
sys.path.insert(0, BENCH)
from rounds import alternate, in_order, median, print_table, report  # noqa: E402

FIGURES = ["first_paint", "memory", "tree_start", "start_100k", "start_300k", "open_folder", "scroll",
           "keypress", "keypress_short", "keypress_reload"]
# The figures taken inside one running window, with how many rounds they get of --rounds.
WINDOW_FIGURES = ("open_folder", "scroll", "keypress", "keypress_short", "keypress_reload")


def build(name, src, pkgs):
    os.makedirs(OUT, exist_ok=True)
    exe = os.path.join(OUT, name)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", *pkgs], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-Wall", "-Wextra", "-o", exe, src, *flags], check=True)
    return exe


# --- programs on the X screen ----------------------------------------------------


class Programs:
    def __init__(self, args):
        self.args = args
        import session

        self.apps = list(zip(session.program_labels(args.app), args.app))  # (label, path)
        self.paint = build("paint_probe", os.path.join(HERE, "paint_probe.c"), ["x11", "xtst"])
        self.input = build("input_probe", os.path.join(HERE, "input_probe.c"), ["x11", "xtst"])
        self.bare = build("bare_webkit", os.path.join(BENCH, "startup", "bare_webkit.c"),
                          ["webkit2gtk-4.1", "gtk+-3.0"])
        self.bare_page = "file://" + os.path.join(BENCH, "startup", "page.html")

    def env(self, data_home=None):
        import session

        return session.bench_env(data_home, self.args.compositing)

    def probe(self, cmd, data_home=None, edge=False, idle_ms=None, settle_ms=1500):
        """Runs `cmd` under the screen probe; answers its figures as a dict."""
        env, scratch = self.env(data_home)
        try:
            opts = ["-t", "60000", "-s", str(settle_ms)]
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
    bare = [progs.bare, progs.bare_page]
    runs = [(label, [path]) for label, path in progs.apps] + [("bare", bare)]
    for _, cmd in runs:
        progs.probe(cmd)  # warm caches, unmeasured
    got = {name: [] for name, _ in runs}

    def run(name, cmd):
        def one(i):
            r = progs.probe(cmd)
            got[name].append(r)
            print("first_paint round %d %-7s content %7.1f ms  settled %7.1f ms"
                  % (i + 1, name, r["content"], r["settled"]), flush=True)
        return one

    alternate(rounds, *[run(name, cmd) for name, cmd in runs])
    values = lambda name, key: [r[key] for r in got[name]]
    for label, _ in progs.apps:
        report("first paint of the page (launch to content)", [values(label, "content")],
               values("bare", "content"), 1.3, unit="ms", labels=[label])
        report("start-up to the settled picture (panels slid away)", [values(label, "settled")],
               values("bare", "settled"), unit="ms", labels=[label])


def fig_memory(progs, rounds, idle_ms=5000):
    """Memory of every process of the program at idle: settled picture + idle_ms."""
    bare = [progs.bare, progs.bare_page]
    runs = [(label, [path]) for label, path in progs.apps] + [("bare", bare)]
    got = {name: [] for name, _ in runs}

    def run(name, cmd):
        def one(i):
            r = progs.probe(cmd, idle_ms=idle_ms)
            got[name].append(r)
            print("memory round %d %-7s pss %6.1f MiB  rss %6.1f MiB  anon %6.1f MiB  %d processes"
                  % (i + 1, name, r["pss"] / 1024, r["rss"] / 1024, r["anon"] / 1024,
                     r["procs"]), flush=True)
            if i == 0:
                for line in r["detail"]:
                    print("    " + line)
        return one

    alternate(rounds, *[run(name, cmd) for name, cmd in runs])
    values = lambda name, key: [r[key] / 1024 for r in got[name]]
    for label, _ in progs.apps:
        report("memory at idle, all processes (PSS)", [values(label, "pss")],
               values("bare", "pss"), 1.2, unit="MiB", labels=[label])
        report("memory at idle, all processes (RSS summed)", [values(label, "rss")],
               values("bare", "rss"), unit="MiB", labels=[label])
        report("memory at idle, all processes (anonymous)", [values(label, "anon")],
               values("bare", "anon"), unit="MiB", labels=[label])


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


def hundred_k_vault(cli):
    """`gen_vault.py`'s 100k vault (100,000 notes over 1,402 folders up to 6 deep, two flat
    folders of 5,000, a folder with 10,000 descendants) with `page_vault.py`'s folder
    "Flat" of 10,000 notes and its long note at the top level beside them."""
    def make(d):
        subprocess.run([sys.executable, os.path.join(BENCH, "gen_vault.py"), d, "100000", "1"],
                       check=True)
        subprocess.run([sys.executable, os.path.join(HERE, "page_vault.py"), d, "10000", "5000",
                        "1"], check=True)
    return Vault("tree-100k", make, cli)


def three_hundred_k_vault(cli):
    """`gen_vault.py`'s 300k vault (seed 1: 300,000 notes over 3,450 folders), alone."""
    return Vault("tree-300k", lambda d: subprocess.run(
        [sys.executable, os.path.join(BENCH, "gen_vault.py"), d, "300000", "1"], check=True), cli)


def fig_tree_start(progs, rounds):
    """Launch to the explorer showing the top-level rows of a 10k vault, the pointer
    held at the left edge from the start; against the bare window's first paint plus
    penmoor-cli's reconcile_tree and read_tree of the same vault."""
    v = ten_k_vault(progs.args.cli)
    bare = [progs.bare, progs.bare_page]
    for _, path in progs.apps:
        progs.probe([path], data_home=v.home, edge=True)  # warm caches, unmeasured
    ours = {label: [] for label, _ in progs.apps}
    empty = {label: [] for label, _ in progs.apps}
    base, parts = [], []

    def one_app(label, path):
        def one(i):
            r = progs.probe([path], data_home=v.home, edge=True)
            ours[label].append(r["content"])
            e = progs.probe([path], edge=True)
            empty[label].append(e["content"])
            print("tree_start round %d %s %7.1f ms (empty vault %7.1f ms)"
                  % (i + 1, label, r["content"], e["content"]), flush=True)
        return one

    def one_base(i):
        paint = progs.probe(bare)["content"]
        rec, _ = v.run("reconcile_tree", {"root": v.data})
        read, out = v.run("read_tree", {"root": v.data})
        base.append(paint + rec + read)
        parts.append((paint, rec, read))
        print("tree_start round %d baseline %7.1f ms (bare %.1f + reconcile %.1f + read %.1f, "
              "%d nodes)" % (i + 1, base[-1], paint, rec, read, len(json.loads(out))), flush=True)

    alternate(rounds, *[one_app(label, path) for label, path in progs.apps], one_base)
    for label, _ in progs.apps:
        report("tree shown after start, 10k notes (launch to rows on screen)", [ours[label]], base,
               unit="ms", labels=[label])
        print("   %s on an empty vault (explorer shown, no rows): %.1f ms" % (
            label, median(empty[label])))
    print("   baseline parts: bare %.1f, reconcile %.1f, read %.1f ms"
          % tuple(median([p[k] for p in parts]) for k in range(3)))


# Run as soon as the driver has the window: records the time of every frame (from an
# animation-frame loop) until `after` ms past the first frame whose tree area shows rows
# (with `rows` false: the tree area at all, for the empty vault), and the first frame
# with the tree area (the page's first render done). Runs once per page,
# and answers whether it had run in it before: a script the driver ran before the page
# had loaded is gone with the document it ran in, and is run again then.
#
# It also notes, on the page's clock, the pieces of the start: each call the page's
# bridge posts to the shell (its command, when it went, when its reply came), and the
# tree reader worker's message with the columns (when it came, and the worker's own
# times for the transfer and the decode). The bridge object is frozen, so the calls are
# seen where it posts them, on the script-message handler.
START_GAP_SCRIPT = r"""
const [rows, after] = arguments;
const had = !!window.__benchStart;
if (!had) {
  const m = (window.__benchStart = { from: performance.now(), frames: [], area: null,
                                     shown: null, calls: [], columns: [] });
  const sel = rows ? '.fileexplorer .folder-title, .fileexplorer .file-title' : '.fileexplorer';
  const tick = () => {
    const now = performance.now();
    m.frames.push(now);
    if (m.area === null && document.querySelector('.fileexplorer')) m.area = now;
    if (m.shown === null && document.querySelector(sel)) m.shown = now;
    if (m.shown === null || now - m.shown < after) requestAnimationFrame(tick);
    else m.done = true;
  };
  requestAnimationFrame(tick);
  const handler = window.webkit.messageHandlers.penmoor;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (text) => {
    let cmd = '?';
    try { cmd = JSON.parse(text).cmd; } catch (e) { /* not ours to judge */ }
    const call = { cmd, sent: performance.now(), reply: null };
    m.calls.push(call);
    const answer = post(text);
    answer.then(() => { call.reply = performance.now(); }, () => { call.reply = performance.now(); });
    return answer;
  };
  const NativeWorker = window.Worker;
  window.Worker = function (url, options) {
    const w = new NativeWorker(url, options);
    w.addEventListener('message', (e) => {
      if (e.data && e.data.took) m.columns.push(Object.assign({ at: performance.now() }, e.data.took));
    });
    return w;
  };
  window.Worker.prototype = NativeWorker.prototype;
}
return had;
"""

# A command's answer in the shell's trace, with the time from its call to its answer.
TRACE_ANSWER = re.compile(r"^\[trace\] answer (\S+) ok(?: \(to fetch\))? in ([0-9.]+) ms", re.M)


def start_pieces(m, log):
    """The pieces of one start from the page's records (`START_GAP_SCRIPT`) and the shell's
    trace: reconcile_tree and the first read_tree after it, each from the page's post to its
    reply and as the back end's own time to its answer; the worker's transfer and decode
    of the columns; the page's build of the rows (the columns' arrival to the first frame
    showing rows); and the rows' frame from the page's navigation. Milliseconds; None for
    a piece the start did not have."""
    def first(cmd, since=0.0):
        return next((c for c in m["calls"] if c["cmd"] == cmd and c["sent"] >= since
                     and c["reply"] is not None), None)

    backend = {}
    for cmd, ms in TRACE_ANSWER.findall(log):
        backend.setdefault(cmd, float(ms))
    rec = first("reconcile_tree")
    read = first("read_tree", rec["reply"] if rec else 0.0)
    cols = next((c for c in m["columns"] if read and c["at"] >= read["reply"]), None)
    return {
        "reconcile": rec and rec["reply"] - rec["sent"],
        "reconcile_backend": backend.get("reconcile_tree"),
        "read_tree": read and read["reply"] - read["sent"],
        "read_tree_backend": backend.get("read_tree"),
        "transfer": cols and cols["fetch"],
        "decode": cols and cols["decode"],
        "rows": cols and m["shown"] - cols["at"],
        "shown": m["shown"],
    }


PIECES = (("reconcile", "reconcile_tree, page's post to its reply"),
          ("reconcile_backend", "  the back end's own (the shell's trace)"),
          ("read_tree", "read_tree in the columns, post to its reply"),
          ("read_tree_backend", "  the back end's own (the shell's trace)"),
          ("transfer", "the columns' transfer (the worker's clock)"),
          ("decode", "their decode (the worker's clock)"),
          ("rows", "the page's build of rows (columns in to the rows' frame)"),
          ("shown", "rows on screen from the page's navigation"))


def fig_start_100k(progs, rounds):
    start_figure(progs, rounds, hundred_k_vault(progs.args.cli), "start_100k", "100k", 1.5)


def fig_start_300k(progs, rounds):
    start_figure(progs, rounds, three_hundred_k_vault(progs.args.cli), "start_300k", "300k", 2.5)


def start_figure(progs, rounds, v, name, notes, goal, after_ms=4000, settle_ms=6000):
    """Launch to the first frame showing the explorer with its rows as it settles (the
    pointer held at the left edge; the picture settled once unchanged for `settle_ms`,
    longer than the tree takes to come after the explorer), on vault `v`, against
    the same start on an empty vault; beside it, that empty start plus penmoor-cli's own
    reconcile_tree and read_tree of the vault, timed in the same rounds: what the start
    would take if the page added nothing to the back end's work. Then, in windows driven
    through WebDriver, the longest frame gap from the moment the driver can reach the page
    until `after_ms` past the rows' first frame, and the pieces of that start."""
    for _, path in progs.apps:  # warm caches, unmeasured
        progs.probe([path], data_home=v.home, edge=True, settle_ms=settle_ms)
        progs.probe([path], edge=True, settle_ms=settle_ms)
    got = {(label, kind): [] for label, _ in progs.apps for kind in ("full", "empty")}
    ink = {key: [] for key in got}

    def one(label, path, kind):
        def run(i):
            r = progs.probe([path], data_home=v.home if kind == "full" else None, edge=True,
                            settle_ms=settle_ms)
            got[(label, kind)].append(r["content"])
            ink[(label, kind)].append(r["ink"])
            print("%s round %d %-8s %-5s %8.1f ms (settled picture: %d cells of ink)"
                  % (name, i + 1, label, kind, r["content"], r["ink"]), flush=True)
        return run

    backend = []

    def one_cli(i):
        rec, _ = v.run("reconcile_tree", {"root": v.data})
        read, _ = v.run("read_tree", {"root": v.data})
        backend.append(rec + read)
        print("%s round %d penmoor-cli reconcile_tree %.1f ms + read_tree %.1f ms"
              % (name, i + 1, rec, read), flush=True)

    alternate(rounds, *[one(label, path, kind) for label, path in progs.apps
                        for kind in ("full", "empty")], one_cli)
    for label, _ in progs.apps:
        # The rows draw ink of their own: a settled picture without more of it than the
        # empty vault's came before the tree.
        bare = max(ink[(label, "empty")])
        short = sum(1 for cells in ink[(label, "full")] if cells <= bare)
        if short:
            print("   WARNING: %s settled without its rows in %d of %d runs" % (
                label, short, len(ink[(label, "full")])))
        report("app start to the explorer's rows on screen, %s notes, against an empty vault"
               % notes, [got[(label, "full")]], got[(label, "empty")], goal, unit="ms",
               labels=[label])
        report("  the same, against the empty start plus penmoor-cli's reconcile_tree and "
               "read_tree",
               [got[(label, "full")]], [e + b for e, b in zip(got[(label, "empty")], backend)],
               unit="ms", labels=[label])

    import session

    primitives = session.primitives
    gaps = {key: [] for key in got}
    gaps_after = {key: [] for key in got}
    shown_at = {key: [] for key in got}
    pieces = {label: [] for label, _ in progs.apps}

    def gap_one(label, path, kind):
        def run(i):
            rows = kind == "full"
            s = session.Session(path, v.home if rows else None, progs.args.compositing,
                                first_script=(START_GAP_SCRIPT, rows, after_ms), trace=True)
            try:
                late = not s.js(START_GAP_SCRIPT, rows, after_ms)
                primitives.wait_for(lambda: s.js("return !!(window.__benchStart || {}).done"),
                                    180, "the start to end", step=0.2)
                m = s.js("return window.__benchStart")
                m["marks"] = s.js("return performance.getEntriesByType('mark')"
                                  ".map(e => [e.name, e.startTime])")
                log = s.app.log()
            finally:
                s.close()
            frames = m["frames"]
            pairs = list(zip(frames, frames[1:]))
            worst = max((b - a for a, b in pairs), default=0.0)
            after = max((b - a for a, b in pairs if a >= m["area"]), default=0.0)
            gaps[(label, kind)].append(worst)
            gaps_after[(label, kind)].append(after)
            shown_at[(label, kind)].append(m["shown"])
            print("%s gap round %d %-8s %-5s longest %6.1f ms (after the first render "
                  "%6.1f ms) over %d frames from %.0f ms (tree area at %.0f ms, rows at %.0f ms%s)"
                  % (name, i + 1, label, kind, worst, after, len(frames), m["from"], m["area"],
                     m["shown"], ", sampled late" if late else ""), flush=True)
            if pairs:
                a, b = max(pairs, key=lambda ab: ab[1] - ab[0])
                marks = [("tree area", m["area"]), ("rows", m["shown"])]
                for c in m["calls"]:
                    marks += [(c["cmd"] + " sent", c["sent"]), (c["cmd"] + " reply", c["reply"])]
                marks += [("columns", c["at"]) for c in m["columns"]]
                marks += [(w, t) for w, t in m.get("marks", [])]
                near = sorted((t, w) for w, t in marks if t is not None and a - 300 <= t <= b + 50)
                print("%s gap round %d %-8s %-5s longest from %.0f to %.0f ms; beside it: %s"
                      % (name, i + 1, label, kind, a, b,
                         ", ".join("%s %.0f" % (w, t) for t, w in near)), flush=True)
            if rows:
                p = start_pieces(m, log)
                pieces[label].append(p)
                print("%s pieces round %d %-8s %s" % (name, i + 1, label, ", ".join(
                    "%s %s" % (key, "-" if p[key] is None else "%.1f" % p[key])
                    for key, _ in PIECES)), flush=True)
        return run

    alternate(max(1, rounds // 2 + 1), *[gap_one(label, path, kind) for label, path in progs.apps
                                         for kind in ("full", "empty")])
    for label, _ in progs.apps:
        report("  the longest frame gap of that start (from the page's load to 4 s after its "
               "rows), against an empty vault",
               [gaps[(label, "full")]], gaps[(label, "empty")], 50, unit="ms",
               goal_kind="absolute", labels=[label])
        report("  the same after the page's first render (from the first frame with the tree "
               "area)",
               [gaps_after[(label, "full")]], gaps_after[(label, "empty")], 50, unit="ms",
               goal_kind="absolute", labels=[label])
        print("   %s: rows in the page %.0f ms after its navigation began (empty vault: the tree "
              "area at %.0f ms)" % (label, median(shown_at[(label, "full")]),
                                    median(shown_at[(label, "empty")])))
        print("   %s: the pieces of the start, %s notes (min/median/max of %d rounds, ms):"
              % (label, notes, len(pieces[label])))
        for key, what in PIECES:
            vals = [p[key] for p in pieces[label] if p[key] is not None]
            print("     %-58s %s" % (what, "%.1f / %.1f / %.1f" % (min(vals), median(vals), max(vals))
                                     if vals else "-"))


# --- the folder of 10,000 notes in one running window ---------------------------------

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

# The markup of every row of the open folder whose title is given, as the page renders
# a row of it: the wrapper of its first rendered note row, copied once for each of the
# folder's notes (`titles`: its tooltip and shown title, in the listing's order) with
# that note's texts and place in the list. Kept for the baselines as
# `window.__benchRows`; answers the number of rows.
ROWS_MARKUP_SCRIPT = r"""
const [title, titles] = arguments;
const contents = title.parentElement.children[1];
let wrapper = contents.querySelector('.file');
while (wrapper.parentElement !== contents) wrapper = wrapper.parentElement;
const html = [];
titles.forEach(([tip, shown], i) => {
  const row = wrapper.cloneNode(true);
  const file = row.classList.contains('file') ? row : row.querySelector('.file');
  file.classList.remove('activefileitem');
  file.title = tip;
  file.querySelector('.file-title').textContent = shown;
  const other = file.querySelector('.file-title-disambiguator');
  if (other) other.remove();
  file.style.animationDelay = file.style.animationDelay.replace(/\*\s*\d+/, '* ' + (i + 1));
  html.push(row.outerHTML);
});
window.__benchRows = html.join('');
return html.length;
"""

# Records a scroll of the tree area: the wheel events' time stamps, each scroll of the
# area (time, position) and every frame, until `__benchScroll.running` is cleared.
SCROLL_SCRIPT = r"""
const [tree] = arguments;
const m = (window.__benchScroll = { wheels: [], scrolls: [], frames: [], running: true });
const onWheel = (e) => m.wheels.push(e.timeStamp);
const onScroll = (e) => {
  if (e.target === tree) m.scrolls.push([performance.now(), tree.scrollTop]);
};
window.addEventListener('wheel', onWheel, { capture: true, passive: true });
window.addEventListener('scroll', onScroll, { capture: true, passive: true });
const tick = () => {
  m.frames.push(performance.now());
  if (m.running) requestAnimationFrame(tick);
  else {
    window.removeEventListener('wheel', onWheel, { capture: true });
    window.removeEventListener('scroll', onScroll, { capture: true });
  }
};
requestAnimationFrame(tick);
"""

# The scroll's baseline: the page's rows hidden, and in their place a plain list of the
# open folder's rows (its title and `__benchRows` in copies of the page's own elements
# around them), in the same scroll container; the container's scroll events stop before
# they reach the page. `undo` puts the page back.
PLAIN_LIST_SCRIPT = r"""
const [title, undo] = arguments;
const tree = document.querySelector('.fileexplorer');
const zone = tree.querySelector('.dnd-root-dropzone');
if (undo) {
  document.getElementById('bench-plain-list').remove();
  window.removeEventListener('scroll', window.__benchBlock, { capture: true });
  zone.style.display = '';
  tree.scrollTop = 0;
  return 0;
}
const plain = zone.cloneNode(false);
plain.id = 'bench-plain-list';
const folder = title.parentElement.cloneNode(false);
folder.appendChild(title.cloneNode(true));
const contents = document.createElement('div');
contents.innerHTML = window.__benchRows;
folder.appendChild(contents);
plain.appendChild(folder);
window.__benchBlock = (e) => { if (e.target === tree) e.stopPropagation(); };
window.addEventListener('scroll', window.__benchBlock, { capture: true });
zone.style.display = 'none';
zone.after(plain);
tree.scrollTop = 0;
return plain.scrollHeight;
"""


class FlatFolder:
    """The folder "Flat" of the 100k vault in one window: its title row, a real click on
    it through input_probe, and the markup of all its rows for the baselines."""

    NAME = "Flat"

    def __init__(self, s, progs, vault):
        self.s = s
        self.progs = progs
        page = s.page
        page.explorer.reveal()
        self.title = page.explorer.wait_folder(self.NAME)
        self.rect = s.js("const r = arguments[0].getBoundingClientRect();"
                         "return [r.left + r.width / 2, r.top + r.height / 2]", self.title)
        # The screen figure watches the tree area below the folder's title, where the
        # rows appear (the title itself reacts to the press at once).
        self.below = s.js(
            "const t = arguments[0].getBoundingClientRect();"
            "const a = document.querySelector('.fileexplorer').getBoundingClientRect();"
            "return [a.left, t.bottom + 1, a.width, a.bottom - t.bottom - 1].map(Math.round)",
            self.title)
        _, out = vault.run("read_directory", {"dir": os.path.join(vault.data, self.NAME)})
        nodes = [n for n in json.loads(out) if not n["is_dir"]]
        self.titles = [[n["title"], n.get("display_title") or n["title"]] for n in nodes]
        # Unmeasured: open once, keep the rows' markup for the baselines, close.
        self.click()
        self.wait_open()
        count = s.js(ROWS_MARKUP_SCRIPT, self.title, self.titles)
        session_primitives().check(count == len(self.titles), "the rows' markup")
        self.click()
        self.wait_closed()

    def click(self):
        r = subprocess.run([self.progs.input, "click", str(int(self.rect[0])),
                            str(int(self.rect[1])), *map(str, self.below)],
                           capture_output=True, text=True, check=True)
        return float(r.stdout.strip())

    def wait_open(self):
        """Until the folder shows its rows, and a second more."""
        session_primitives().wait_for(lambda: self.s.js(
            "const f = arguments[0].parentElement;"
            "return f.classList.contains('folderOpen') && f.children.length > 1 &&"
            " !!f.children[1].querySelector('.file')", self.title), 120, "the folder's rows",
            step=0.2)
        time.sleep(1.0)

    def wait_closed(self):
        session_primitives().wait_for(lambda: self.s.js(
            "const f = arguments[0].parentElement;"
            "return f.classList.contains('folderClosed') && f.children.length === 1",
            self.title), 120, "the folder to close", step=0.2)
        time.sleep(1.0)


def session_primitives():
    import session

    return session.primitives


def open_folder_round(s, flat, i, got):
    """One click on the closed folder to the frame with its rows, and the baseline's
    click inserting the same rows' markup, in the order of round i."""
    primitives = session_primitives()

    def measure(baseline):
        s.js(CLICK_SCRIPT, flat.title, baseline)
        seen = flat.click()
        primitives.wait_for(lambda: s.js("return window.__benchClick.painted"), 120,
                            "the frame after the click", step=0.05)
        m = s.js("return window.__benchClick")
        return m["painted"] - m["stamp"], seen

    def ours():
        t, seen = measure(False)
        got["app"].append(t)
        got["app_screen"].append(seen)
        flat.wait_open()
        flat.click()
        flat.wait_closed()
        return "app", t, seen

    def base():
        t, seen = measure(True)
        got["base"].append(t)
        got["base_screen"].append(seen)
        time.sleep(1.0)
        s.js("document.getElementById('bench-rows').remove()")
        time.sleep(1.0)
        return "baseline", t, seen

    for f in in_order([ours, base], i):
        yield f()


def scroll_round(s, flat, i, got, progs, clicks=40, gap_ms=25):
    """With the folder open and the tree area at its top: `clicks` clicks of the wheel
    down, `gap_ms` apart, over the tree area, through XTEST; the page's frames from the
    first wheel event to the last scroll. The baseline: the same scroll of a plain list
    of the same rows (PLAIN_LIST_SCRIPT) in the same container."""
    primitives = session_primitives()
    flat.click()
    flat.wait_open()
    tree = s.page.find(".fileexplorer")
    area = s.js("const r = arguments[0].getBoundingClientRect();"
                "return [r.left + r.width / 2, r.top + r.height * 0.6]", tree)

    def measure():
        s.js("arguments[0].scrollTop = 0", tree)
        time.sleep(1.0)
        s.js(SCROLL_SCRIPT, tree)
        subprocess.run([progs.input, "wheel", str(int(area[0])), str(int(area[1])), "5",
                        str(clicks), str(gap_ms)], capture_output=True, check=True)
        primitives.wait_for(lambda: s.js(
            "const m = window.__benchScroll, last = m.scrolls.at(-1);"
            "return !!last && performance.now() - last[0] > 500"), 60, "the scroll to end",
            step=0.1)
        s.js("window.__benchScroll.running = false")
        time.sleep(0.1)
        m = s.js("return window.__benchScroll")
        start, end = m["wheels"][0], m["scrolls"][-1][0]
        frames = [f for f in m["frames"] if start <= f <= end + 17]
        gaps = [b - a for a, b in zip(frames, frames[1:])]
        return {"median": median(gaps), "worst": max(gaps, default=float("nan")),
                "frames": len(frames), "ms": end - start, "px": m["scrolls"][-1][1],
                "wheels": len(m["wheels"])}

    def ours():
        r = measure()
        got["app"].append(r)
        return "app", r

    def base():
        s.js(PLAIN_LIST_SCRIPT, flat.title, False)
        time.sleep(1.0)
        r = measure()
        s.js(PLAIN_LIST_SCRIPT, flat.title, True)
        time.sleep(1.0)
        got["base"].append(r)
        return "baseline", r

    try:
        for f in in_order([ours, base], i):
            yield f()
    finally:
        s.js("arguments[0].scrollTop = 0", tree)
        time.sleep(0.5)
        flat.click()
        flat.wait_closed()


def fig_flat_folder(progs, rounds, wanted):
    """open_folder and scroll: each round, each program in a window of its own on the
    100k vault (in the rounds' order), each of the figures `wanted` in it."""
    import session

    v = hundred_k_vault(progs.args.cli)
    keys = ("app", "app_screen", "base", "base_screen")
    opened = {label: {k: [] for k in keys} for label, _ in progs.apps}
    scrolled = {label: {"app": [], "base": []} for label, _ in progs.apps}

    def one(label, path):
        def run(i):
            with session.Session(path, v.home, progs.args.compositing) as s:
                flat = FlatFolder(s, progs, v)
                if "open_folder" in wanted:
                    for who, t, seen in open_folder_round(s, flat, i, opened[label]):
                        print("open_folder round %d %-8s %-8s %8.1f ms (screen %8.1f ms)"
                              % (i + 1, label, who, t, seen), flush=True)
                if "scroll" in wanted:
                    for who, r in scroll_round(s, flat, i, scrolled[label], progs):
                        print("scroll round %d %-8s %-8s frame gap median %5.1f ms, longest "
                              "%6.1f ms, %d frames in %.0f ms, %d wheel events, %d px"
                              % (i + 1, label, who, r["median"], r["worst"], r["frames"],
                                 r["ms"], r["wheels"], r["px"]), flush=True)
        return run

    alternate(rounds, *[one(label, path) for label, path in progs.apps])
    for label, _ in progs.apps:
        if "open_folder" in wanted:
            o = opened[label]
            report("open a folder of 10,000 notes: click to rows painted", [o["app"]], o["base"],
                   200, unit="ms", goal_kind="absolute", labels=[label])
            report("  the same, click to the rows' first change on the screen", [o["app_screen"]],
                   o["base_screen"], unit="ms", labels=[label])
        if "scroll" in wanted:
            sc = scrolled[label]
            pick = lambda who, key: [r[key] for r in sc[who]]
            report("scroll the open folder of 10,000 notes: frame gap (median of the scroll)",
                   [pick("app", "median")], pick("base", "median"), 20, unit="ms",
                   goal_kind="absolute", labels=[label])
            report("  the same, the scroll's longest frame gap", [pick("app", "worst")],
                   pick("base", "worst"), unit="ms", labels=[label])


# --- typing in the long note ---------------------------------------------------------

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


def keypress_against_bare(progs, app, rounds, title, paragraphs, keys=20, gap_ms=300):
    """A key press (a, then Backspace, in turn) to the first frame after it in `title`
    of `paragraphs` paragraphs, the caret in its middle paragraph, against a bare
    contenteditable element with the same HTML, in the window of `app` (label, path)."""
    import session

    v = flat_vault(progs.args.cli)
    body = note_body(os.path.join(v.data, title + ".penm"))
    nth = paragraphs // 2
    label, path = app
    with session.Session(path, v.home, progs.args.compositing) as s:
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
            print("keypress %r round %d %s median %6.1f ms (screen %6.1f ms), %d keys"
                  % (title, i + 1, label, median(p), median(sc), len(p)), flush=True)

        def one_base(i):
            s.js("document.getElementById('bench-bare-editor').style.display = ''")
            region = typing.place("#bench-bare-editor .note-editor", nth)
            p, sc = typing.type_keys(region, keys, gap_ms)
            base.extend(p)
            base_screen.extend(sc)
            s.js("document.getElementById('bench-bare-editor').style.display = 'none'")
            time.sleep(1.5)
            print("keypress %r round %d baseline median %6.1f ms (screen %6.1f ms), %d keys"
                  % (title, i + 1, median(p), median(sc), len(p)), flush=True)

        alternate(rounds, one_app, one_base)
    return ours, base, ours_screen, base_screen


def fig_keypress(progs, rounds):
    """Key press to paint in the note of 5,000 paragraphs, against the bare element."""
    keypress_figure(progs, rounds, "Long note", 5000, "5,000", 30, "absolute")


def fig_keypress_short(progs, rounds):
    """Key press to paint in a note of 50 paragraphs, against the bare element."""
    keypress_figure(progs, rounds, "Short note", SHORT_PARAGRAPHS, "50", 1.3, "ratio")


def keypress_figure(progs, rounds, title, paragraphs, shown, goal, goal_kind):
    caret = "off" if progs.args.no_smooth_caret else "on"
    for app in progs.apps:
        ours, base, ours_screen, base_screen = keypress_against_bare(
            progs, app, rounds, title, paragraphs)
        label = app[0]
        report("key press to paint, %s paragraphs, smooth caret %s (median)" % (shown, caret),
               [median(ours)], median(base), goal, unit="ms", goal_kind=goal_kind, labels=[label])
        report("  the same, minimum", [min(ours)], min(base), unit="ms", labels=[label])
        report("  the same, key sent to change on the screen (median)", [median(ours_screen)],
               median(base_screen), unit="ms", labels=[label])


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


def fig_keypress_reload(progs, rounds, keys=30, gap_ms=50):
    """Typing in a note while the page reads the whole tree of 100,000 notes again (a
    sort order chosen in the explorer), against typing in the same note with nothing
    else going on: each key's keydown to the end of the first frame after it."""
    v = hundred_k_vault(progs.args.cli)
    for label, path in progs.apps:
        keypress_reload_in(progs, v, label, path, rounds, keys, gap_ms)


def keypress_reload_in(progs, v, label, path, rounds, keys, gap_ms):
    import session

    folder, title, paragraphs = RELOAD_NOTE
    with session.Session(path, v.home, progs.args.compositing) as s:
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
            print("keypress_reload round %d %s quiet  median %6.1f ms, worst %6.1f ms, %d keys"
                  % (i + 1, label, median(p), max(p), len(p)), flush=True)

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
            print("keypress_reload round %d %s reload median %6.1f ms, worst %6.1f ms, %d keys "
                  "in the reload (%s: read answered after %.0f ms, rows shown after %.0f ms)"
                  % (i + 1, label, median(p), max(p or [float("nan")]), len(p), mode,
                     *reads[-1]), flush=True)

        primitives = session.primitives
        alternate(rounds, one_reload, one_quiet)
    report("key press to paint while the tree of 100k notes reloads (median)", [median(during)],
           median(quiet), 1.3, unit="ms", labels=[label])
    report("  the same, worst key", [max(during)], max(quiet), 50, unit="ms", goal_kind="absolute",
           labels=[label])
    print("   reloads: read answered after %.0f ms, rows shown after %.0f ms (medians)"
          % (median([r[0] for r in reads]), median([r[1] for r in reads])))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", action="append",
                    help="a program to measure (again for each other one; default "
                         "build/backend/penmoor)")
    ap.add_argument("--cli", default=os.path.join(REPO, "build", "backend", "penmoor-cli"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default=",".join(FIGURES))
    ap.add_argument("--compositing", action="store_true",
                    help="leave the web view's compositing on (off by default, as in CI)")
    ap.add_argument("--no-smooth-caret", action="store_true")
    args = ap.parse_args()
    args.app = [os.path.abspath(a) for a in
                (args.app or [os.path.join(REPO, "build", "backend", "penmoor")])]
    args.cli = os.path.abspath(args.cli)
    if not os.environ.get("DISPLAY"):
        raise SystemExit("needs an X server: run through bench/page/run.sh")
    only = args.only.split(",")
    unknown = set(only) - set(FIGURES)
    if unknown:
        raise SystemExit("unknown figures: " + ", ".join(sorted(unknown)))
    sys.path.insert(0, HERE)
    progs = Programs(args)
    started = time.monotonic()
    window_rounds = max(1, args.rounds // 2 + 1)
    flat_figures = [name for name in ("open_folder", "scroll") if name in only]
    for name in FIGURES:
        if name not in only:
            continue
        if name in flat_figures:
            # Both are taken in the same windows, once.
            if name == flat_figures[0]:
                fig_flat_folder(progs, window_rounds, flat_figures)
            continue
        globals()["fig_" + name](progs, window_rounds if name in WINDOW_FIGURES else args.rounds)
    print("\ncores: %d, load average: %s, compositing %s, %.0f s"
          % (os.cpu_count(), " ".join(open("/proc/loadavg").read().split()[:3]),
             "on" if args.compositing else "off", time.monotonic() - started))
    for label, path in progs.apps:
        print("%s: %s" % (label, path))
    print_table()


if __name__ == "__main__":
    main()
