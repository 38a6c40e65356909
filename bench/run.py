#!/usr/bin/env python3
"""Back-end and page-road benchmarks: each figure against a baseline measured
in the same run, alternately (the order swapped every round), printed as
median ratios; the table at the end holds every row of this one run.

See bench/README.md. usage: run.py [--cli PATH] [--app PATH] [--work DIR]
                                   [--runs N] [--notes N] [--seed S]
                                   [--only a,b,...] [--hold-index]
"""
import argparse
import json
import os
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ORDERS = [
    ("Alphabetical", ""),
    ("Created", "created_at DESC,"),
    ("Modified", "modified_at DESC,"),
    ("Color", "accent_color COLLATE NOCASE ASC,"),
    ("Manual", "sort_index IS NULL, sort_index ASC,"),
]
FIGURES = ["reconcile_empty", "read_tree", "reconcile_same", "page_read", "move", "trash",
           "memory", "save"]


def sq(text):
    return "'" + text.replace("'", "''") + "'"


def median(xs):
    return statistics.median(xs)


def pct(xs, p):
    xs = sorted(xs)
    k = min(len(xs) - 1, max(0, int(round(p / 100.0 * (len(xs) - 1)))))
    return xs[k]


class Vault:
    """A data folder under its own XDG_DATA_HOME."""

    def __init__(self, work, notes, seed):
        self.home = os.path.join(work, f"v{notes}-s{seed}")
        self.data = os.path.join(self.home, "Penmoor Notes", "data")
        self.db = os.path.join(self.data, "penmoor_data.db")
        self.notes = notes
        self.seed = seed
        self.env = dict(os.environ, XDG_DATA_HOME=self.home)

    def generate(self):
        stamp = os.path.join(self.home, "generated")
        if os.path.exists(stamp):
            return
        shutil.rmtree(self.home, ignore_errors=True)
        t0 = time.monotonic()
        subprocess.run([sys.executable, os.path.join(HERE, "gen_vault.py"), self.data,
                        str(self.notes), str(self.seed)], check=True)
        print(f"  generated in {time.monotonic() - t0:.1f} s")
        open(stamp, "w").close()

    def indexed(self, cli, template):
        """Generated, indexed and decorated once; later runs reuse it."""
        self.generate()
        stamp = os.path.join(self.home, "decorated")
        if os.path.exists(stamp):
            return
        self.reset_db(template)
        b = Batch(cli, self.env)
        b.call("reconcile_tree", root=self.data)
        b.close()
        decorate(self)
        open(stamp, "w").close()

    def reset_db(self, template):
        for ext in ("", "-wal", "-shm"):
            try:
                os.unlink(self.db + ext)
            except FileNotFoundError:
                pass
        shutil.copyfile(template, self.db)


class Batch:
    """One penmoor-cli --batch process; each call timed to its answer line."""

    def __init__(self, cli, env):
        self.p = subprocess.Popen([cli, "--batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=env, bufsize=1 << 20)
        self.out = self.p.stdout

    def call(self, cmd, **args):
        line = (json.dumps({"cmd": cmd, "args": args}) + "\n").encode()
        t0 = time.perf_counter()
        self.p.stdin.write(line)
        self.p.stdin.flush()
        answer = self.out.readline()
        dt = time.perf_counter() - t0
        if not answer.startswith(b'{"ok"'):
            raise RuntimeError(f"{cmd} failed: {answer[:300]!r}")
        return dt, answer

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def timed_shell(script, env=None):
    t0 = time.perf_counter()
    r = subprocess.run(["bash", "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=env)
    dt = time.perf_counter() - t0
    if r.returncode != 0:
        raise RuntimeError(f"baseline failed: {script[:200]}\n{r.stderr.decode()[:500]}")
    return dt


def alternate(runs, ours, base):
    """Runs both `runs` times, swapping the order every round."""
    a, b = [], []
    for i in range(runs):
        if i % 2 == 0:
            a.append(ours())
            b.append(base())
        else:
            b.append(base())
            a.append(ours())
    return a, b


ROWS = []


def report(figure, ours, base, goal, unit="ms", scale=1000.0, note=""):
    """A row of the table; goal None for a row shown only for the analysis."""
    ratio = ours / base if base else float("inf")
    verdict = "" if goal is None else ("ok" if ratio <= goal else "MISS")
    ROWS.append((figure, ours * scale, base * scale, ratio, goal, verdict, unit, note))
    aim = "no goal" if goal is None else f"goal <= {goal}x"
    print(f"  {figure}: penmoor {ours * scale:.2f} {unit}, baseline {base * scale:.2f} {unit}, "
          f"ratio {ratio:.2f}x ({aim}) {verdict} {note}", flush=True)


def tree_sql(root, clause):
    return (
        "WITH RECURSIVE tree AS (SELECT id, path, title, is_dir, parent, accent_color, "
        "display_title, modified_at, created_at, sort_index FROM penmoornotes WHERE parent = "
        + sq(root) + " AND NOT (is_dir = 1 AND title IN ('.trash', '.snapshots')) UNION ALL "
        "SELECT n.id, n.path, n.title, n.is_dir, n.parent, n.accent_color, n.display_title, "
        "n.modified_at, n.created_at, n.sort_index FROM penmoornotes n JOIN tree t ON "
        "n.parent = t.path WHERE NOT (n.is_dir = 1 AND n.title IN ('.trash', '.snapshots'))) "
        "SELECT id, path, title, is_dir, parent, accent_color, COALESCE(display_title, title) "
        "AS display_title, modified_at, created_at, sort_index FROM tree ORDER BY " + clause +
        " COALESCE(display_title, title) COLLATE NOCASE ASC")


FIND_FMT = r"'%p\t%f\t%y\t%h\t%T@\t%C@\n'"


def walk_script(data):
    return (f"find {shlex.quote(data)} -mindepth 1 \\( -name .trash -o -name .snapshots \\) "
            f"-prune -o -printf {FIND_FMT}")


def bulk_insert_script(data, db):
    # The walk's rows go into the table in one transaction, shaped as the
    # index keeps them (title without the extension, parent, times).
    sql = ("INSERT INTO penmoornotes (path, title, is_dir, parent, display_title, modified_at, "
           "created_at) SELECT path, CASE WHEN type = 'd' THEN name ELSE substr(name, 1, "
           "length(name) - 5) END, type = 'd', parent, CASE WHEN type = 'd' THEN name ELSE "
           "substr(name, 1, length(name) - 5) END, CAST(mtime AS INTEGER), CAST(ctime AS INTEGER) "
           "FROM s WHERE type = 'd' OR name LIKE '%.penm'; COMMIT;")
    return (walk_script(data) + " | sqlite3 -batch " +
            "-cmd " + shlex.quote(".mode tabs") +
            " -cmd " + shlex.quote("BEGIN; CREATE TEMP TABLE s (path, name, type, parent, mtime, "
                                   "ctime);") +
            " -cmd " + shlex.quote(".import /dev/stdin s") + " " + shlex.quote(db) + " " +
            shlex.quote(sql))


def decorate(v):
    # Colours on every fifth row, manual positions on every third, both
    # from the row id so that the same vault decorates the same way.
    subprocess.run(["sqlite3", v.db,
                    "UPDATE penmoornotes SET accent_color = CASE id % 4 WHEN 0 THEN 'red' "
                    "WHEN 1 THEN 'green' WHEN 2 THEN 'blue' ELSE 'purple' END WHERE id % 5 = 0; "
                    "UPDATE penmoornotes SET sort_index = id % 97 WHERE id % 3 = 0;"], check=True)


def empty_template(args):
    home = os.path.join(args.work, "empty-home")
    shutil.rmtree(home, ignore_errors=True)
    env = dict(os.environ, XDG_DATA_HOME=home)
    subprocess.run([args.cli, "ensure_notes_db"], env=env, check=True, stdout=subprocess.DEVNULL)
    db = os.path.join(home, "Penmoor Notes", "data", "penmoor_data.db")
    # One file, no WAL beside it.
    subprocess.run(["sqlite3", db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;"],
                   check=True, stdout=subprocess.DEVNULL)
    out = os.path.join(args.work, "empty.db")
    shutil.copyfile(db, out)
    return out


def fig_reconcile_empty(args, v, template, b):
    base_db = os.path.join(args.work, "baseline.db")

    def ours():
        v.reset_db(template)
        return b.call("reconcile_tree", root=v.data)[0]

    def base():
        shutil.copyfile(template, base_db)
        return timed_shell(bulk_insert_script(v.data, base_db))

    a, c = alternate(args.runs, ours, base)
    report(f"reconcile_tree into an empty index ({v.notes // 1000}k)", median(a), median(c), 3.0)
    # Leave the vault indexed and decorated for the figures after this one.
    v.reset_db(template)
    b.call("reconcile_tree", root=v.data)
    decorate(v)


def fig_read_tree(args, v, b):
    for name, clause in ORDERS:
        b.call("set_order", order=name)
        script = f"sqlite3 -json {shlex.quote(v.db)} {shlex.quote(tree_sql(v.data, clause))}"
        a, c = alternate(args.runs, lambda: b.call("read_tree", root=v.data)[0],
                         lambda: timed_shell(script))
        report(f"read_tree {v.notes // 1000}k, {name}", median(a), median(c), 0.6)
    b.call("set_order", order="Alphabetical")


def fig_reconcile_same(args, v, b):
    b.call("reconcile_tree", root=v.data)
    walker = [os.path.join(HERE, "out", "stat_walk"), v.data]

    def base():
        t0 = time.perf_counter()
        subprocess.run(walker, check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - t0

    a, c = alternate(args.runs, lambda: b.call("reconcile_tree", root=v.data)[0], base)
    report(f"reconcile_tree {v.notes // 1000}k, nothing changed", median(a), median(c), 1.5)


class LineServer:
    """A helper answering one request line with one line, like --batch."""

    def __init__(self, argv, env=None):
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                  bufsize=1 << 20)

    def call(self, line):
        t0 = time.perf_counter()
        self.p.stdin.write(line)
        self.p.stdin.flush()
        answer = self.p.stdout.readline()
        dt = time.perf_counter() - t0
        if not answer.startswith(b'{"ok"'):
            raise RuntimeError(f"baseline save failed: {answer[:200]!r}")
        return dt

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def save_line(path, body):
    return (json.dumps({"cmd": "save_file", "args": {"path": path, "content": body}}) +
            "\n").encode()


def fig_save(args, template):
    # Every run saves into a fresh copy of the indexed 10k vault: earlier
    # runs leave snapshots and changed notes behind.
    pristine = Vault(args.work, 10000, args.seed)
    pristine.indexed(args.cli, template)
    copy_home = os.path.join(args.work, "save-copy")
    shutil.rmtree(copy_home, ignore_errors=True)
    shutil.copytree(pristine.home, copy_home, symlinks=True)
    v = Vault(args.work, 10000, args.seed)
    v.home = copy_home
    v.data = os.path.join(copy_home, "Penmoor Notes", "data")
    v.db = os.path.join(v.data, "penmoor_data.db")
    v.env = dict(os.environ, XDG_DATA_HOME=copy_home)
    b = Batch(args.cli, v.env)
    holder = None
    if args.hold_index:
        # Another connection open on the index the whole time, as a
        # process that keeps one would have: each command's own connection
        # is then never the last one, so its close neither checkpoints nor
        # throws away the log and its index.
        holder = subprocess.Popen(["sqlite3", v.db], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL)
        holder.stdin.write(b"SELECT count(*) FROM penmoornotes;\n")
        holder.stdin.flush()
        time.sleep(0.3)
    notes = sorted(os.path.join(d, n) for d, _, files in os.walk(v.data) for n in files
                   if n.endswith(".penm") and ".trash" not in d and ".snapshots" not in d)
    per_round = 100
    runs = args.runs
    if len(notes) < 2 + runs * per_round:
        raise RuntimeError("not enough notes for the save figure")
    body = ("<p>" + "lorem ipsum dolor sit amet " * 12 + "</p>") * 32
    body = body[: 10 * 1024]
    target = notes[0]
    b.call("save_file", path=target, content=body)  # its capture happens now, not in the loop
    with open(target, "rb") as f:
        saved_bytes = f.read()
    src = os.path.join(args.work, "save-source.penm")
    with open(src, "wb") as f:
        f.write(saved_bytes)
    # The baselines save another note of the same vault, already indexed,
    # with the same bytes, through the same kind of pipe.
    base_target = notes[1]
    exe = os.path.join(HERE, "out", "save_baseline")
    full = LineServer([exe, src, v.db])
    files = LineServer([exe, src, v.db, "--files-only"])
    base_line = save_line(base_target, body)

    fresh = iter(notes[2:])
    plain, capture, base, file_steps = [], [], [], []
    for i in range(runs):
        def ours():
            plain.extend(b.call("save_file", path=target, content=body)[0]
                         for _ in range(per_round))
            capture.extend(b.call("save_file", path=next(fresh), content=body)[0]
                           for _ in range(per_round))

        def baselines():
            base.extend(full.call(base_line) for _ in range(per_round))
            file_steps.extend(files.call(base_line) for _ in range(per_round))

        if i % 2 == 0:
            ours()
            baselines()
        else:
            baselines()
            ours()
    b.close()
    full.close()
    files.close()
    if holder:
        holder.stdin.close()
        holder.wait()
    shutil.rmtree(copy_home, ignore_errors=True)
    n = len(plain)
    report(f"save_file 10 KiB p50, same note (n={n})", pct(plain, 50), pct(base, 50), 1.3)
    report(f"save_file 10 KiB p99, same note (n={n})", pct(plain, 99), pct(base, 99), None)
    report(f"save_file 10 KiB p50, fresh notes, each takes its snapshot (n={n})",
           pct(capture, 50), pct(base, 50), None)
    # For the analysis: the same saves against the file steps alone.
    report(f"save_file 10 KiB p50, same note, vs. the file steps alone (n={n})",
           pct(plain, 50), pct(file_steps, 50), None)


def move_rows_sql(old, new, new_title=None):
    # One UPDATE: the folder's row and every row below it.
    title = ""
    if new_title is not None:
        title = f", title = CASE WHEN path = {sq(old)} THEN {sq(new_title)} ELSE title END"
    parent_new = os.path.dirname(new)
    return (f"UPDATE penmoornotes SET path = {sq(new)} || substr(path, length({sq(old)}) + 1), "
            f"parent = CASE WHEN path = {sq(old)} THEN {sq(parent_new)} ELSE {sq(new)} || "
            f"substr(parent, length({sq(old)}) + 1) END{title} WHERE path = {sq(old)} OR "
            f"substr(path, 1, length({sq(old + '/')})) = {sq(old + '/')};")


def count_below(db, folder):
    r = subprocess.run(["sqlite3", db, f"SELECT count(*) FROM penmoornotes WHERE substr(path, 1, "
                        f"length({sq(folder + '/')})) = {sq(folder + '/')}"],
                       stdout=subprocess.PIPE, check=True)
    return int(r.stdout)


def fig_move(args, v, b):
    a_path = os.path.join(v.data, "Projects", "Archive")
    b_parent = os.path.join(v.data, "Area 1")
    b_path = os.path.join(b_parent, "Archive")
    descendants = count_below(v.db, a_path)
    state = {"at": a_path}

    def step_ours():
        src = state["at"]
        dest_parent = b_parent if src == a_path else os.path.dirname(a_path)
        dt, _ = b.call("move_node", path=src, newParent=dest_parent)
        state["at"] = b_path if src == a_path else a_path
        return dt

    def step_base():
        src = state["at"]
        dst = b_path if src == a_path else a_path
        dt = timed_shell(f"mv -T {shlex.quote(src)} {shlex.quote(dst)} && sqlite3 "
                         f"{shlex.quote(v.db)} {shlex.quote(move_rows_sql(src, dst))}")
        state["at"] = dst
        return dt

    a, c = alternate(args.runs * 2, step_ours, step_base)
    report(f"move_node folder, {descendants} descendants", median(a), median(c), 3.0)
    if state["at"] != a_path:
        step_ours()

    r_path = os.path.join(v.data, "Projects", "Archive 2")
    state["at"] = a_path

    def rename_ours():
        src = state["at"]
        new = "Archive 2" if src == a_path else "Archive"
        dt, _ = b.call("rename_folder", path=src, newName=new)
        state["at"] = r_path if src == a_path else a_path
        return dt

    def rename_base():
        src = state["at"]
        dst = r_path if src == a_path else a_path
        dt = timed_shell(f"mv -T {shlex.quote(src)} {shlex.quote(dst)} && sqlite3 "
                         f"{shlex.quote(v.db)} "
                         f"{shlex.quote(move_rows_sql(src, dst, os.path.basename(dst)))}")
        state["at"] = dst
        return dt

    a, c = alternate(args.runs * 2, rename_ours, rename_base)
    report(f"rename_folder, {descendants} descendants", median(a), median(c), 3.0)
    if state["at"] != a_path:
        rename_ours()


def fig_trash(args, v, b):
    folder = os.path.join(v.data, "Projects", "Archive")
    descendants = count_below(v.db, folder)
    below = sq(folder + "/")
    where = f"path = {sq(folder)} OR substr(path, 1, length({below})) = {below}"
    subprocess.run(["sqlite3", v.db, "CREATE TABLE IF NOT EXISTS bench_trash AS SELECT * FROM "
                    "penmoornotes WHERE 0; DELETE FROM bench_trash;"], check=True)
    held = os.path.join(v.data, ".trash", "bench-baseline")
    os.makedirs(held, exist_ok=True)

    def ours():
        t_del, _ = b.call("delete_folder", path=folder)
        _, listing = b.call("list_trash")
        items = json.loads(listing)["ok"]
        item = next(i for i in items if i["original_path"] == folder)
        t_res, answer = b.call("restore_trash_item", id=item["id"])
        if json.loads(answer)["ok"] != folder:
            raise RuntimeError(f"restored elsewhere: {answer[:200]!r}")
        return t_del + t_res

    def base():
        inside = os.path.join(held, "Archive")
        t = timed_shell(
            f"mv -T {shlex.quote(folder)} {shlex.quote(inside)} && sqlite3 {shlex.quote(v.db)} "
            + shlex.quote(f"BEGIN; INSERT INTO bench_trash SELECT * FROM penmoornotes WHERE "
                          f"{where}; DELETE FROM penmoornotes WHERE {where}; COMMIT;"))
        t += timed_shell(
            f"mv -T {shlex.quote(inside)} {shlex.quote(folder)} && sqlite3 {shlex.quote(v.db)} "
            + shlex.quote("BEGIN; INSERT INTO penmoornotes SELECT * FROM bench_trash; "
                          "DELETE FROM bench_trash; COMMIT;"))
        return t

    a, c = alternate(args.runs, ours, base)
    report(f"delete_folder + restore_trash_item, {descendants} descendants", median(a), median(c),
           3.0)
    os.rmdir(held)
    subprocess.run(["sqlite3", v.db, "DROP TABLE bench_trash;"], check=True)


def fig_page_read(args, vaults):
    import page_read  # needs python3-selenium, python3-gi and an X server

    dist = os.path.join(ROOT, "frontend", "dist")
    for v in vaults:
        session = page_read.PageSession(args.app, v.home, dist)
        try:
            # Warm-up, not measured.
            session.read(v.data, "columns")
            session.read(v.data, "json")
            seen = {"columns": [], "json": []}
            times = {"columns": [], "json": [], "cli": []}

            def road(name):
                r = page_read.analyse(session.read(v.data, name))
                seen[name].append(r)
                times[name].append(r["seconds"])

            def cli():
                times["cli"].append(page_read.cli_read(args.cli, v.env, v.data)[0])

            # The three in turn, the order turned every round.
            steps = [lambda: road("columns"), lambda: road("json"), cli]
            for i in range(args.runs):
                for step in steps[i % 3:] + steps[:i % 3]:
                    step()
        finally:
            session.close()
        k = f"{v.notes // 1000}k"
        base = median(times["cli"])
        for name, what in (("columns", "readTreeColumns to the columns"),
                           ("json", "the JSON road before it, invoke to the store's maps")):
            rs = seen[name]
            mid = lambda key: median([r[key] for r in rs])  # noqa: E731
            worst = lambda key: max(r[key] for r in rs)  # noqa: E731
            if name == "columns":
                note = (f"(back end and shell to the ticket {mid('ticket') * 1000:.0f} ms, "
                        f"to the columns {mid('worker') * 1000:.0f} ms: the worker's fetch "
                        f"{mid('fetch') * 1000:.0f} ms and decode {mid('decode') * 1000:.0f} ms, "
                        f"stand-in store {mid('store') * 1000:.0f} ms)")
            else:
                note = (f"(page's own JSON.parse {mid('parse') * 1000:.0f} ms, "
                        f"the store's maps {mid('store') * 1000:.0f} ms)")
            report(f"read_tree {k} from the page, {what}", median(times[name]), base,
                   1.2 if name == "columns" else None, note=note)
            # Worst case over the rounds, against the goal's own limit.
            report(f"read_tree {k} from the page ({name}): longest main-loop stall",
                   worst("stall"), 0.050, 1.0,
                   note=f"(against the 50 ms limit; median of the rounds "
                        f"{mid('stall') * 1000:.0f} ms)")
            if name == "columns":
                report(f"read_tree {k} from the page ({name}): longest frame gap", worst("gap"),
                       0.050, 1.0, note="(against the 50 ms limit)")
            else:
                report(f"read_tree {k} from the page ({name}): longest frame gap beyond "
                       f"JSON.parse", worst("gap"), 0.100, 1.0, note="(against the 100 ms limit)")
                report(f"read_tree {k} from the page ({name}): the same with JSON.parse",
                       worst("gap_all"), 0.050, None, note="(against the 50 ms limit)")


def fig_memory(args, v):
    out = os.path.join(args.work, "read_tree.json")

    # GNU time measures from its own small process: a child forked from
    # this interpreter would inherit its peak in ru_maxrss.
    stats = os.path.join(args.work, "time.txt")

    def peak(cmd_args):
        with open(out, "wb") as f:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", stats, args.cli] + cmd_args,
                           stdout=f, env=v.env, check=True)
        with open(stats) as f:
            return int(f.read().split()[-1]) * 1024

    idle = [peak(["get_base_dir_path"]) for _ in range(3)]
    rss = [peak(["read_tree", json.dumps({"root": v.data})]) for _ in range(args.runs)]
    size = os.path.getsize(out)
    report(f"peak RSS of read_tree {v.notes // 1000}k / answer size", median(rss), size, 4.0,
           unit="MiB", scale=1 / 1048576,
           note=f"(net of an idle run's {median(idle) / 1048576:.1f} MiB: "
                f"{(median(rss) - median(idle)) / size:.2f}x)")


def main():
    ap = argparse.ArgumentParser()
    default_cli = os.path.join(ROOT, "build", "backend", "penmoor-cli")
    ap.add_argument("--cli", default=os.environ.get("PENMOOR_CLI", default_cli))
    ap.add_argument("--app", default=None, help="the penmoor binary (default: beside the cli)")
    ap.add_argument("--work", default=os.environ.get("PENMOOR_BENCH_DIR", "/tmp/penmoor-bench"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--notes", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--only", default=",".join(FIGURES))
    ap.add_argument("--hold-index", action="store_true",
                    help="keep a connection open on the index during the save figure")
    args = ap.parse_args()
    args.cli = os.path.abspath(args.cli)
    args.app = os.path.abspath(args.app or os.path.join(os.path.dirname(args.cli), "penmoor"))
    only = set(args.only.split(","))
    os.makedirs(args.work, exist_ok=True)
    print(f"penmoor-cli: {args.cli}\nwork folder: {args.work}\ncores: {os.cpu_count()}, "
          f"runs per figure: {args.runs}", flush=True)

    template = empty_template(args)
    v = Vault(args.work, args.notes, args.seed)
    print(f"vault of {args.notes} notes (seed {args.seed})", flush=True)
    v.generate()
    b = Batch(args.cli, v.env)
    if "reconcile_empty" in only or not os.path.exists(os.path.join(v.home, "decorated")):
        fig_reconcile_empty(args, v, template, b)
        open(os.path.join(v.home, "decorated"), "w").close()
    if "read_tree" in only:
        fig_read_tree(args, v, b)
    if "reconcile_same" in only:
        fig_reconcile_same(args, v, b)
    b.close()
    if "page_read" in only:
        small = Vault(args.work, 10000, args.seed)
        small.indexed(args.cli, template)
        fig_page_read(args, [small, v])
    b = Batch(args.cli, v.env)
    if "move" in only:
        fig_move(args, v, b)
    if "trash" in only:
        fig_trash(args, v, b)
    b.close()
    if "memory" in only:
        fig_memory(args, v)
    if "save" in only:
        fig_save(args, template)

    print("\n| figure | penmoor | baseline | ratio | goal |")
    print("|---|---:|---:|---:|---:|")
    for fig, ours, base, ratio, goal, verdict, unit, note in ROWS:
        flag = " **miss**" if verdict == "MISS" else ""
        aim = "—" if goal is None else f"<= {goal}x"
        print(f"| {fig} {note}".rstrip() + f" | {ours:.2f} {unit} | {base:.2f} {unit} | "
              f"{ratio:.2f}x{flag} | {aim} |")


if __name__ == "__main__":
    main()
