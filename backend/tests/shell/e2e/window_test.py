"""The real application window: start-up, the page's first call, a second
launch, the window manager's close and the exit; the termination signals,
which take the same graceful exit; launch arguments that GLib would take
for its own."""

import os
import signal
import subprocess
import time

from shell_harness import (AppProcess, ExitStatus, Fail, WebDriver, check, child_of,
                           close_window, find_window, main, pid_alive, wait_for)


def lifecycle(binary, env, tools, expect_line=None):
    # A mimeapps.list the user already has: registration must keep it.
    os.makedirs(env.env["XDG_CONFIG_HOME"])
    mimeapps = os.path.join(env.env["XDG_CONFIG_HOME"], "mimeapps.list")
    with open(mimeapps, "w") as f:
        f.write("# mine\n[Default Applications]\ntext/plain=editor.desktop;\n"
                "x-scheme-handler/penmoor=old.desktop;\n\n[Added Associations]\n"
                "image/png=viewer.desktop;\n")
    with AppProcess(binary, env) as app:
        wait_for(lambda: app.out.has("[trace] answer get_base_dir_path ok"), 30,
                 "the page's get_base_dir_path to be answered")
        check(app.out.has("Current OS: linux"), "no start-up line")
        if expect_line:
            check(app.out.has(expect_line), "no line %r" % expect_line)
        window = find_window("Penmoor", app.proc.pid)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window],
                                  capture_output=True, text=True).stdout
        check("Geometry: 1000x700" in geometry, "window size: " + geometry)
        hints = subprocess.run(["xprop", "-id", window, "WM_NORMAL_HINTS"],
                               capture_output=True, text=True).stdout
        check("minimum size: 850 by 300" in hints, "size hints: " + hints)
        check("maximum size" not in hints, "size hints: " + hints)

        with open(os.path.join(env.env["XDG_DATA_HOME"], "applications",
                               "penmoor-url-handler.desktop")) as f:
            entry = f.read()
        check("MimeType=x-scheme-handler/penmoor;\n" in entry, "desktop entry: " + entry)
        check("Exec=%s %%u\n" % os.path.realpath(binary) in entry, "desktop entry: " + entry)
        with open(mimeapps) as f:
            text = f.read()
        check(text == "# mine\n[Default Applications]\ntext/plain=editor.desktop;\n"
              "x-scheme-handler/penmoor=penmoor-url-handler.desktop;\n\n[Added Associations]\n"
              "image/png=viewer.desktop;\n", "mimeapps.list: " + text)

        with AppProcess(binary, env, ["penmoor://open?x=1"]) as second:
            check(second.wait(20) == 0, "second instance exit code")
            check(not second.out.has("[trace] answer get_base_dir_path"),
                  "the second instance opened a page of its own")
        wait_for(lambda: app.out.has('"penmoor://open?x=1"]'), 10,
                 "the running instance to receive the second launch's arguments")
        wait_for(lambda: app.out.has("[trace] emit deep-link"), 10, "the deep-link event")

        # A page that listens for close requests gets one and closes its
        # window itself; one that does not gets the exit request and answers
        # with exit_app.
        close_window(tools["wm_close"], window,
                     lambda: app.out.has("[trace] emit app://exit-requested")
                     or app.out.has("[trace] emit window://close-requested"))
        requested = time.monotonic()
        code = app.wait(15)
        took = time.monotonic() - requested
        check(code == 0, "exit code %s" % code)
        if app.out.has("[trace] emit window://close-requested"):
            i_req = app.out.index("[trace] emit window://close-requested")
            i_exit = app.out.index("[trace] invoke plugin:window|close")
        else:
            i_req = app.out.index("[trace] emit app://exit-requested")
            i_exit = app.out.index("[trace] invoke exit_app")
        check(0 <= i_req < i_exit, "the page did not answer the close request")
        print("exit %.2fs after the close request" % took)


class DrivenWithStatus:
    """The application driven through WebKitWebDriver, its exit status
    recorded."""

    def __init__(self, binary, env):
        self.exit = ExitStatus(binary, env)
        self.wd = WebDriver(self.exit.wrapper, env)
        shell = self.wd.app_pid()
        self.pid = wait_for(lambda: child_of(shell), 10, "the application")


SILENT_PAGE = r"""
const handler = window.webkit.messageHandlers.penmoor;
const post = handler.postMessage.bind(handler);
handler.postMessage = (text) =>
  JSON.parse(text).cmd === 'exit_app' ? new Promise(() => {}) : post(text);
window.__PENMOOR__.listen('app://exit-requested', () => window.__PENMOOR__.invoke('exit_app'));
return handler.postMessage !== post;
"""


def exit_signal_unanswered(binary, env, tools):
    # A page that never answers: each termination signal still ends the
    # application with status 0 once the delayed exit is due, 3 s after the
    # first; a second signal meanwhile neither ends it sooner nor later. The
    # second comes 2 s after the first, so that a wait begun again by it would
    # end at 5 s: below that, the time the application takes to go after the
    # delay may grow on a busy machine without the case failing.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        app = DrivenWithStatus(binary, env)
        with app.wd as wd:
            wait_for(lambda: wd.out.has("[trace] answer get_base_dir_path ok"), 30, "the page")
            # Whatever the page does on the exit request, its exit_app never
            # reaches the shell.
            check(wd.run(SILENT_PAGE), "the page's calls cannot be held")
            sent = time.monotonic()
            os.kill(app.pid, sig)
            time.sleep(2.0)
            check(pid_alive(app.pid), "%s ended the application at once" % sig.name)
            os.kill(app.pid, sig)
            code = app.exit.read(10)
            took = time.monotonic() - sent
            check(code == 0, "%s: exit status %s" % (sig.name, code))
            check(2.8 < took < 5.0, "%s: ended %.2fs after the signal" % (sig.name, took))
            check(wd.out.has("[trace] emit app://exit-requested"), "no exit request emitted")
            check(not wd.out.has("[trace] invoke exit_app"), "the page answered")
        app.exit.clear()


def launch_args(binary, env, tools):
    # Arguments that GLib reads as its own options reach the launch-argument
    # handler untouched, on the first launch and from a second one.
    first = ["--gapplication-service", "--", "-x"]
    with AppProcess(binary, env, first) as app:
        wait_for(lambda: app.out.has("[trace] answer get_base_dir_path ok"), 30, "the page")
        want = 'Args: ["%s", "--gapplication-service", "--", "-x"]' % binary
        check(app.out.has(want), "first launch: no line %r" % want)
        find_window("Penmoor", app.proc.pid)
        second = ["--gapplication-service", "penmoor://open?z=3", "--", "--help"]
        with AppProcess(binary, env, second) as other:
            code = other.wait(20)
            check(code == 0, "second instance exit code %s" % code)
        want = '"--gapplication-service", "penmoor://open?z=3", "--", "--help"]'
        wait_for(lambda: app.out.has(want), 10, "the second launch's arguments, untouched")
        wait_for(lambda: app.out.has("[trace] emit deep-link"), 10, "the deep-link event")


def setup_failure(binary, env, tools):
    # The URL scheme cannot be registered: the data home is a file.
    with open(env.env["XDG_DATA_HOME"], "w") as f:
        f.write("not a folder")
    with AppProcess(binary, env) as app:
        code = app.wait(30)
        check(code != 0, "a failed setup hook must end the process with an error")
        check(app.out.has("error while running setup hook:"), "no setup error printed")


def lifecycle_no_bus(binary, env, tools):
    # No session bus: the single-instance hand-off goes through the socket.
    # "disabled:" also keeps GLib from auto-launching a bus of its own.
    env.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
    lifecycle(binary, env, tools, expect_line="using a socket")


if __name__ == "__main__":
    main({"lifecycle": lifecycle, "lifecycle_no_bus": lifecycle_no_bus,
          "setup_failure": setup_failure, "exit_signal_unanswered": exit_signal_unanswered,
          "launch_args": launch_args})
