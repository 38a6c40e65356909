#!/usr/bin/env bash
# The Windows tier: builds the core, penmoor-cli.exe and the back-end
# suites with mingw-w64 into build-win/ (SQLite's amalgamation is made once
# and kept there), then runs the suites under Wine with one prefix for the
# run and one persistent wineserver, so that each process starts quickly,
# and holds penmoor-cli.exe to the Linux build's answers on one script of
# all 27 commands (scripts/compare_cli.py; the Linux CLI comes from
# build/, which scripts/build.sh makes, or $PENMOOR_LINUX_CLI). Prints the
# tier's time at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
build=${PENMOOR_WIN_BUILD:-build-win}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENMOOR_WERROR=ON >/dev/null || exit 1
ninja -C "$build" penmoor-cli penmoor_tests || exit 1

# Wine as root in CI: its home and prefix in a folder of this run only.
scratch=$(mktemp -d)
export HOME="$scratch" WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
cleanup() {
  "$wineserver" -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -p

status=0
echo "--- back-end suites (penmoor_tests.exe)"
"$wine" "$build/backend/tests/penmoor_tests.exe" --gtest_brief=1 || status=1
echo "--- the 27 commands through penmoor-cli.exe against the Linux build"
linux_cli=${PENMOOR_LINUX_CLI:-build/backend/penmoor-cli}
if [ -x "$linux_cli" ]; then
  python3 scripts/compare_cli.py --linux "$linux_cli" --windows "$build/backend/penmoor-cli.exe" \
    --wine "$wine" || status=1
else
  echo "no Linux penmoor-cli at $linux_cli (run scripts/build.sh first)"
  status=1
fi
echo "--- Windows tier: $(($(date +%s) - start)) s"
exit $status
