#!/usr/bin/env bash
# Back-end benchmarks (not part of the test run). Builds the baseline
# helper, then runs every figure against its baseline in the same run.
#   bench/run.sh [--cli build/backend/penmoor-cli] [--runs 5] [--notes 100000]
#                [--only reconcile_empty,read_tree,reconcile_same,save,move,trash,memory]
# The vaults (about 1.3 GB at 100k notes) go to $PENMOOR_BENCH_DIR
# (default /tmp/penmoor-bench) and are reused by later runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$here/out"
cc -O2 -Wall -Wextra -o "$here/out/save_baseline" "$here/save_baseline.c"
command -v sqlite3 >/dev/null || { echo "bench needs the sqlite3 shell (apt-get install sqlite3)"; exit 1; }
exec python3 "$here/run.py" "$@"
