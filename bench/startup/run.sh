#!/bin/sh
# Runs the start-up benchmark on its own X server and session bus.
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  python3 "$(dirname "$0")/run.py" "$@"
