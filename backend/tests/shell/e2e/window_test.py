"""The real application window, launched directly: start-up, the page's
first call, a second launch, the window manager's close and the exit."""

import os
import subprocess
import time

from harness import AppProcess, Fail, check, close_window, find_window, main, wait_for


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
          "setup_failure": setup_failure})
