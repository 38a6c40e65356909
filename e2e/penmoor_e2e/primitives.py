"""What every part of the page tests uses: the failure a check raises, bounded
waits, and the display's real pointer parked outside the window.

`Fail`, `check`, `pid_alive` and `limit` (a wait's limit as given, times
the factor a slow machine is allowed) are the shell tests' own
(backend/tests/shell/e2e/shell_harness.py), so that a wait of the shell's
helpers fails with the same exception as a case's check, and every wait is
scaled in one place.
"""

import os
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHELL_E2E = os.path.join(REPO, "backend", "tests", "shell", "e2e")
if SHELL_E2E not in sys.path:
    sys.path.insert(0, SHELL_E2E)

import shell_harness  # noqa: E402
from shell_harness import Fail, check, limit, pid_alive  # noqa: E402,F401  (for the cases and pages)

from selenium.common.exceptions import WebDriverException  # noqa: E402


def wait_for(pred, timeout, what, step=0.02):
    """Polls `pred` until it answers something true; bounded. Exceptions of
    the driver while the page is between states count as not yet."""

    def probe():
        try:
            return pred()
        except WebDriverException:
            return None

    return shell_harness.wait_for(probe, timeout, what, step=step)


def holds_until(pred, deadline, what, step=0.01):
    """Checks that `pred` holds from now until `deadline` (time.monotonic),
    sampling every `step`; a last sample is taken at the deadline."""
    while True:
        now = time.monotonic()
        check(pred(), what)
        if now >= deadline:
            return
        time.sleep(min(step, max(0.0, deadline - now)))


def stays(pred, seconds, what, step=0.01):
    """Checks that `pred` holds for the next `seconds`."""
    holds_until(pred, time.monotonic() + seconds, what, step)


def park_pointer():
    """Moves the display's real pointer to the screen's last pixel, outside
    the window (it opens at 0,0, smaller than the screen): a real pointer
    over a hover zone would reach the page through crossing events. Cases
    drive the pointer through WebDriver; only a real right click moves it
    (and parks it again). Runs on the display of os.environ."""
    geometry = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                              text=True, timeout=limit(10)).stdout.split()
    w, h = (int(geometry[0]), int(geometry[1])) if len(geometry) == 2 else (1280, 800)
    subprocess.run(["xdotool", "mousemove", str(w - 1), str(h - 1)], timeout=limit(10))
