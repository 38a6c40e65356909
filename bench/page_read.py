"""The tree read from the page: the real application window, driven through
WebKitWebDriver (Debian's python3-selenium), reads the tree once the page
has shown its own at start, by either road:

- "columns", the page's own road (`readTreeColumns`): the bridge asks for
  `read_tree` in the tree columns (`window.__PENMOOR__.invokeIn`), and the
  page's built tree-reader worker (the `treeReader.worker-*.js` of the
  embedded page, the same protocol as `platform/treeReader.ts`) fetches and
  decodes them; the columns then go to a stand-in for the tree store (what
  its `fromColumns` builds: the map of the parents), then a notification;
- "json", the road before it: `read_tree` through `invoke`, the parsed nodes
  handed to a stand-in for the maps the store's setTree built.

Beside each read, in the same page:

- a sampler in this process calls the application every 20 ms over the
  session bus (org.gtk.Actions.List on the application's own object, which
  the shell answers on its main loop); the longest answer is the longest
  stall of the shell's main loop. (The page cannot time this itself: its
  own work delays the answers it sees.)
- the page calls `get_base_dir_path`, a command the shell answers on its
  main thread, every 20 ms too; its longest answer time, less the time the
  page's own JSON.parse held the page's thread within it, shows both
  processes together;
- a requestAnimationFrame loop records every frame; a gap between two
  frames, less the page's own JSON.parse within it, is a frame the page
  missed for some other reason.

The page's JSON.parse is observed by wrapping the global one for the
duration of a read (the bridge looks it up when it parses).

The window is started and driven through the page tests' harness
(e2e/penmoor_e2e, by way of page/session.py). Used by run.py; needs an X
server (run.sh starts one).
"""

import json
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "page"))

# The harness's js_async defines `done(value)`, which ends the script.
READ_SCRIPT = r"""
const [root, settleMs, road, workerUrl] = arguments;
const api = window.__PENMOOR__;
const nativeParse = JSON.parse;
const parses = [];
JSON.parse = function (text, reviver) {
  const a = performance.now();
  try {
    return nativeParse.call(JSON, text, reviver);
  } finally {
    parses.push([a, performance.now()]);
  }
};
const samples = [];
const frames = [];
let running = true;
const timer = setInterval(() => {
  const t = performance.now();
  api.invoke('get_base_dir_path').then(() => samples.push([t, performance.now()]));
}, 20);
const frame = () => {
  frames.push(performance.now());
  if (running) requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
const finish = (result) => {
  setTimeout(() => {
    running = false;
    clearInterval(timer);
    JSON.parse = nativeParse;
    done(Object.assign(result, { samples, frames, parses }));
  }, settleMs);
};
const readColumns = () => {
  const t0 = performance.now();
  const worker = window.__benchTreeReader ||
    (window.__benchTreeReader = new Worker(workerUrl, { type: 'module' }));
  api.invokeIn('tree-columns', 'read_tree', { root }).then((reply) => {
    if (reply.form !== 'tree-columns') throw new Error('no tree columns: ' + reply.form);
    const tNodes = performance.now();
    return new Promise((resolve, reject) => {
      worker.onmessage = (e) => (e.data.error ? reject(new Error(e.data.error)) : resolve(e.data));
      worker.onerror = (e) => reject(new Error('the worker failed: ' + e.message));
      worker.postMessage({ id: 1, cmd: 'read_tree', pieces: reply.pieces });
    }).then(({ columns, took }) => {
      const tColumns = performance.now();
      // Stand-in for the tree store's fromColumns: the map of the parents.
      const groups = new Map();
      columns.parentKeys.forEach((key, i) => groups.set(key, i));
      Promise.resolve(groups).then((g) => {
        const t1 = performance.now();
        finish({ t0, tNodes: tColumns, tTicket: tNodes, t1, count: columns.count, folders: g.size,
                 fetchMs: took.fetch, decodeMs: took.decode });
      });
    });
  }).catch((e) => finish({ error: e instanceof Error ? e.message : String(e) }));
};
const readJson = () => {
  const t0 = performance.now();
  api.invoke('read_tree', { root }).then(
    (nodes) => {
      const tNodes = performance.now();
      // Stand-in for the tree store's setTree: the maps its buildTree
      // builds (nodes by id, children ids and nodes by parent), then the
      // notification.
      const byId = new Map();
      const paths = new Set();
      const childrenByParent = new Map();
      for (const node of nodes) {
        byId.set(node.id, node);
        paths.add(node.path);
        const key = node.parent ?? '';
        let list = childrenByParent.get(key);
        if (!list) childrenByParent.set(key, (list = []));
        list.push(node.id);
      }
      const nodesByParent = new Map();
      for (const [key, ids] of childrenByParent) {
        const list = [];
        for (const id of ids) list.push(byId.get(id));
        nodesByParent.set(key, list);
      }
      const store = { rootPath: root, byId, childrenByParent, nodesByParent };
      Promise.resolve(store).then((s) => {
        const t1 = performance.now();
        finish({ t0, tNodes, t1, count: s.byId.size, folders: s.childrenByParent.size });
      });
    },
    (e) => finish({ error: e instanceof Error ? e.message : String(e) }),
  );
};
setTimeout(road === 'columns' ? readColumns : readJson, settleMs);
"""


def _overlap(a0, a1, spans):
    total = 0.0
    for s0, s1 in spans:
        lo, hi = max(a0, s0), min(a1, s1)
        if hi > lo:
            total += hi - lo
    return total


def analyse(r):
    """Of one read: its seconds, the shell's worst main-loop stall, the worst
    frame gap net of the page's own JSON.parse (over the whole read, and
    over invoke alone, before the stand-in store's work) and with it, the
    page's JSON.parse time, for the columns the time to their ticket and
    from it to the columns (the worker's fetch and decode), the store's
    time, and the page's worst round trip to the main thread net of its
    parse; all in seconds."""
    t0, tn, t1 = r["t0"], r["tNodes"], r["t1"]
    parses = [p for p in r["parses"] if p[1] - p[0] >= 1.0]
    round_trip = 0.0
    for s, e in r["samples"]:
        if e < t0 or s > t1:
            continue
        round_trip = max(round_trip, (e - s) - _overlap(s, e, parses))

    def worst_gap(lo, hi, net=True):
        frames = [f for f in r["frames"] if lo - 50 <= f <= hi + 50]
        gap = 0.0
        for a, b in zip(frames, frames[1:]):
            gap = max(gap, (b - a) - (_overlap(a, b, parses) if net else 0.0))
        return gap

    parse_ms = sum(p1 - p0 for p0, p1 in parses if t0 <= p0 <= t1)
    tt = r.get("tTicket", tn)  # the columns' ticket arrived
    return {
        "seconds": (t1 - t0) / 1000.0,
        "stall": r.get("loop_stall", 0.0),
        "gap": worst_gap(t0, t1) / 1000.0,
        "gap_all": worst_gap(t0, t1, net=False) / 1000.0,
        "gap_invoke": worst_gap(t0, tn) / 1000.0,
        "parse": parse_ms / 1000.0,
        "ticket": (tt - t0) / 1000.0,
        "worker": (tn - tt) / 1000.0,
        "fetch": r.get("fetchMs", 0.0) / 1000.0,
        "decode": r.get("decodeMs", 0.0) / 1000.0,
        "store": (t1 - tn) / 1000.0,
        "round_trip": round_trip / 1000.0,
    }


class LoopProbe:
    """Times a call the shell answers on its main loop, every 20 ms, from a
    thread of this process, while a function runs."""

    def __init__(self, instance):
        import gi  # Debian: python3-gi

        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib

        self.Gio, self.GLib = Gio, GLib
        self.conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        elem = "i" + re.sub(r"[^A-Za-z0-9_]", "_", instance)
        self.name = "com.penmoornotes.app." + elem
        self.path = "/com/penmoornotes/app/" + elem

    def ping(self):
        t0 = time.perf_counter()
        self.conn.call_sync(self.name, self.path, "org.gtk.Actions", "List", None,
                            self.GLib.VariantType("(as)"), self.Gio.DBusCallFlags.NONE, 10000,
                            None)
        return time.perf_counter() - t0

    def during(self, fn):
        """Runs fn() and answers (its result, the longest answer seen)."""
        worst = [0.0]
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                worst[0] = max(worst[0], self.ping())
                stop.wait(0.02)

        t = threading.Thread(target=sample, daemon=True)
        t.start()
        try:
            result = fn()
        finally:
            stop.set()
            t.join()
        return result, worst[0]


class PageSession:
    """One application window under WebDriver, on the given XDG_DATA_HOME,
    without compositing, as the page benchmarks start it (page/session.py)."""

    def __init__(self, binary, data_home, dist):
        import glob

        import session  # bench/page/session.py; needs python3-selenium

        # A page built before the tree columns has no worker: it reads by
        # the JSON road alone.
        workers = glob.glob(os.path.join(dist, "assets", "treeReader.worker-*.js"))
        if len(workers) > 1:
            raise RuntimeError("more than one tree-reader worker in " + dist)
        self.worker_url = "/assets/" + os.path.basename(workers[0]) if workers else None

        from penmoor_e2e.primitives import wait_for

        self.session = session.Session(binary, data_home, compositing=False)
        try:
            self.app = self.session.app
            self.app.driver.set_script_timeout(300)
            # The page loads and shows the tree itself at start; the reads are
            # measured once that is done and the page is quiet.
            wait_for(lambda: self.app.js(
                "return document.querySelectorAll("
                "'.fileexplorer .folder-title, .fileexplorer .file-title').length > 0"),
                300, "the page to show the tree", step=0.2)
            time.sleep(1.0)
            self.probe = LoopProbe(self.app.env.env["PENMOOR_INSTANCE_ID"])
            self.probe.ping()
        except BaseException:
            self.session.close()
            raise

    def has_columns(self):
        """Whether this page reads the tree by the columns road."""
        return self.worker_url is not None and self.app.js(
            "return typeof window.__PENMOOR__.invokeIn === 'function'")

    def read(self, root, road="columns", settle_ms=150):
        """The page's measurements of one read by `road` ("columns" or
        "json"), with "loop_stall": the longest main-loop answer seen from
        outside during it (seconds)."""
        if road == "columns" and not self.has_columns():
            raise RuntimeError("this page has no tree columns road")
        r, stall = self.probe.during(
            lambda: self.app.js_async(READ_SCRIPT, root, settle_ms, road, self.worker_url))
        if "error" in r:
            raise RuntimeError("read_tree from the page failed: " + r["error"])
        r["loop_stall"] = stall
        return r

    def close(self):
        self.session.close()


def cli_read(cli, env, root):
    """Seconds of one `penmoor-cli read_tree`, its answer read from a pipe."""
    t0 = time.perf_counter()
    r = subprocess.run([cli, "read_tree", json.dumps({"root": root})], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    dt = time.perf_counter() - t0
    if r.returncode != 0:
        raise RuntimeError("penmoor-cli read_tree failed: " + r.stderr.decode()[:300])
    return dt, len(r.stdout)
