#!/bin/sh
# The page's own benchmarks (not part of the test run), on their own X server
# and session bus; the system Python has selenium (python3-selenium).
#   bench/page/run.sh [--app build/backend/penmoor [--app OTHER ...]]
#                     [--cli build/backend/penmoor-cli] [--rounds 7]
#                     [--only first_paint,memory,tree_start,start_100k,start_300k,open_folder,scroll,
#                             keypress,keypress_short,keypress_reload]
#                     [--compositing] [--no-smooth-caret]
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  /usr/bin/python3 "$(dirname "$0")/run.py" "$@"
