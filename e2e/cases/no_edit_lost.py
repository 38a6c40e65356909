"""No edit is ever lost: seeded runs of user actions through the real window,
each step checked against a model of what the vault must hold (the runner is
penmoor_e2e/runner/; e2e/no_edit_lost.py runs it from the command line and
runs the long campaign with PENMOOR_LONG=1). Here a few bounded seeds."""

from penmoor_e2e.cases import case
from penmoor_e2e.primitives import Fail
from penmoor_e2e.runner import run_seed

ACTIONS = 30


def _seed(c, seed):
    # The runner makes its own environments; this case's stays unused.
    ok, _ = run_seed(c.tools, seed, ACTIONS, shrink_failure=False)
    if not ok:
        raise Fail("seed %d lost or misplaced text (see above)" % seed)


@case(serial=True)
def seed_101(c):
    _seed(c, 101)


@case(serial=True)
def seed_202(c):
    _seed(c, 202)


@case(serial=True)
def seed_303(c):
    _seed(c, 303)
