"""Shared pieces of the real-window tests: a fresh environment per test, the
application process with its output collected, the window found by title,
and a small WebDriver client (python stdlib only) for WebKitWebDriver.

Every wait is bounded; every step that a bare X server may drop (a close
request without a window manager) is retried. The page tests under e2e/
build on it (e2e/penmoor_e2e/primitives.py and harness.py).
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

SKIP = 77  # CTest SKIP_RETURN_CODE


def skip_without_display():
    if not os.environ.get("DISPLAY"):
        print("SKIP: no DISPLAY (run under xvfb-run)")
        sys.exit(SKIP)


class Fail(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


# The limits written in these tests and the page tests are what a step needs
# on a quiet machine, with room to spare; each wait allows WAIT_SCALE times
# as much, so that a small or busy machine (two cores, or eight with twice as
# many busy processes beside) makes the tests slower and never fails them. A
# wait ends as soon as its event comes, so the factor costs time only when a
# test fails. PENMOOR_WAIT_SCALE sets it; 1 shows the waits that come close.
WAIT_SCALE = float(os.environ.get("PENMOOR_WAIT_SCALE") or 5)


def limit(seconds):
    """The limit a wait of `seconds` is given: WAIT_SCALE times as long."""
    return seconds * WAIT_SCALE


def wait_for(pred, timeout, what, step=0.05):
    deadline = time.monotonic() + limit(timeout)
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Fail("timed out waiting for " + what)
        time.sleep(step)


class TestEnv:
    """Fresh XDG folders and instance name; removed afterwards."""

    def __init__(self, name):
        self.root = tempfile.mkdtemp(prefix="penmoor-e2e-")
        self.name = name
        self.env = dict(os.environ)
        self.env.update(
            XDG_DATA_HOME=os.path.join(self.root, "data"),
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            XDG_CACHE_HOME=os.path.join(self.root, "cache"),
            PENMOOR_INSTANCE_ID="%s-%d-%s" % (name, os.getpid(), os.path.basename(self.root)),
            PENMOOR_TRACE="1",
            NO_AT_BRIDGE="1",
            WEBKIT_DISABLE_COMPOSITING_MODE="1",
        )
        self.env.pop("PENMOOR_AUTOMATION", None)

    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "Penmoor Notes", "data")

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Output:
    """Collects a process's stdout and stderr lines as they come."""

    def __init__(self, proc):
        self.lines = []
        self.lock = threading.Lock()
        self.threads = [
            threading.Thread(target=self._pump, args=(s,), daemon=True)
            for s in (proc.stdout, proc.stderr)
        ]
        for t in self.threads:
            t.start()

    def _pump(self, stream):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.lines.append(line)

    def has(self, text):
        with self.lock:
            return any(text in l for l in self.lines)

    def index(self, text):
        with self.lock:
            for i, l in enumerate(self.lines):
                if text in l:
                    return i
        return -1

    def dump(self):
        with self.lock:
            return "\n".join(self.lines)


class AppProcess:
    def __init__(self, binary, env, args=()):
        self.proc = subprocess.Popen(
            [binary, *args], env=env.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE
        )
        self.out = Output(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, kind, err, tb):
        # A failure carries the application's output; the process never outlives the test.
        if isinstance(err, Fail):
            err.output = self.out.dump()
        self.kill()
        return False

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout=limit(timeout))
        except subprocess.TimeoutExpired:
            raise Fail("process did not exit within %ss" % limit(timeout))

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def find_window(title, pid, timeout=20):
    """Id of a visible X window of process `pid` with exactly this title
    (tests may run side by side on one display)."""

    def search():
        r = subprocess.run(
            ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
             "--name", "^%s$" % title],
            capture_output=True,
            text=True,
        )
        ids = r.stdout.split()
        return ids[0] if ids else None

    return wait_for(search, timeout, "a visible window titled %r" % title, step=0.1)


def close_window(wm_close, window_id, done, attempts=10, spacing=1.0):
    """Sends the window manager's close until `done()` holds; a synthetic
    close is sometimes not delivered, so it is repeated (a slow machine gets
    WAIT_SCALE times the attempts, at the same spacing)."""
    for _ in range(int(limit(attempts))):
        subprocess.run([wm_close, window_id], capture_output=True)
        deadline = time.monotonic() + spacing
        while time.monotonic() < deadline:
            if done():
                return
            time.sleep(0.05)
    raise Fail("window close was never delivered")


def stop(proc, timeout=10):
    """Ends a helper process: terminated, then killed after `timeout`
    seconds should it still run."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def pid_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def child_of(parent):
    """Id of a process whose parent is `parent`, or None."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(") ", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == parent:
            return int(name)
    return None


class ExitStatus:
    """A shell that starts `binary` and records its exit status, for runs
    launched by WebKitWebDriver (the driver is the application's parent and
    would otherwise be the only one to see the status). Launch `wrapper` in
    its place; the application is then the wrapper's child."""

    def __init__(self, binary, env):
        self.path = os.path.join(env.root, "exit-status")
        self.wrapper = os.path.join(env.root, "penmoor-with-status")
        with open(self.wrapper, "w") as f:
            f.write('#!/bin/sh\n"$PENMOOR_E2E_BINARY" "$@"\necho $? > "$PENMOOR_E2E_STATUS"\n')
        os.chmod(self.wrapper, 0o755)
        env.env["PENMOOR_E2E_BINARY"] = os.path.abspath(binary)
        env.env["PENMOOR_E2E_STATUS"] = self.path

    def read(self, timeout):
        """The exit status, once the application has ended."""

        def recorded():
            try:
                with open(self.path) as f:
                    return f.read().strip() or None
            except OSError:
                return None

        return int(wait_for(recorded, timeout, "the exit status"))

    def clear(self):
        if os.path.exists(self.path):
            os.remove(self.path)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class WebDriver:
    """Just enough of the WebDriver protocol for these tests."""

    def __init__(self, binary, env, args=(), automation=True):
        self.port = free_port()
        if automation:
            env.env["PENMOOR_AUTOMATION"] = "1"
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", "--port=%d" % self.port],
            env=env.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        env.env.pop("PENMOOR_AUTOMATION", None)
        self.out = Output(self.driver)
        self.base = "http://127.0.0.1:%d" % self.port
        self.session = None
        wait_for(self._up, 15, "WebKitWebDriver to listen")
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "browserName": "penmoor",
                    "webkitgtk:browserOptions": {"binary": binary, "args": list(args)},
                }
            }
        }
        try:
            value = self._req("POST", "/session", caps, timeout=60)
        except Fail:
            self.quit()
            raise
        check("sessionId" in value, "no session: %r" % value)
        self.session = value["sessionId"]

    def __enter__(self):
        return self

    def __exit__(self, kind, err, tb):
        if isinstance(err, Fail):
            err.output = self.out.dump()
        self.quit()
        return False

    def _up(self):
        try:
            self._req("GET", "/status", timeout=2)
            return True
        except (OSError, urllib.error.URLError):
            return False

    def _req(self, method, path, body=None, timeout=30):
        data = json.dumps(body).encode() if body is not None else None
        r = urllib.request.Request(
            self.base + path, data=data, method=method,
            headers={"Content-Type": "application/json"},
        )
        try:
            with urllib.request.urlopen(r, timeout=limit(timeout)) as resp:
                return json.loads(resp.read())["value"]
        except urllib.error.HTTPError as e:
            raise Fail("WebDriver %s %s: %s" % (method, path, e.read().decode("utf-8", "replace")))

    def cmd(self, method, what, body=None, timeout=30):
        return self._req(method, "/session/%s%s" % (self.session, what), body, timeout)

    def title(self):
        return self.cmd("GET", "/title")

    def url(self):
        return self.cmd("GET", "/url")

    def run(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args, timeout=30):
        """`script` ends by calling done(value)."""
        body = "const done = arguments[arguments.length - 1];\n" + script
        return self.cmd("POST", "/execute/async", {"script": body, "args": list(args)}, timeout)

    def app_pid(self, timeout=10):
        """Process id of the application the driver launched."""
        return wait_for(lambda: child_of(self.driver.pid), timeout,
                        "the driver's application process")

    def quit(self):
        """Ends the session; the driver closes the window, which asks the
        application to exit. Failures here are not the test's subject."""
        try:
            if self.session:
                self._req("DELETE", "/session/" + self.session, timeout=30)
        except Fail as e:
            print("note: ending the session: %s" % e)
        finally:
            self.session = None
            stop(self.driver)


def main(tests):
    """Runs the named test (argv[2]) or all; argv[1] is the penmoor binary,
    argv[2..] optional helper paths handed on as keyword 'tools'."""
    skip_without_display()
    missing = [t for t in ("xdotool", "WebKitWebDriver") if shutil.which(t) is None]
    if missing:
        # Not a skip: CI must install them (xdotool, webkit2gtk-driver).
        print("FAIL: missing test tools: " + ", ".join(missing))
        sys.exit(1)
    binary = sys.argv[1]
    tools = dict(a.split("=", 1) for a in sys.argv[2:] if "=" in a)
    names = [a for a in sys.argv[2:] if "=" not in a] or list(tests)
    failed = 0
    for name in names:
        env = TestEnv(name)
        started = time.monotonic()
        try:
            tests[name](binary, env, tools)
            print("PASS %s (%.1fs)" % (name, time.monotonic() - started))
        except Exception as e:  # a failed test reports and the next one runs
            failed += 1
            print("FAIL %s: %s" % (name, e))
            extra = getattr(e, "output", None)
            if extra:
                print(extra)
        finally:
            env.close()
    sys.exit(1 if failed else 0)
