#!/usr/bin/env bash
# Builds the page, then the back end with the page embedded, into build/.
# Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd frontend && npm run --silent build)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENMOOR_WERROR=ON "$@" >/dev/null
ninja -C build
