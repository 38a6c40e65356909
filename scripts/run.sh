#!/usr/bin/env bash
# Sets up, builds and starts Penmoor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/backend/penmoor "$@"
