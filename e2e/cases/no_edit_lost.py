"""No edit is ever lost: seeded runs of user actions through the real window,
each step checked against a model of what the vault must hold (the runner is
penmoor_e2e/runner.py; e2e/no_edit_lost.py runs it from the command line and
runs the long campaign with PENMOOR_LONG=1). Here a few bounded seeds."""

from penmoor_e2e.primitives import Fail
from penmoor_e2e.runner import run_seed

ACTIONS = 30


def _seed(seed):
    def case(c):
        # The runner makes its own environments; this case's stays unused.
        ok, _ = run_seed(c.tools, seed, ACTIONS, shrink_failure=False)
        if not ok:
            raise Fail("seed %d lost or misplaced text (see above)" % seed)

    return case


CASES = {"seed_101": _seed(101), "seed_202": _seed(202), "seed_303": _seed(303)}
SERIAL = ["seed_101", "seed_202", "seed_303"]
