#!/usr/bin/env python3
"""The command-level script of the Windows tier (scripts/compare_cli.py, all
27 commands) through the Windows build under Wine against the Linux build,
as a ratio: each round runs both, in the order of bench/rounds.py, each in a
fresh data folder. Needs a running wineserver for figures that leave out
Wine's start-up (scripts/test_windows.sh starts one; by hand,
`/usr/lib/wine/wineserver -p` with WINEPREFIX set).

    bench/windows_cli.py [--linux build/backend/penmoor-cli]
                         [--windows build-win/backend/penmoor-cli.exe]
                         [--wine /usr/lib/wine/wine64] [--rounds 6]
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))

import compare_cli  # noqa: E402
import rounds  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--linux", default="build/backend/penmoor-cli")
    ap.add_argument("--windows", default="build-win/backend/penmoor-cli.exe")
    ap.add_argument("--wine", default="/usr/lib/wine/wine64")
    ap.add_argument("--rounds", type=int, default=6)
    opts = ap.parse_args()

    def linux(i):
        with tempfile.TemporaryDirectory() as tmp:
            return compare_cli.run([opts.linux], tmp, tmp)[1] * 1000

    def windows(i):
        with tempfile.TemporaryDirectory() as tmp:
            return compare_cli.run([opts.wine, opts.windows], tmp,
                                   "Z:" + tmp.replace("/", "\\"))[1] * 1000

    lin, win = rounds.alternate(opts.rounds, linux, windows)
    rounds.report("command script, all 27 commands (Wine / Linux)", [win], lin,
                  labels=["windows under wine"])
    rounds.print_table()


if __name__ == "__main__":
    main()
