"""Running a seed: executing its plan, shrinking a failure to the shortest
failing prefix, keeping what the failure left, and the replay command."""

import os
import shutil
import sys
import time
import traceback

from ..harness import keep_failure
from .checks import Mismatch
from .planning import describe, plan
from .run import Run


class Failure(Exception):
    def __init__(self, index, action, error):
        super().__init__("action %d (%s): %s" % (index, describe(action) if action else "start",
                                                 error))
        self.index = index
        self.action = action
        self.error = error


def execute(tools, seed, actions, name, verbose=False, keep=None):
    """Runs the actions on a fresh vault; raises Failure at the first that
    breaks the model. Answers the run's statistics."""
    run = Run(tools, seed, name, verbose)
    index, action = -1, None
    try:
        run.start()
        for index, action in enumerate(actions):
            t0 = time.monotonic()
            run.do(action)
            if verbose:
                print(" %s (%.1fs)" % (describe(action), time.monotonic() - t0), flush=True)
        index, action = len(actions), None
        run.check("the last action")
        return run.stats, run.lost
    except Exception as e:  # every failure of a step is the run's finding
        if keep is not None:
            keep(run)
        raise Failure(index, action, e) from e
    finally:
        run.close()


def shrink(tools, seed, actions, failed_at, name, log=print, tries=3):
    """The shortest prefix of `actions` that still fails, by halving: a prefix
    of `lo` actions passes, one of `hi` fails. A failure that hangs on timing
    may not come back at once, so a prefix passes only after `tries` runs."""
    lo, hi = 0, min(failed_at + 1, len(actions))
    last = None
    while hi - lo > 1:
        mid = (lo + hi) // 2
        failure = None
        for attempt in range(tries):
            try:
                execute(tools, seed, actions[:mid], "%s-shrink%d" % (name, mid))
            except Failure as f:
                failure = f
                break
        if failure is None:
            log("  a prefix of %d actions passes (%d runs)" % (mid, tries))
            lo = mid
        else:
            log("  a prefix of %d actions fails: %s" % (mid, str(failure.error).splitlines()[0]))
            hi, last = mid, failure
    return hi, last


def keep_run_failure(run, folder):
    """What a failed run leaves in `folder`: the display (the X server's
    whole screen, native dialogs included), the page, the application's
    output, and the vault as the failure left it."""
    shutil.rmtree(folder, ignore_errors=True)
    kept = keep_failure(run.app, folder, whole_display=True)
    if getattr(run, "root", None) and os.path.isdir(run.root):
        # The vault as the failure left it, trash and snapshots included.
        shutil.copytree(run.root, os.path.join(folder, "vault"), symlinks=True)
        kept.append("vault/")
    return kept


def replay_command(seed, prefix):
    return ("xvfb-run -a -s \"-screen 0 1280x800x24\" dbus-run-session -- /usr/bin/python3 "
            "e2e/no_edit_lost.py --app build/backend/penmoor --cli build/backend/penmoor-cli "
            "--wm-close build/backend/tests/shell/wm_close --seed %d --prefix %d --no-shrink "
            "--verbose" % (seed, prefix))


def run_seed(tools, seed, count, prefix=None, shrink_failure=True, verbose=False,
             shrink_until=None):
    """Runs the seed's plan; on a failure prints it with the shortest failing
    prefix. Answers (passed, actions done)."""
    actions = plan(seed, count)
    if prefix is not None:
        actions = actions[:prefix]
    name = "no_edit_lost-%d" % seed
    folder = os.path.join(tools.artifacts, name)
    started = time.monotonic()

    def keep(run):
        try:
            kept = keep_run_failure(run, folder)
            print("kept for the failure: %s in %s" % (", ".join(kept), folder))
        except Exception as e:  # keeping files must not hide the failure
            print("note: could not keep the failure's files: %s" % e)

    try:
        stats, lost = execute(tools, seed, actions, name, verbose, keep)
    except Failure as f:
        print("FAIL seed %d after %.0fs at %s" % (seed, time.monotonic() - started, f))
        if not isinstance(f.error, Mismatch):
            traceback.print_exception(type(f.error), f.error, f.error.__traceback__,
                                      file=sys.stdout)
        done = max(f.index, 0)
        if not shrink_failure or f.index < 0:
            print("replay: " + replay_command(seed, f.index + 1))
            return False, done
        print("shrinking seed %d (a prefix of %d actions fails) ..." % (seed, f.index + 1))
        shortest, last = shrink(tools, seed, actions, f.index, name,
                                log=lambda text: print(text, flush=True))
        if last is None and shortest == f.index + 1:
            print("the failing prefix of %d actions is the shortest found" % shortest)
        else:
            print("shortest failing prefix: %d actions; its failure: %s" % (shortest, last))
        print("seed %d, shortest failing prefix %d; replay: %s"
              % (seed, shortest, replay_command(seed, shortest)))
        return False, done
    kills = stats.get("kills", 0)
    print("PASS seed %d: %d actions, %d checks, %d restarts, %d kills%s in %.0fs" % (
        seed, len(actions), stats["checks"], stats.get("restarts", 0), kills,
        " (typing lost per kill: %s ms)" % ", ".join("%.0f" % x for x in lost) if lost else "",
        time.monotonic() - started), flush=True)
    if verbose:
        print("   " + ", ".join("%s %d" % kv for kv in sorted(stats.items())))
    return True, len(actions)
