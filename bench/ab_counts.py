#!/usr/bin/env python3
"""Instructions and system calls of the back-end figures' commands, build A
beside build B: the commands each figure of run.py times (run.py's own
steps) run in one `penmoor-cli --batch` under callgrind (instructions
executed, the same from run to run whatever the machine's load) and under
`strace -f -c` (system calls), less an idle batch of the same build (one
`get_base_dir_path`: the start-up and the exit). Where a timed A/B of
run.py leaves a difference within the spread of its rounds, these counts
say whether the code does more work.

See bench/README.md. usage: ab_counts.py --ab OLD_CLI [--cli NEW_CLI] [--work DIR]
                                         [--notes N] [--seed S] [--only a,b,...]
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside run.py
import run  # noqa: E402

FIGURES = ["reconcile_empty", "read_tree", "reconcile_same", "move", "rename", "trash", "save",
           "save_fresh"]
SAVES = 100


def callgrind(out):
    return ["valgrind", "-q", "--tool=callgrind", "--callgrind-out-file=" + out], read_callgrind


def read_callgrind(out):
    with open(out) as f:
        for line in f:
            if line.startswith("summary:"):
                return {"instructions": int(line.split()[1])}
    raise RuntimeError("no summary in " + out)


def strace(out):
    return ["strace", "-f", "-c", "-o", out], read_strace


def read_strace(out):
    """Calls per system call; futex left out (threads meeting, not work)."""
    calls = {}
    with open(out) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5 or not fields[0][0].isdigit() or fields[-1] in ("total", "futex"):
                continue
            calls[fields[-1]] = int(fields[3])
    return calls


def counted(cli, env, steps, tool):
    """What `tool` counts of one batch of `cli` running `steps(batch)`."""
    with tempfile.TemporaryDirectory(prefix="penmoor-ab-counts-") as tmp:
        out = os.path.join(tmp, "out")
        wrap, read = tool(out)
        b = run.Batch(cli, env, wrap=wrap)
        try:
            steps(b)
        finally:
            b.close()
        return read(out)


def net(counts, idle):
    return {k: counts.get(k, 0) - idle.get(k, 0) for k in set(counts) | set(idle)}


class Figure:
    """A figure's commands: `prepare(side)` before each counted batch (not
    counted) answers the vault to run on, `steps(batch)` are counted."""

    def __init__(self, name, steps, prepare):
        self.name, self.steps, self.prepare = name, steps, prepare


def figures(args, sides, template, v, only):
    f = run.Archive(v)
    out = []

    def same(side):
        return v

    if "reconcile_empty" in only:
        def empty(side):
            v.reset_db(template)
            return v

        def decorated(b):
            b.call("reconcile_tree", root=v.data)
            # Decorated again, as run.py leaves the vault for its figures.
            run.decorate(v)

        out.append(Figure("reconcile_tree into an empty index", decorated, empty))
    if "read_tree" in only:
        for name, _ in run.ORDERS:
            def read(b, name=name):
                b.call("set_order", order=name)  # the order is the process's own
                b.call("read_tree", root=v.data)

            out.append(Figure(f"read_tree, {name}", read, same))
    if "reconcile_same" in only:
        out.append(Figure("reconcile_tree, nothing changed",
                          lambda b: b.call("reconcile_tree", root=v.data), same))
    if "move" in only:
        def there_and_back(b):
            _, at = run.move_archive(b, f, f.home)
            run.move_archive(b, f, at)

        out.append(Figure("move_node of the 10k folder there and back", there_and_back, same))
    if "rename" in only:
        def renamed_and_back(b):
            _, at = run.rename_archive(b, f, f.home)
            run.rename_archive(b, f, at)

        out.append(Figure("rename_folder of the 10k folder and back", renamed_and_back, same))
    if "trash" in only:
        out.append(Figure("delete_folder + restore_trash_item of the 10k folder",
                          lambda b: run.trash_and_restore(b, f.home), same))
    for kind in ("save", "save_fresh"):
        if kind not in only:
            continue
        # A fresh copy of the 10k vault for every counted batch.
        state = {}

        def copy(side, kind=kind):
            sv, notes = run.save_vault(args, template)
            state["notes"] = notes
            b = run.Batch(side.cli, sv.env)
            b.call("save_file", path=notes[0], content=run.SAVE_BODY)  # its capture, not counted
            b.close()
            return sv

        def saves(b, kind=kind):
            notes = state["notes"]
            for i in range(SAVES):
                path = notes[0] if kind == "save" else notes[2 + i]
                b.call("save_file", path=path, content=run.SAVE_BODY)

        what = "the same note" if kind == "save" else "fresh notes (each takes its snapshot)"
        out.append(Figure(f"{SAVES} save_file of 10 KiB, {what}", saves, copy))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=os.path.join(run.ROOT, "build", "backend", "penmoor-cli"))
    ap.add_argument("--ab", required=True, metavar="OLD_CLI")
    ap.add_argument("--work", default=os.environ.get("PENMOOR_BENCH_DIR", "/tmp/penmoor-bench"))
    ap.add_argument("--notes", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--only", default=",".join(FIGURES))
    args = ap.parse_args()
    args.cli = os.path.abspath(args.cli)
    only = set(args.only.split(","))
    sides = [run.Side("A", os.path.abspath(args.ab), None), run.Side("B", args.cli, None)]
    print(f"A: {sides[0].cli}\nB: {sides[1].cli}", flush=True)

    template = run.empty_template(args)
    v = run.Vault(args.work, args.notes, args.seed)
    v.indexed(args.cli, template)
    tools = (("instructions", callgrind), ("system calls", strace))
    idle = {(s.label, t): counted(s.cli, v.env, lambda b: b.call("get_base_dir_path"), tool)
            for s in sides for t, tool in tools}
    rows = []
    for fig in figures(args, sides, template, v, only):
        per = {}
        for t, tool in tools:
            for s in sides:
                vault = fig.prepare(s)
                per[(s.label, t)] = net(counted(s.cli, vault.env, fig.steps, tool),
                                        idle[(s.label, t)])
        ir = [per[(s.label, "instructions")]["instructions"] for s in sides]
        calls = [sum(per[(s.label, "system calls")].values()) for s in sides]
        a_sys, b_sys = per[("A", "system calls")], per[("B", "system calls")]
        moved = ", ".join(f"{k} {a_sys.get(k, 0)} -> {b_sys.get(k, 0)}"
                          for k in sorted(set(a_sys) | set(b_sys))
                          if a_sys.get(k, 0) != b_sys.get(k, 0))
        rows.append((fig.name, ir, calls, moved))
        print(f"  {fig.name}: instructions A {ir[0]:,} B {ir[1]:,} (B/A {ir[1] / ir[0]:.4f}); "
              f"system calls A {calls[0]:,} B {calls[1]:,}" + (f" ({moved})" if moved else ""),
              flush=True)

    shutil.rmtree(os.path.join(args.work, "save-copy"), ignore_errors=True)

    print("\n| figure | A instructions | B instructions | B/A | A system calls | "
          "B system calls | B/A |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, ir, calls, _ in rows:
        print(f"| {name} | {ir[0]:,} | {ir[1]:,} | {ir[1] / ir[0]:.4f} | {calls[0]:,} | "
              f"{calls[1]:,} | {calls[1] / calls[0]:.4f} |")
    for name, _, _, moved in rows:
        if moved:
            print(f"- {name}: system calls that differ (A -> B): {moved}")


if __name__ == "__main__":
    sys.exit(main())
