#!/usr/bin/env bash
# Sets up, builds and runs every test headless: the back-end suites and the
# real-window tests under Xvfb, the same suites under ASan+UBSan, the
# fuzzers for a bounded time, the page's Vitest suites, the check that no
# POSIX call sits outside the system seam, and the formatting check.
set -uo pipefail
cd "$(dirname "$0")/.."
# Each tier says how long it took, so that a slow one shows in the log.
took() {
  local s=$((SECONDS - $1))
  echo "=== ${2:-took} $((s / 60))m$((s % 60))s"
}
set -e
started=$SECONDS
scripts/setup.sh
scripts/build.sh
took $started "set-up and build took"
set +e

export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
status=0
step() {
  echo
  echo "=== $1"
  shift
  local started=$SECONDS
  "$@" || { echo "=== FAILED: $*"; status=1; }
  took $started
}

jobs=$(nproc)

step "back end and real window (CTest under Xvfb)" \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  ctest --test-dir build --output-on-failure -j "$jobs"

step "install and Debian package (temporary DESTDIR, no root)" \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- scripts/check_package.sh build

step "sanitizer build (ASan+UBSan)" bash -c '
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPENMOOR_WERROR=ON \
        -DPENMOOR_SANITIZE=ON -DPENMOOR_BUILD_SHELL=OFF >/dev/null && ninja -C build-asan'
step "back end under ASan+UBSan (CTest)" \
  env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "fuzzing (libFuzzer, 60 s per target)" scripts/fuzz.sh 60

step "Windows build (mingw-w64) and its suites under Wine" scripts/test_windows.sh

step "page (Vitest)" env NO_COLOR=1 bash -c 'cd frontend && npm run --silent typecheck && npm test --silent'

step "system seam (no POSIX outside backend/src/system/posix/ and backend/shell/)" \
  scripts/check_system_seam.sh

step "formatting (clang-format)" bash -c '
  git ls-files "backend/*.cpp" "backend/*.h" "bench/*.c" "bench/*.cpp" |
    xargs -r clang-format --dry-run --Werror'

echo
took 0 "every tier took"
if [ $status -eq 0 ]; then echo "=== all test tiers passed"; else echo "=== some test tiers FAILED"; fi
exit $status
