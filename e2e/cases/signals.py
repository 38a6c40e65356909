"""Termination signals in the real window: a logout's or a kill's SIGTERM
right after typing is the exit request, so the page saves what is not saved
yet and the application ends with status 0."""

import os
import signal
import time

from penmoor_e2e import harness
from penmoor_e2e.cases import case
from penmoor_e2e.primitives import check, wait_for

from .editor import _open_note

QUIET = 0.4  # the page's autosave quiet time, in seconds


def launch_with_exit_status(case):
    """Launches the application under a shell that records its exit status;
    answers the page, the application's pid and the status to read."""
    status = harness.shell.ExitStatus(case.tools.app, case.env)
    t = case.tools
    case.tools = harness.Tools(status.wrapper, t.cli, t.wm_close, t.artifacts, t.shots)
    page = case.launch()
    app = wait_for(lambda: harness.shell.child_of(case.app.pid), 10,
                   "the application under its shell")
    return page, app, status


@case(serial=True)
def sigterm_flushes_typing(case):
    path = case.vault.note(None, "Note", "<p>start</p>")
    page, app, status = launch_with_exit_status(case)
    _open_note(page, "Note", "start")
    page.editor.focus_end()
    last_key = page.editor.type(" typed late")
    unsaved = case.vault.body(path) == "<p>start</p>"
    os.kill(app, signal.SIGTERM)
    quiet = time.monotonic() - last_key
    check(quiet < QUIET, "the signal came %.2fs after the last key" % quiet)
    check(unsaved, "the edit was saved before the signal: nothing was left to flush")

    code = status.read(10)
    check(code == 0, "exit status %s" % code)
    check(case.vault.body(path) == "<p>start typed late</p>",
          "the body on disk: %r" % case.vault.body(path))
    # The save came after the exit request, and the exit after the save.
    lines = case.app.log().splitlines()
    after = lambda start, part: next((i for i in range(start + 1, len(lines))
                                      if part in lines[i]), None)
    requested = after(-1, "[trace] emit app://exit-requested")
    saved = requested is not None and after(requested, "[trace] invoke save_file")
    check(saved and after(saved, "[trace] invoke exit_app"),
          "no exit request, then save, then exit_app in the output")
