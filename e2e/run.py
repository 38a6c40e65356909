#!/usr/bin/python3
"""Runs real-window page cases: `run.py --app build/backend/penmoor
--cli build/backend/penmoor-cli --wm-close build/backend/tests/shell/wm_close
[--artifacts DIR] [--shots] [MODULE[.CASE] ...]` (no names: every case).
Each case gets a fresh environment and its own application. Exits 77
without a display (CTest counts it skipped), 1 when a case failed."""

import argparse
import ast
import importlib
import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

MODULES = ["start", "notes", "title", "lifecycle", "panels", "editor", "dnd", "signals", "menus", "trash",
           "desktop",
           "themes", "no_edit_lost", "saves", "outside", "long_folders"]


def _decorator(node):
    """None when the node is no `@case`, else whether it says serial=True."""
    if isinstance(node, ast.Name) and node.id == "case":
        return False
    if isinstance(node, ast.Call) and getattr(node.func, "id", None) == "case":
        return any(k.arg == "serial" and ast.literal_eval(k.value) for k in node.keywords)
    return None


def listed_cases():
    """Every case with whether it must run alone ("serial": it measures the
    page's own timers against the keys, which a busy machine stretches), read
    from the `@case` decorators without importing the modules (the build
    lists them at configure time, where selenium need not be importable)."""
    out = []
    for m in MODULES:
        path = os.path.join(HERE, "cases", m + ".py")
        if not os.path.exists(path):
            continue
        for node in ast.parse(open(path).read()).body:
            if isinstance(node, ast.FunctionDef):
                marks = [s for s in map(_decorator, node.decorator_list) if s is not None]
                if marks:
                    out.append(("%s.%s" % (m, node.name), marks[0]))
    return out


def all_cases():
    from penmoor_e2e.cases import registered

    cases, modes = {}, []
    for m in MODULES:
        try:
            importlib.import_module("cases." + m)
        except ModuleNotFoundError as e:
            if e.name == "cases." + m:
                continue
            raise
        for name, func, serial in registered("cases." + m):
            cases["%s.%s" % (m, name)] = func
            modes.append(("%s.%s" % (m, name), serial))
    # What CTest was built from must be what runs.
    if sorted(listed_cases()) != sorted(modes):
        raise SystemExit("FAIL: the listed cases %s differ from the registered %s"
                         % (sorted(listed_cases()), sorted(modes)))
    return cases


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app")
    ap.add_argument("--cli")
    ap.add_argument("--wm-close")
    ap.add_argument("--artifacts", default=os.path.join(os.getcwd(), "e2e-artifacts"))
    ap.add_argument("--shots", action="store_true", help="keep a screenshot of each named step")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("names", nargs="*")
    opts = ap.parse_args()

    if opts.list:
        for name, serial in listed_cases():
            print("%s %s" % (name, "serial" if serial else "parallel"))
        return 0
    cases = all_cases()
    chosen = [n for n in cases if not opts.names
              or any(n == want or n.startswith(want + ".") for want in opts.names)]
    if not chosen:
        print("FAIL: no case named %s" % " ".join(opts.names))
        return 1

    if not os.environ.get("DISPLAY"):
        print("SKIP: no DISPLAY (run under xvfb-run)")
        return 77
    missing = [t for t in ("WebKitWebDriver", "xdotool") if shutil.which(t) is None]
    if missing:
        # Not a skip: set-up installs them (webkit2gtk-driver, xdotool).
        print("FAIL: missing test tools: " + ", ".join(missing))
        return 1
    for what, path in (("--app", opts.app), ("--cli", opts.cli), ("--wm-close", opts.wm_close)):
        if not path or not os.access(path, os.X_OK):
            print("FAIL: %s %r is not a program" % (what, path))
            return 1

    from penmoor_e2e.harness import Tools, run_case

    tools = Tools(os.path.abspath(opts.app), os.path.abspath(opts.cli),
                  os.path.abspath(opts.wm_close), os.path.abspath(opts.artifacts), opts.shots)
    failed = sum(run_case(n, cases[n], tools) for n in chosen)
    print("%d passed, %d failed" % (len(chosen) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
