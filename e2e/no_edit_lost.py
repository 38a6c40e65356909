#!/usr/bin/python3
"""The no-edit-lost runner from the command line:

    no_edit_lost.py --app build/backend/penmoor --cli build/backend/penmoor-cli \\
      --wm-close build/backend/tests/shell/wm_close [--seed N ...] [--seeds K] \\
      [--actions N] [--prefix L] [--no-shrink] [--verbose]

Each seed draws its own plan of user actions and runs it against a fresh vault
in the real window; a failing seed prints the failing action and the shortest
prefix of its plan that still fails, found by halving, with the command that
replays it. With PENMOOR_LONG=1 the defaults are 24 seeds of 450 actions.
Run it under Xvfb: xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- ...
"""

import argparse
import os
import shutil
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def main():
    long = os.environ.get("PENMOOR_LONG") == "1"
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--wm-close", required=True)
    ap.add_argument("--artifacts", default=os.path.join(os.getcwd(), "no-edit-lost-artifacts"))
    ap.add_argument("--seed", type=int, action="append", help="a seed to run (repeatable)")
    ap.add_argument("--seeds", type=int, default=24 if long else 3,
                    help="without --seed: run seeds FIRST .. FIRST+SEEDS-1")
    ap.add_argument("--first", type=int, default=1)
    ap.add_argument("--actions", type=int, default=450 if long else 60)
    ap.add_argument("--prefix", type=int, help="run only the first PREFIX actions of the plan")
    ap.add_argument("--no-shrink", action="store_true")
    ap.add_argument("--verbose", action="store_true", help="print every action")
    ap.add_argument("--long-only", action="store_true",
                    help="skip (exit 77) unless PENMOOR_LONG=1: the long campaign as a test")
    opts = ap.parse_args()

    if opts.long_only and not long:
        print("SKIP: the long campaign runs with PENMOOR_LONG=1")
        return 77

    if not os.environ.get("DISPLAY"):
        print("SKIP: no DISPLAY (run under xvfb-run)")
        return 77
    for tool in ("WebKitWebDriver", "xdotool", "xmessage"):
        if shutil.which(tool) is None:
            print("FAIL: missing test tool %s" % tool)
            return 1

    from penmoor_e2e.harness import Tools
    from penmoor_e2e.runner import run_seed

    tools = Tools(os.path.abspath(opts.app), os.path.abspath(opts.cli),
                  os.path.abspath(opts.wm_close), os.path.abspath(opts.artifacts))
    seeds = opts.seed or list(range(opts.first, opts.first + opts.seeds))
    started = time.monotonic()
    failed, total = [], 0
    for seed in seeds:
        ok, done = run_seed(tools, seed, opts.actions, prefix=opts.prefix,
                            shrink_failure=not opts.no_shrink, verbose=opts.verbose)
        total += done
        if not ok:
            failed.append(seed)
    print("%d seeds, %d actions in %.0fs: %s" % (
        len(seeds), total, time.monotonic() - started,
        "all passed" if not failed else "FAILED seeds %s" % " ".join(map(str, failed))))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
