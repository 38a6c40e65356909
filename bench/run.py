#!/usr/bin/env python3
"""Back-end and page-road benchmarks: each figure against a baseline measured
in the same run, alternately (the order swapped every round), printed as
median ratios; the table at the end holds every row of this one run.

With --ab OLD_CLI every figure also runs a second build (A: OLD_CLI and the
`penmoor` beside it, or --ab-app) beside the one of --cli (B) in the same
rounds, and the table gives A, B and B/A (medians and the rounds' minimums)
beside each build's ratio to the baseline.

See bench/README.md. usage: run.py [--cli PATH] [--app PATH] [--work DIR]
                                   [--runs N] [--notes N] [--seed S]
                                   [--only a,b,...] [--hold-index]
                                   [--ab OLD_CLI [--ab-app OLD_APP]]
"""
import argparse
import functools
import json
import os
import resource
import shlex
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import rounds  # noqa: E402
from rounds import alternate, median  # noqa: E402

# Times are taken in seconds and shown in ms.
report = functools.partial(rounds.report, scale=1000.0)
ROOT = os.path.dirname(HERE)
ORDERS = [
    ("Alphabetical", ""),
    ("Created", "created_at DESC,"),
    ("Modified", "modified_at DESC,"),
    ("Color", "accent_color COLLATE NOCASE ASC,"),
    ("Manual", "sort_index IS NULL, sort_index ASC,"),
]
FIGURES = ["reconcile_empty", "read_tree", "tree_floor", "reconcile_same", "reconcile_cold", "page_read", "move",
           "trash", "memory", "save"]


def sq(text):
    return "'" + text.replace("'", "''") + "'"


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


class Side:
    """One build under measurement: its penmoor-cli and penmoor."""

    def __init__(self, label, cli, app):
        self.label = label
        self.cli = cli
        self.app = app


class Batch:
    """One penmoor-cli --batch process; each call timed to its answer line."""

    def __init__(self, cli, env, wrap=()):
        # `wrap`: a program (and its arguments) to run the cli under.
        self.p = subprocess.Popen(list(wrap) + [cli, "--batch"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=env, bufsize=1 << 20)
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


def batches(sides, env):
    return [Batch(s.cli, env) for s in sides]


def close_all(bs):
    for b in bs:
        b.close()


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


def fig_reconcile_empty(args, v, template, bs):
    base_db = os.path.join(args.work, "baseline.db")

    def ours(b):
        v.reset_db(template)
        return b.call("reconcile_tree", root=v.data)[0]

    def base(_round):
        shutil.copyfile(template, base_db)
        return timed_shell(bulk_insert_script(v.data, base_db))

    *a, c = alternate(args.runs, *[lambda _, b=b: ours(b) for b in bs], base)
    report(f"reconcile_tree into an empty index ({v.notes // 1000}k)", a, c, 3.0)
    # Leave the vault indexed and decorated for the figures after this one.
    v.reset_db(template)
    bs[-1].call("reconcile_tree", root=v.data)
    decorate(v)


def fig_read_tree(args, v, bs):
    for name, clause in ORDERS:
        for b in bs:
            b.call("set_order", order=name)
        if len(bs) > 1:
            # Builds set side by side answer the same bytes.
            answers = {b.call("read_tree", root=v.data)[1] for b in bs}
            if len(answers) != 1:
                raise RuntimeError(f"read_tree ({name}): the builds answer differently")
        script = f"sqlite3 -json {shlex.quote(v.db)} {shlex.quote(tree_sql(v.data, clause))}"
        *a, c = alternate(args.runs, *[lambda _, b=b: b.call("read_tree", root=v.data)[0]
                                       for b in bs], lambda _: timed_shell(script))
        report(f"read_tree {v.notes // 1000}k, {name}", a, c, 0.6)
    for b in bs:
        b.call("set_order", order="Alphabetical")


def timed_helper(argv):
    """The seconds a helper prints for its one read (its own clock, the
    process start left out)."""
    out = subprocess.run(argv, check=True, stdout=subprocess.PIPE).stdout.split()
    return float(out[0])


def same_tree_answers(readers, v, position):
    """With two builds of tree_read, each one's answer (the columns and the
    JSON) written to a file and compared byte for byte: a change measured
    must not change what is answered."""
    if len(readers) < 2:
        return
    for mode in ("columns", "json"):
        answers = []
        for label, reader in readers:
            out = os.path.join(v.home, f"tree-answer-{label}")
            subprocess.run([reader, v.db, v.data, str(position), mode, "1", out], check=True,
                           stdout=subprocess.DEVNULL)
            with open(out, "rb") as f:
                answers.append(f.read())
            os.unlink(out)
        if any(a != answers[0] for a in answers[1:]):
            sys.exit(f"tree_floor: the builds answer differently ({mode}, "
                     f"{v.notes // 1000}k, {ORDERS[position][0]})")
        print(f"  read_tree {mode} {v.notes // 1000}k, {ORDERS[position][0]}: "
              f"answers identical ({len(answers[0]):,} bytes)", flush=True)


def fig_tree_floor(args, template):
    """read_tree's columns in the back end (bench/tree_read.cpp, its own
    clock) against a plain table scan into the same columns
    (bench/tree_scan.c), at 100k and 300k notes; then 300k over 100k. With
    a second build, both builds' answers are compared first."""
    readers = [("penmoor", os.path.join(HERE, "out", "tree_read"))]
    if args.ab_tree_read:
        readers.insert(0, ("A", os.path.abspath(args.ab_tree_read)))
        readers[1] = ("B", readers[1][1])
    scan = os.path.join(HERE, "out", "tree_scan")
    medians = {}
    for notes in (100000, 300000):
        v = Vault(args.work, notes, args.seed)
        v.indexed(args.cli, template)
        for position in (0, 4):  # Alphabetical, Manual
            name = ORDERS[position][0]
            same_tree_answers(readers, v, position)
            steps = [lambda _, r=r: timed_helper([r, v.db, v.data, str(position), "columns"])
                     for _, r in readers]
            *a, c = alternate(args.runs, *steps, lambda _: timed_helper([scan, v.db]))
            report(f"read_tree columns {notes // 1000}k, {name}, vs. a table scan", a, c, 1.2,
                   labels=[label for label, _ in readers])
            medians[(notes, name)] = [median(x) for x in a]
    for name in ("Alphabetical", "Manual"):
        big, small = medians[(300000, name)], medians[(100000, name)]
        for (label, _), b, s in zip(readers, big, small):
            print(f"  read_tree columns 300k / 100k, {name} ({label}): {b / s:.2f}x "
                  f"(goal <= 3.3x)", flush=True)


def fig_reconcile_same(args, v, bs):
    for b in bs:
        b.call("reconcile_tree", root=v.data)
    walker = [os.path.join(HERE, "out", "stat_walk"), v.data]

    def base(_round):
        t0 = time.perf_counter()
        subprocess.run(walker, check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - t0

    *a, c = alternate(args.runs, *[lambda _, b=b: b.call("reconcile_tree", root=v.data)[0]
                                   for b in bs], base)
    report(f"reconcile_tree {v.notes // 1000}k, nothing changed", a, c, 0.6)
    # Beside it, the floor of a walk on the machine's cores: the same stat
    # walk on 8 threads.
    wide = [os.path.join(HERE, "out", "stat_walk"), "-j", "8", v.data]
    *a8, c8 = alternate(args.runs, *[lambda _, b=b: b.call("reconcile_tree", root=v.data)[0]
                                     for b in bs], lambda _: timed_run(wide))
    report(f"reconcile_tree {v.notes // 1000}k, nothing changed, vs. stat walk on 8 threads",
           a8, c8, None)


def drop_caches():
    """Empties the page cache (root only), so that the step after it reads
    the disk."""
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def timed_run(argv):
    t0 = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t0


def fig_reconcile_cold(args, v, bs):
    """reconcile_tree of the unchanged vault with the page cache emptied
    before every step, against the one-thread stat walk emptied the same
    way (the index's file is read cold too)."""
    try:
        drop_caches()
    except OSError as e:
        print(f"  reconcile_cold: skipped, the page cache cannot be dropped here ({e})")
        return
    for b in bs:
        b.call("reconcile_tree", root=v.data)
    walker = [os.path.join(HERE, "out", "stat_walk"), v.data]

    def ours(b):
        drop_caches()
        return b.call("reconcile_tree", root=v.data)[0]

    def base(_round):
        drop_caches()
        return timed_run(walker)

    *a, c = alternate(args.runs, *[lambda _, b=b: ours(b) for b in bs], base)
    report(f"reconcile_tree {v.notes // 1000}k, nothing changed, cold cache", a, c, 0.5)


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


# The 10 KiB note the save figure saves.
SAVE_BODY = (("<p>" + "lorem ipsum dolor sit amet " * 12 + "</p>") * 32)[: 10 * 1024]


def save_vault(args, template):
    """A fresh copy of the indexed 10k vault (saves leave changed notes and
    snapshots behind) and its notes, sorted."""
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
    notes = sorted(os.path.join(d, n) for d, _, files in os.walk(v.data) for n in files
                   if n.endswith(".penm") and ".trash" not in d and ".snapshots" not in d)
    return v, notes


def fig_save(args, sides, template):
    # Every run saves into a fresh copy of the indexed 10k vault.
    v, notes = save_vault(args, template)
    bs = batches(sides, v.env)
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
    per_round = 100
    runs = args.runs
    if len(notes) < 2 + runs * per_round * len(bs):
        raise RuntimeError("not enough notes for the save figure")
    body = SAVE_BODY
    # Every build saves the same note again and again.
    target = notes[0]
    for b in bs:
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
    # A round of each: per_round saves of the same note, then as many of
    # fresh notes; the baselines' rounds the same.
    plain, capture = [[] for _ in bs], [[] for _ in bs]
    base, file_steps = [], []

    def ours(k):
        b = bs[k]
        plain[k].append([b.call("save_file", path=target, content=body)[0]
                         for _ in range(per_round)])
        capture[k].append([b.call("save_file", path=next(fresh), content=body)[0]
                           for _ in range(per_round)])

    def baselines(_round):
        base.append([full.call(base_line) for _ in range(per_round)])
        file_steps.append([files.call(base_line) for _ in range(per_round)])

    alternate(runs, *[lambda _, k=k: ours(k) for k in range(len(bs))], baselines)
    close_all(bs)
    full.close()
    files.close()
    if holder:
        holder.stdin.close()
        holder.wait()
    shutil.rmtree(v.home, ignore_errors=True)
    n = runs * per_round
    p50 = lambda xs: pct(xs, 50)  # noqa: E731
    p99 = lambda xs: pct(xs, 99)  # noqa: E731
    report(f"save_file 10 KiB p50, same note (n={n})", plain, base, 1.3, stat=p50)
    report(f"save_file 10 KiB p99, same note (n={n})", plain, base, None, stat=p99)
    report(f"save_file 10 KiB p50, fresh notes, each takes its snapshot (n={n})",
           capture, base, None, stat=p50)
    # For the analysis: the same saves against the file steps alone.
    report(f"save_file 10 KiB p50, same note, vs. the file steps alone (n={n})",
           plain, file_steps, None, stat=p50)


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


class Archive:
    """The folder with 10k descendants of the move, rename and trash
    figures: where it lives, where it is moved, what it is renamed."""

    def __init__(self, v):
        self.home = os.path.join(v.data, "Projects", "Archive")
        self.moved_parent = os.path.join(v.data, "Area 1")
        self.moved = os.path.join(self.moved_parent, "Archive")
        self.renamed = os.path.join(v.data, "Projects", "Archive 2")


def move_archive(b, f, src):
    """move_node of the folder at `src` to the other place; answers (its
    seconds, where the folder is now)."""
    dest_parent = f.moved_parent if src == f.home else os.path.dirname(f.home)
    dt, _ = b.call("move_node", path=src, newParent=dest_parent)
    return dt, f.moved if src == f.home else f.home


def rename_archive(b, f, src):
    """rename_folder of the folder at `src` to its other name; answers (its
    seconds, where the folder is now)."""
    dt, _ = b.call("rename_folder", path=src,
                   newName="Archive 2" if src == f.home else "Archive")
    return dt, f.renamed if src == f.home else f.home


def trash_and_restore(b, folder):
    """delete_folder, then restore_trash_item of its item; answers the
    seconds of the two."""
    t_del, _ = b.call("delete_folder", path=folder)
    _, listing = b.call("list_trash")
    items = json.loads(listing)["ok"]
    item = next(i for i in items if i["original_path"] == folder)
    t_res, answer = b.call("restore_trash_item", id=item["id"])
    if json.loads(answer)["ok"] != folder:
        raise RuntimeError(f"restored elsewhere: {answer[:200]!r}")
    return t_del + t_res


def fig_move(args, v, bs):
    f = Archive(v)
    a_path, b_path, r_path = f.home, f.moved, f.renamed
    descendants = count_below(v.db, a_path)
    state = {"at": a_path}

    def step_ours(b):
        dt, state["at"] = move_archive(b, f, state["at"])
        return dt

    def step_base(_round):
        src = state["at"]
        dst = b_path if src == a_path else a_path
        dt = timed_shell(f"mv -T {shlex.quote(src)} {shlex.quote(dst)} && sqlite3 "
                         f"{shlex.quote(v.db)} {shlex.quote(move_rows_sql(src, dst))}")
        state["at"] = dst
        return dt

    # Twice the rounds: each of them moves there and back as often.
    *a, c = alternate(args.runs * 2, *[lambda _, b=b: step_ours(b) for b in bs], step_base)
    report(f"move_node folder, {descendants} descendants", a, c, 3.0)
    if state["at"] != a_path:
        step_ours(bs[-1])

    state["at"] = a_path

    def rename_ours(b):
        dt, state["at"] = rename_archive(b, f, state["at"])
        return dt

    def rename_base(_round):
        src = state["at"]
        dst = r_path if src == a_path else a_path
        dt = timed_shell(f"mv -T {shlex.quote(src)} {shlex.quote(dst)} && sqlite3 "
                         f"{shlex.quote(v.db)} "
                         f"{shlex.quote(move_rows_sql(src, dst, os.path.basename(dst)))}")
        state["at"] = dst
        return dt

    *a, c = alternate(args.runs * 2, *[lambda _, b=b: rename_ours(b) for b in bs], rename_base)
    report(f"rename_folder, {descendants} descendants", a, c, 3.0)
    if state["at"] != a_path:
        rename_ours(bs[-1])


def fig_trash(args, v, bs):
    folder = Archive(v).home
    descendants = count_below(v.db, folder)
    below = sq(folder + "/")
    where = f"path = {sq(folder)} OR substr(path, 1, length({below})) = {below}"
    subprocess.run(["sqlite3", v.db, "CREATE TABLE IF NOT EXISTS bench_trash AS SELECT * FROM "
                    "penmoornotes WHERE 0; DELETE FROM bench_trash;"], check=True)
    held = os.path.join(v.data, ".trash", "bench-baseline")
    os.makedirs(held, exist_ok=True)

    def base(_round):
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

    *a, c = alternate(args.runs, *[lambda _, b=b: trash_and_restore(b, folder) for b in bs], base)
    report(f"delete_folder + restore_trash_item, {descendants} descendants", a, c, 3.0)
    os.rmdir(held)
    subprocess.run(["sqlite3", v.db, "DROP TABLE bench_trash;"], check=True)


def page_dist(app):
    """The built page a `penmoor` embeds: its build's PENMOOR_FRONTEND_DIST."""
    d = os.path.dirname(app)
    while d != os.path.dirname(d):
        cache = os.path.join(d, "CMakeCache.txt")
        if os.path.exists(cache):
            with open(cache) as f:
                for line in f:
                    if line.startswith("PENMOOR_FRONTEND_DIST:"):
                        return line.split("=", 1)[1].strip()
        d = os.path.dirname(d)
    return os.path.join(ROOT, "frontend", "dist")


def fig_page_read(args, sides, vaults):
    import page_read  # needs python3-selenium, python3-gi and an X server

    for v in vaults:
        sessions = []
        try:
            for side in sides:
                sessions.append(page_read.PageSession(side.app, v.home, page_dist(side.app)))
            # The roads each program has: the JSON road always, the columns
            # where its page has them.
            roads = [["columns", "json"] if s.has_columns() else ["json"] for s in sessions]
            for session, names in zip(sessions, roads):
                for name in names:
                    session.read(v.data, name)  # warm-up, not measured
            seen = [{"columns": [], "json": []} for _ in sides]
            cli_times = [[] for _ in sides]

            def road(k, name):
                seen[k][name].append(page_read.analyse(sessions[k].read(v.data, name)))

            def cli(k):
                cli_times[k].append(page_read.cli_read(sides[k].cli, v.env, v.data)[0])

            # Each program's roads and each build's CLI read in turn, the
            # order reversed every round.
            steps = []
            for k, names in enumerate(roads):
                steps += [lambda _, k=k, n=n: road(k, n) for n in names]
                steps.append(lambda _, k=k: cli(k))
            alternate(args.runs, *steps)
        finally:
            for session in sessions:
                session.close()
        k = f"{v.notes // 1000}k"
        for name, what in (("columns", "readTreeColumns to the columns"),
                           ("json", "the JSON road before it, invoke to the store's maps")):
            # A program whose page has no columns road leaves those rows to
            # the other.
            at = [i for i in range(len(sides)) if seen[i][name]]
            if not at:
                continue
            if len(at) < len(sides):
                print(f"  ({name}: only in {', '.join(sides[i].label for i in at)})")
            rs = [seen[i][name] for i in at]

            def values(key):
                return [[r[key] for r in runs] for runs in rs]

            def mids(key):
                return "/".join(f"{median(x) * 1000:.0f}" for x in values(key))

            if name == "columns":
                note = (f"(back end and shell to the ticket {mids('ticket')} ms, "
                        f"to the columns {mids('worker')} ms: the worker's fetch "
                        f"{mids('fetch')} ms and decode {mids('decode')} ms, "
                        f"stand-in store {mids('store')} ms)")
            else:
                note = (f"(page's own JSON.parse {mids('parse')} ms, "
                        f"the store's maps {mids('store')} ms)")
            report(f"read_tree {k} from the page, {what}", values("seconds"),
                   [cli_times[i] for i in at], 1.2 if name == "columns" else None, note=note,
                   base_per_side=True, labels=[sides[i].label for i in at])
            # Worst case over the rounds, against the goal's own limit.
            worst = dict(stat=max, labels=[sides[i].label for i in at])
            report(f"read_tree {k} from the page ({name}): longest main-loop stall",
                   values("stall"), 0.050, 1.0,
                   note=f"(against the 50 ms limit; median of the rounds {mids('stall')} ms)",
                   **worst)
            if name == "columns":
                report(f"read_tree {k} from the page ({name}): longest frame gap", values("gap"),
                       0.050, 1.0, note="(against the 50 ms limit)", **worst)
            else:
                report(f"read_tree {k} from the page ({name}): longest frame gap beyond "
                       f"JSON.parse", values("gap"), 0.100, 1.0, note="(against the 100 ms limit)",
                       **worst)
                report(f"read_tree {k} from the page ({name}): the same with JSON.parse",
                       values("gap_all"), 0.050, None, note="(against the 50 ms limit)", **worst)


def fig_memory(args, sides, v):
    out = os.path.join(args.work, "read_tree.json")

    # GNU time measures from its own small process: a child forked from
    # this interpreter would inherit its peak in ru_maxrss.
    stats = os.path.join(args.work, "time.txt")

    def peak(cli, cmd_args):
        with open(out, "wb") as f:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", stats, cli] + cmd_args,
                           stdout=f, env=v.env, check=True)
        with open(stats) as f:
            return int(f.read().split()[-1]) * 1024

    read = ["read_tree", json.dumps({"root": v.data})]
    idle = alternate(3, *[lambda _, s=s: peak(s.cli, ["get_base_dir_path"]) for s in sides])
    rss = alternate(args.runs, *[lambda _, s=s: peak(s.cli, read) for s in sides])
    size = os.path.getsize(out)
    net = ", ".join(f"{median(i) / 1048576:.1f} MiB: {(median(r) - median(i)) / size:.2f}x"
                    for i, r in zip(idle, rss))
    report(f"peak RSS of read_tree {v.notes // 1000}k / answer size", rss, size, 4.0,
           unit="MiB", scale=1 / 1048576, note=f"(net of an idle run's {net})")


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
    ap.add_argument("--ab", metavar="OLD_CLI",
                    help="also run this penmoor-cli (A) beside --cli (B) in every figure")
    ap.add_argument("--ab-tree-read", metavar="OLD_TREE_READ",
                    help="also run this bench/tree_read (A) beside this build's in tree_floor")
    ap.add_argument("--ab-app", metavar="OLD_APP",
                    help="A's penmoor for the page figure (default: beside OLD_CLI)")
    args = ap.parse_args()
    args.cli = os.path.abspath(args.cli)
    args.app = os.path.abspath(args.app or os.path.join(os.path.dirname(args.cli), "penmoor"))
    only = set(args.only.split(","))
    os.makedirs(args.work, exist_ok=True)
    print(f"penmoor-cli: {args.cli}\nwork folder: {args.work}\ncores: {os.cpu_count()}, "
          f"runs per figure: {args.runs}", flush=True)

    sides = [Side("penmoor", args.cli, args.app)]
    if args.ab:
        old = os.path.abspath(args.ab)
        old_app = os.path.abspath(args.ab_app or os.path.join(os.path.dirname(old), "penmoor"))
        sides = [Side("A", old, old_app), Side("B", args.cli, args.app)]
        print(f"A/B: A is {old}, B is {args.cli}", flush=True)

    template = empty_template(args)
    v = Vault(args.work, args.notes, args.seed)
    print(f"vault of {args.notes} notes (seed {args.seed})", flush=True)
    v.generate()
    bs = batches(sides, v.env)
    if "reconcile_empty" in only or not os.path.exists(os.path.join(v.home, "decorated")):
        fig_reconcile_empty(args, v, template, bs)
        open(os.path.join(v.home, "decorated"), "w").close()
    if "read_tree" in only:
        fig_read_tree(args, v, bs)
    if "tree_floor" in only:
        fig_tree_floor(args, template)
    if "reconcile_same" in only:
        fig_reconcile_same(args, v, bs)
    if "reconcile_cold" in only:
        fig_reconcile_cold(args, v, bs)
    close_all(bs)
    if "page_read" in only:
        small = Vault(args.work, 10000, args.seed)
        small.indexed(args.cli, template)
        fig_page_read(args, sides, [small, v])
    bs = batches(sides, v.env)
    if "move" in only:
        fig_move(args, v, bs)
    if "trash" in only:
        fig_trash(args, v, bs)
    close_all(bs)
    if "memory" in only:
        fig_memory(args, sides, v)
    if "save" in only:
        fig_save(args, sides, template)
    rounds.print_table(ab=len(sides) == 2)


if __name__ == "__main__":
    main()
