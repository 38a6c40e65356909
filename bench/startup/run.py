#!/usr/bin/env python3
"""Start-up to first paint: Penmoor against a bare WebKitGTK window loading a
static page, run side by side (alternating, order swapped every pair) under
one X server. Prints every run, both medians and their ratio (goal <= 1.3).

  bench/startup/run.sh [PENMOOR_BINARY] [RUNS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "out")
TIMEOUT_MS = 20000


def build(name, src, pkgs):
    os.makedirs(OUT, exist_ok=True)
    exe = os.path.join(OUT, name)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", *pkgs], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", exe, os.path.join(HERE, src), *flags], check=True)
    return exe


def fresh_env(root, n):
    env = dict(os.environ)
    for var in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env[var] = os.path.join(root, "%s-%d" % (var.lower(), n))
    env["PENMOOR_INSTANCE_ID"] = "bench-%d-%d" % (os.getpid(), n)
    env["NO_AT_BRIDGE"] = "1"
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    for var in ("PENMOOR_TRACE", "PENMOOR_AUTOMATION"):
        env.pop(var, None)
    return env


def time_one(probe, cmd, env):
    r = subprocess.run([probe, str(TIMEOUT_MS), *cmd], env=env, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit("probe failed for %s: %s" % (cmd[0], r.stderr.strip()))
    return float(r.stdout.strip())


def main():
    if not os.environ.get("DISPLAY"):
        raise SystemExit("needs an X server: run through bench/startup/run.sh")
    penmoor = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(HERE, "..", "..", "build", "backend", "penmoor"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    probe = build("first_paint", "first_paint.c", ["x11"])
    bare = build("bare_webkit", "bare_webkit.c", ["webkit2gtk-4.1", "gtk+-3.0"])
    page = "file://" + os.path.join(HERE, "page.html")
    root = tempfile.mkdtemp(prefix="penmoor-bench-")
    try:
        # One unmeasured start each, so both meet warm caches.
        time_one(probe, [penmoor], fresh_env(root, 0))
        time_one(probe, [bare, page], fresh_env(root, 0))
        app_ms, bare_ms = [], []
        for i in range(runs):
            pair = [("penmoor", [penmoor]), ("bare", [bare, page])]
            if i % 2:
                pair.reverse()
            for name, cmd in pair:
                ms = time_one(probe, cmd, fresh_env(root, i + 1))
                (app_ms if name == "penmoor" else bare_ms).append(ms)
                print("run %d %-8s %8.1f ms" % (i + 1, name, ms), flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    a, b = statistics.median(app_ms), statistics.median(bare_ms)
    print("cores: %d" % os.cpu_count())
    print("median penmoor %.1f ms, bare WebKitGTK %.1f ms, ratio %.2fx (goal <= 1.3x)"
          % (a, b, a / b))


if __name__ == "__main__":
    main()
