"""The no-edit-lost runner: from a seed, a sequence of user actions through the
real window, each checked against a model of what the vault must hold.

The plan of a seed is a list of actions drawn up front from the seed alone
(`plan`): what to type and how fast, which titles and names, how each edit
ends, and random numbers that pick the note, folder or row an action works
on when it runs. Any prefix of a plan is therefore the same actions again,
which is what shrinking replays. `Run` executes a plan against a fresh
vault and application, keeps the model (`model.Vault` plus what the page
shows: the open note, the active folder, the title field) and compares it
with the disk and the index after every step that must have written.

The modules: `planning` (the seed's actions), `run` (`Run`: set-up, the page's
state, choosing rows), `actions` and `moves` (one method per kind of action), `checks`
(the model against disk, index and page) and `seed` (running a seed,
shrinking a failure, the replay command).
"""

from .checks import Mismatch
from .planning import describe, plan
from .run import Run
from .seed import Failure, execute, keep_run_failure, replay_command, run_seed, shrink

__all__ = ["Failure", "Mismatch", "Run", "describe", "execute", "keep_run_failure", "plan",
           "replay_command", "run_seed", "shrink"]
