"""One run of the application window for the page benchmarks, driven through
the real-window page tests' harness (selenium's WebKitGTK client and the page
objects of e2e/penmoor_e2e), on a vault that outlives the run."""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "e2e"))

from penmoor_e2e import harness, primitives  # noqa: E402,F401  (run.py's waits and checks)
from penmoor_e2e.pages import Page  # noqa: E402


def program_labels(paths):
    """A short name for each program of a run: "penmoor" for one alone, else the folder
    its `build/` is in (as /work/wt/NAME/build/backend/penmoor), kept apart by primes."""
    if len(paths) == 1:
        return ["penmoor"]
    labels = []
    for path in paths:
        parts = os.path.abspath(path).split(os.sep)
        label = parts[parts.index("build") - 1] if "build" in parts[1:] else os.path.basename(path)
        while label in labels:
            label += "'"
        labels.append(label)
    return labels


def loads_later_parts(app):
    """Whether the program's page loads parts after its first frame (and marks
    penmoor:later-parts once they are in): a build of a commit from before that change,
    in a checkout of its own, has no such mark to wait for. Told from the checkout's
    sources; a program outside a checkout is taken to be as this one."""
    parts = os.path.abspath(app).split(os.sep)
    if "build" not in parts[1:]:
        return True
    checkout = os.sep.join(parts[:parts.index("build")])
    if not os.path.isdir(os.path.join(checkout, "frontend", "src")):
        return True
    return any(os.path.exists(os.path.join(checkout, "frontend", "src", folder, "laterParts.ts"))
               for folder in ("parts", "app"))


# The application's own folder beside the vault in its XDG_DATA_HOME: the settings store
# (sort order, theme, switches) and the web view's storage.
APP_DATA = "com.penmoornotes.app"


def bench_env(data_home, compositing, trace=False):
    """The environment of one benchmarked program: `data_home` as its
    XDG_DATA_HOME (None: a fresh one), fresh config and cache folders, its
    own instance name, no trace output, the accessibility bus off, and the
    web view's compositing as asked. A kept `data_home` loses what an
    earlier run stored beside its vault (a sort order chosen, a switch
    turned), so every run starts from the same settings. With `trace`, the
    shell's trace goes to the harness's log (the start's pieces read the
    commands' times there). Answers (env, scratch folder)."""
    if data_home is not None:
        shutil.rmtree(os.path.join(data_home, APP_DATA), ignore_errors=True)
    scratch = tempfile.mkdtemp(prefix="penmoor-bench-page-")
    env = dict(os.environ)
    env.update(
        XDG_DATA_HOME=data_home or os.path.join(scratch, "data"),
        XDG_CONFIG_HOME=os.path.join(scratch, "config"),
        XDG_CACHE_HOME=os.path.join(scratch, "cache"),
        PENMOOR_INSTANCE_ID="bench-page-%d-%s" % (os.getpid(), os.path.basename(scratch)),
        NO_AT_BRIDGE="1",
    )
    for var in ("PENMOOR_TRACE", "PENMOOR_AUTOMATION", "WEBKIT_DISABLE_COMPOSITING_MODE"):
        env.pop(var, None)
    if not compositing:
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    if trace:
        env["PENMOOR_TRACE"] = "1"
    return env, scratch


class _Env:
    """What the harness's `Penmoor` needs of an environment."""

    def __init__(self, env, root, name):
        self.env = env
        self.root = root
        self.name = name


class Session:
    """The application under WebDriver with its page objects (`page`)."""

    def __init__(self, app, data_home, compositing, first_script=None, trace=False):
        """`first_script`, when given (a script and its arguments), runs as
        soon as the driver has the window, before the page is waited for (it
        may find the page still loading)."""
        env, self.scratch = bench_env(data_home, compositing, trace)
        self.data = os.path.join(env["XDG_DATA_HOME"], "Penmoor Notes", "data")
        tools = harness.Tools(app, None, None, self.scratch)
        saved = dict(os.environ)
        try:
            self.app = harness.Penmoor(tools, _Env(env, self.scratch, "bench"))
        finally:
            # The harness hands the driver its environment through ours.
            os.environ.clear()
            os.environ.update(saved)
        self.page = Page(self.app)
        if first_script is not None:
            self.app.js(*first_script)
        self.page.wait_loaded(later_parts=loads_later_parts(app))

    def js(self, script, *args):
        return self.app.js(script, *args)

    def js_async(self, script, *args):
        return self.app.js_async(script, *args)

    def close(self):
        try:
            self.app.quit()
        finally:
            shutil.rmtree(self.scratch, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
