#!/usr/bin/env python3
"""Runs one script of calls, covering all 27 commands, through two builds of
penmoor-cli in --batch mode, each in a fresh data folder of its own, and
checks that both answer the same once the data folder's spelling, times and
trash ids are written as placeholders. Used by the Windows tier to hold the
Windows build (under Wine) to the Linux build's answers.

    compare_cli.py [--times FILE] --linux CLI --windows CLI.exe [--wine WINE]

Prints each answer that differs, then the two run times; exits 1 on any
difference. With --times, writes the two times as JSON for the bench.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

R = "@ROOT@"  # the data folder, normalised (forward slashes)


def script():
    """The calls, in order. An argument may be a function of the answers so
    far (by step name), for ids and times that only the run knows."""
    def last(name, pick):
        return lambda seen: pick(seen[name])

    return [
        ("base", "get_base_dir_path", {}),
        ("db", "ensure_notes_db", {}),
        ("order", "set_order", {"order": "Alphabetical"}),
        ("", "create_directory", {"path": R + "/Work"}),
        ("", "create_directory", {"path": R + "/Work/Sub"}),
        ("", "create_directory", {"path": R + "/Archive"}),
        ("plan", "create_note", {"parent": R + "/Work", "title": "Plan: Q3/Q4?"}),
        ("", "create_note", {"parent": R + "/Work", "title": "Plan Q3Q4"}),
        ("", "create_note", {"parent": R, "title": "Café €"}),
        ("", "create_note", {"parent": R, "title": "CON"}),
        ("", "create_note", {"parent": R, "title": "東京 notes"}),
        ("", "create_note", {"parent": R + "/.trash", "title": "x"}),
        ("", "save_file", {"path": R + "/Work/Plan Q3Q4.penm", "content": "<p>first</p>"}),
        ("", "save_file", {"path": R + "/Work/Plan Q3Q4.penm", "content": "<p>second</p>"}),
        ("", "read_file", {"path": R + "/Work/Plan Q3Q4.penm"}),
        ("", "read_file", {"path": R + "/Work/missing.penm"}),
        ("", "read_file", {"path": R + "/Work/a.txt"}),
        ("", "get_title", {"path": R + "/Work/Plan Q3Q4.penm"}),
        ("", "get_parent", {"path": R + "/Work/Plan Q3Q4.penm"}),
        ("", "get_parent", {"path": "notes"}),
        ("", "set_title", {"path": R + "/Work/Plan Q3Q4.penm", "newTitle": "Budget"}),
        ("", "set_title", {"path": R + "/Work/Budget.penm", "newTitle": "Budget?"}),
        ("", "set_accent", {"path": R + "/Work", "accentColor": "coral"}),
        ("", "get_accent", {"path": R + "/Work"}),
        ("", "get_accent", {"path": R + "/Archive"}),
        ("", "move_node", {"path": R + "/Work/Budget.penm", "newParent": R + "/Archive"}),
        ("", "move_node", {"path": R + "/Work", "newParent": R + "/Work/Sub"}),
        ("", "move_node", {"path": R + "/Archive/Budget.penm", "newParent": R + "/Nowhere"}),
        ("", "rename_folder", {"path": R + "/Archive", "newName": "Old: notes"}),
        ("", "rename_folder", {"path": R + "/Work", "newName": ".trash"}),
        ("", "rename_folder", {"path": R + "/Work", "newName": "   "}),
        ("tree", "read_tree", {"root": R}),
        ("", "reorder_children", {"parent": R, "orderedIds": lambda seen: [
            n["id"] for n in seen["tree"] if n["parent"] == seen["root"]][::-1]}),
        ("", "set_order", {"order": "Manual"}),
        ("", "read_directory", {"dir": R}),
        ("", "set_order", {"order": "Sideways"}),
        ("", "set_order", {"order": "Alphabetical"}),
        ("snaps", "list_snapshots", {"path": R + "/Old notes/Budget.penm"}),
        ("", "restore_snapshot", {"path": R + "/Old notes/Budget.penm",
                                  "tsMillis": last("snaps", lambda s: s[-1]["ts_millis"])}),
        ("", "restore_snapshot", {"path": R + "/Old notes/Budget.penm", "tsMillis": 42}),
        ("", "read_file", {"path": R + "/Old notes/Budget.penm"}),
        ("", "delete_file", {"path": R + "/Café €.penm"}),
        ("", "delete_folder", {"path": R + "/Work"}),
        ("", "delete_file", {"path": R + "/Gone.penm"}),
        ("trash", "list_trash", {}),
        ("", "restore_trash_item", {"id": last("trash", lambda t: t[-1]["id"])}),
        ("", "restore_trash_item", {"id": "../x"}),
        ("trash2", "list_trash", {}),
        ("", "delete_trash_item", {"id": last("trash2", lambda t: t[0]["id"])}),
        ("", "purge_trash", {"all": False}),
        ("", "purge_trash", {"all": True}),
        ("", "list_trash", {}),
        ("", "reconcile_tree", {"root": R}),
        ("", "reconcile_tree", {"root": R + "/Missing"}),
        ("", "read_tree", {"root": R}),
        ("", "no_such_command", {}),
        ("", "exit_app", {}),
    ]


def resolve(value, root, seen):
    if callable(value):
        return value(seen)
    if isinstance(value, str):
        return value.replace(R, root)
    if isinstance(value, dict):
        return {k: resolve(v, root, seen) for k, v in value.items()}
    if isinstance(value, list):
        return [resolve(v, root, seen) for v in value]
    return value


TRASH_ID = re.compile(r"^\d+-\d+$")


def normalise(value, roots):
    """The answer with the data folder as @ROOT@, times as @TIME@ and trash
    ids as @ID@, so that two runs at other moments in other folders agree."""
    if isinstance(value, str):
        for spelled in roots:
            value = value.replace(spelled, R)
        # A path joined in the system's form (the data folder's files on
        # Windows) reads with '/' after the root; the script's own names
        # hold no backslash.
        if R in value:
            value = value.replace("\\", "/")
        return "@ID@" if TRASH_ID.match(value) else value
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, int):
        return "@TIME@" if value >= 1_000_000_000 else value
    if isinstance(value, dict):
        return {k: normalise(v, roots) for k, v in value.items()}
    if isinstance(value, list):
        return [normalise(v, roots) for v in value]
    return value


def run(argv, data_home, env_home):
    env = dict(os.environ, XDG_DATA_HOME=env_home, WINEDEBUG="-all")
    os.makedirs(data_home, exist_ok=True)
    child = subprocess.Popen(argv + ["--batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             env=env, text=True, encoding="utf-8")
    seen, answers, root, roots = {}, [], None, []
    start = time.monotonic()
    for name, cmd, args in script():
        line = json.dumps({"cmd": cmd, "args": resolve(args, root or "", seen)},
                          ensure_ascii=False)
        child.stdin.write(line + "\n")
        child.stdin.flush()
        answer = json.loads(child.stdout.readline())
        if name == "base":
            base = answer["ok"]
            root = base.replace("\\", "/")
            roots = [base, root]
            seen["root"] = root
        if name and "ok" in answer:
            seen[name] = answer["ok"]
        answers.append((cmd, answer))
    child.stdin.close()
    child.wait()
    elapsed = time.monotonic() - start
    # One call with its arguments on the command line, which is read in
    # the system's own encoding: a name beyond the ANSI code page must
    # arrive whole.
    one = subprocess.run(argv + ["get_title", json.dumps({"path": root + "/東京 notes.penm"},
                                                        ensure_ascii=False)],
                         capture_output=True, env=env, text=True, encoding="utf-8")
    answers.append(("get_title (command line)",
                    {"exit": one.returncode, "out": one.stdout.strip(), "err": one.stderr.strip()}))
    return [(cmd, normalise(a, roots)) for cmd, a in answers], elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--linux", required=True)
    ap.add_argument("--windows", required=True)
    ap.add_argument("--wine", default="/usr/lib/wine/wine64")
    ap.add_argument("--times")
    opts = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        linux_home = os.path.join(tmp, "linux")
        win_home = os.path.join(tmp, "windows")
        linux, t_linux = run([opts.linux], linux_home, linux_home)
        # Wine shows the whole Linux tree as drive Z:.
        windows, t_win = run([opts.wine, opts.windows], win_home,
                             "Z:" + win_home.replace("/", "\\"))
    bad = 0
    for i, ((cmd, a), (_, b)) in enumerate(zip(linux, windows)):
        if a != b:
            bad += 1
            print(f"step {i + 1} {cmd}:\n  linux:   {json.dumps(a, ensure_ascii=False)}\n"
                  f"  windows: {json.dumps(b, ensure_ascii=False)}")
    commands = {cmd for cmd, _ in linux} - {"no_such_command", "get_title (command line)"}
    if len(commands) != 27:
        print(f"the script calls {len(commands)} commands, not the 27")
        bad += 1
    print(f"{len(linux)} calls of {len(commands)} commands; {bad} differ; "
          f"linux {t_linux:.2f} s, windows under wine {t_win:.2f} s, "
          f"ratio {t_win / t_linux:.1f}")
    if opts.times:
        with open(opts.times, "w") as f:
            json.dump({"linux_s": t_linux, "wine_s": t_win, "calls": len(linux)}, f)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
