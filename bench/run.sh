#!/usr/bin/env bash
# Back-end and page-road benchmarks (not part of the test run). Builds the
# baseline helpers, then runs every figure against its baseline in the same
# run, on a private X server and session bus (the page figures drive the
# real window).
#   bench/run.sh [--cli build/backend/penmoor-cli] [--app build/backend/penmoor]
#                [--runs 5] [--notes 100000] [--hold-index]
#                [--only reconcile_empty,read_tree,tree_floor,reconcile_same,reconcile_cold,page_read,move,trash,memory,save]
#                [--ab OLD_CLI [--ab-app OLD_APP]]
# With --ab, a second build (A) runs beside --cli (B) in the same rounds of
# every figure, and the table gives A, B and B/A beside their baseline ratios.
# The vaults (about 1.4 GB) go to $PENMOOR_BENCH_DIR (default
# /tmp/penmoor-bench) and are reused by later runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$here/out"
cc -O2 -Wall -Wextra -I "$here/../backend/src" -o "$here/out/save_baseline" \
  "$here/save_baseline.c" -lsqlite3
cc -O2 -Wall -Wextra -pthread -o "$here/out/stat_walk" "$here/stat_walk.c"
cc -O2 -Wall -Wextra -o "$here/out/tree_scan" "$here/tree_scan.c" -lsqlite3 -lm
# read_tree in the back end, linked against the core of the build measured
# ($PENMOOR_BUILD, default build/).
core="${PENMOOR_BUILD:-$here/../build}/backend/libpenmoor_core.a"
c++ -std=c++20 -O2 -Wall -Wextra -I "$here/../backend/src" -o "$here/out/tree_read" \
  "$here/tree_read.cpp" "$core" -lsqlite3 -pthread
command -v sqlite3 >/dev/null || { echo "bench needs the sqlite3 shell (apt-get install sqlite3)"; exit 1; }
# Debian's interpreter: the page figures use its python3-selenium.
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  /usr/bin/python3 "$here/run.py" "$@"
