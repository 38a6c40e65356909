"""The case runner: a fresh environment per case, one run of the application
driven through selenium's WebKitGTK client (`Penmoor`), and `run_case`,
which gives each case its environment, vault and application and keeps a
screenshot, the page and the application's output when the case fails.

The environment and window helpers are the shell's own real-window ones
(backend/tests/shell/e2e/shell_harness.py), imported as they are; the
checks and waits are in primitives.py.
"""

import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

from selenium import webdriver
from selenium.common.exceptions import WebDriverException

from .pages import Page
from .primitives import Fail, check, limit, park_pointer, pid_alive, shell_harness as shell, wait_for
from .vault import Vault


class Tools:
    """Paths of the built programs the cases use."""

    def __init__(self, app, cli, wm_close, artifacts, shots=False):
        self.app = app
        self.cli = cli
        self.wm_close = wm_close
        self.artifacts = artifacts
        self.shots = shots


class Display:
    """An X server of the case's own (Xvfb, the size CI's has). Windows on a
    shared display cover each other, and WebKit starts no CSS animation in a
    window that is covered (it stays at its first frame, a panel off screen);
    the focus, the clipboard and the pointer are the display's too."""

    def __init__(self):
        ready_r, ready_w = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(ready_w), "-screen", "0", "1280x800x24",
                 "-nolisten", "tcp"],
                pass_fds=(ready_w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(ready_w)
        number = b""
        deadline = time.monotonic() + limit(15)
        try:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = os.read(ready_r, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(ready_r)
        if not number.strip().isdigit():
            self.close()
            raise Fail("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def close(self):
        shell.stop(self.proc)


class Env(shell.TestEnv):
    """Fresh XDG folders and instance name (the shell's TestEnv, compositing
    off as there) on a display of its own."""

    def __init__(self, name):
        super().__init__(name)
        self.display = Display()
        self.env["DISPLAY"] = self.display.name
        self.env.pop("XAUTHORITY", None)

    def close(self):
        self.display.close()
        super().close()


class Penmoor:
    """One run of the application in its window, launched by WebKitWebDriver
    through selenium. `driver` is selenium's WebKitGTK driver; `pid` the
    application's process; `log()` what the application printed (with
    PENMOOR_TRACE=1: every page call, event and console line)."""

    def __init__(self, tools, env, args=()):
        self.tools = tools
        self.env = env
        self.log_path = os.path.join(env.root, "penmoor.log")
        options = webdriver.WebKitGTKOptions()
        options.binary_location = tools.app
        for a in args:
            options.add_argument(a)
        # The application names itself "penmoor" to the automation session.
        options.set_capability("browserName", "penmoor")
        # The driver hands its environment to the application it launches;
        # the helper programs (xdotool, wm_close) find the display there too.
        os.environ.clear()
        os.environ.update(env.env)
        park_pointer()
        os.environ["PENMOOR_AUTOMATION"] = "1"
        self.driver = None
        self.pid = None
        try:
            self.driver = webdriver.WebKitGTK(options=options, service_log_path=self.log_path)
            self.driver.set_script_timeout(limit(30))
            self.pid = wait_for(lambda: shell.child_of(self.driver.service.process.pid), 10,
                                "the driver's application process")
        except BaseException:
            self.quit()
            raise
        finally:
            os.environ.pop("PENMOOR_AUTOMATION", None)

    # --- what the application printed -------------------------------------

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def count(self, line_part):
        return sum(1 for l in self.log().splitlines() if line_part in l)

    def saves(self):
        """How many save_file calls the page has made so far."""
        return self.count("[trace] invoke save_file")

    def calls_answered(self):
        """Whether every call the page has made so far has been answered."""
        lines = self.log().splitlines()
        return (sum(l.startswith("[trace] invoke ") for l in lines)
                == sum(l.startswith("[trace] answer ") for l in lines))

    # --- the page ---------------------------------------------------------

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def js_async(self, script, *args):
        """`script` ends by calling done(value)."""
        body = "const done = arguments[arguments.length - 1];\n" + script
        return self.driver.execute_async_script(body, *args)

    def invoke(self, cmd, args=None):
        """A command through the page's own bridge; answers {ok} or {err}."""
        return self.js_async("""
          window.__PENMOOR__.invoke(arguments[0], arguments[1]).then(
            (v) => done({ok: v}), (e) => done({err: e instanceof Error ? e.message : String(e)}));""",
                             cmd, args or {})

    def clipboard(self, text):
        """Puts `text` on the display's clipboard, through the application's
        own clipboard plugin (the application then owns the clipboard)."""
        got = self.invoke("plugin:clipboard-manager|write_text", {"text": text})
        check(got == {"ok": None}, "clipboard write: %r" % got)

    def screenshot(self, path):
        """The window as painted once the page's last change reached the
        screen (two animation frames later), taken from the X server:
        WebKitWebDriver's screenshot never answers without compositing."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.painted()
        subprocess.run(["import", "-window", self.window(), path], check=True, timeout=limit(20))
        return True

    def painted(self):
        """Waits until the page's last change has reached the screen: two
        animation frames later."""
        self.js_async("requestAnimationFrame(() => requestAnimationFrame(() => done(0)));")

    def shot(self, name):
        """A screenshot of a step, kept when the run asks for them (--shots)."""
        if self.tools.shots:
            self.screenshot(os.path.join(self.tools.artifacts, self.env.name, name + ".png"))

    # --- the window and the process ---------------------------------------

    def alive(self):
        return self.pid is not None and pid_alive(self.pid)

    def window(self):
        return shell.find_window("Penmoor", self.pid)

    def wm_close(self, window=None):
        """The window manager's close, repeated until the application reacts
        (a close-requested event for the page, or an exit request)."""
        window = window or self.window()
        before = self.log().count("[trace] emit ")
        shell.close_window(self.tools.wm_close, window,
                           lambda: self.log().count("[trace] emit ") > before or not self.alive())

    def close_view(self):
        """Closes the web view through WebDriver: an exit request of the
        application, as when the system ends the session."""
        self.driver.close()

    def wait_exit(self, timeout=limit(15)):
        wait_for(lambda: not self.alive(), timeout, "the application to exit", step=0.05)

    def quit(self):
        """Ends the session and makes sure neither the driver nor the
        application outlives the test."""
        if self.driver is not None:
            try:
                if self.alive():
                    # Closing the session closes the window: an exit request.
                    self.driver.quit()
            except WebDriverException:
                pass  # the window went while the session ended
            finally:
                self.driver.service.stop()
        if self.pid is not None:
            deadline = time.monotonic() + limit(5)
            while pid_alive(self.pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if pid_alive(self.pid):
                os.kill(self.pid, signal.SIGKILL)
        self.driver = None


def keep_failure(app, folder, whole_display=False):
    """What a failure leaves in `folder`: a screenshot (the window as painted;
    with `whole_display`, the X server's whole screen, native dialogs
    included, taken even when the application has gone), the page's last
    panel and pointer changes, the page's source and the application's
    output. Answers the names kept."""
    os.makedirs(folder, exist_ok=True)
    kept = []
    page_up = app is not None and app.driver is not None and app.alive()
    shot = os.path.join(folder, "failure.png")
    if whole_display:
        if subprocess.run(["import", "-window", "root", shot], capture_output=True,
                          timeout=limit(30)).returncode == 0:
            kept.append("failure.png")
    elif page_up:
        try:
            app.screenshot(shot)
            kept.append("failure.png")
        except Exception as e:
            print("note: no screenshot: %s" % e)
    if page_up:
        try:
            probe = app.js("return window.__e2eProbe || []")
            with open(os.path.join(folder, "probe.txt"), "w") as f:
                f.write("\n".join(probe) + "\n")
            kept.append("probe.txt")
            print("the page's last panel and pointer changes:\n  " + "\n  ".join(probe[-15:]))
        except Exception as e:
            print("note: no probe: %s" % e)
        try:
            with open(os.path.join(folder, "page.html"), "w") as f:
                f.write(app.js("return document.documentElement.outerHTML"))
            kept.append("page.html")
        except Exception as e:
            print("note: no page source: %s" % e)
    if app is not None:
        with open(os.path.join(folder, "penmoor.log"), "w") as f:
            f.write(app.log())
        kept.append("penmoor.log")
    return kept


class Case:
    """What a case receives: its environment, the tools, the vault, and the
    application once `launch` has started it (closed at the end)."""

    def __init__(self, name, tools):
        self.name = name
        self.tools = tools
        self.env = Env(name)
        self.vault = Vault(tools.cli, self.env)
        self.app = None

    def launch(self, args=()):
        check(self.app is None or not self.app.alive(), "the application is already running")
        self.app = Penmoor(self.tools, self.env, args)
        page = Page(self.app)
        page.wait_loaded()
        return page

    def close(self):
        if self.app is not None:
            self.app.quit()
        self.env.close()


def run_case(name, func, tools):
    shutil.rmtree(os.path.join(tools.artifacts, name), ignore_errors=True)
    case = Case(name, tools)
    started = time.monotonic()
    try:
        func(case)
        print("PASS %s (%.1fs)" % (name, time.monotonic() - started))
        return 0
    except Exception as e:
        print("FAIL %s (%.1fs): %s" % (name, time.monotonic() - started, e))
        traceback.print_exc(file=sys.stdout)
        folder = os.path.join(tools.artifacts, name)
        try:
            kept = keep_failure(case.app, folder)
            print("kept for the failure: %s in %s" % (", ".join(kept), folder))
        except Exception as keep_error:
            print("note: could not keep the failure's files: %s" % keep_error)
        if case.app is not None:
            tail = case.app.log().splitlines()[-40:]
            print("last lines of the application's output:\n  " + "\n  ".join(tail))
        return 1
    finally:
        case.close()
