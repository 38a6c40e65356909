#!/usr/bin/env bash
# Installs the built application into a temporary DESTDIR and validates its
# desktop entry, builds the Debian package and lists its files and
# dependencies, then starts the packaged program from the unpacked package
# and opens a penmoor:// link with xdg-open: the link must reach the
# running program, and the program must register no handler of its own.
# Needs no root and changes nothing outside a temporary folder. The last
# part needs a display (run under xvfb-run and dbus-run-session).
# Usage: scripts/check_package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tmp=$(mktemp -d)
app=""
cleanup() {
  if [ -n "$app" ]; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  # The web view's own processes end a moment after the program and may still be
  # writing their caches into the temporary home meanwhile.
  for _ in $(seq 1 50); do
    rm -rf "$tmp" 2>/dev/null && return 0
    sleep 0.1
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

echo "--- cmake --install into a temporary DESTDIR"
DESTDIR="$tmp/dest" cmake --install "$build" >/dev/null
(cd "$tmp/dest" && find . -type f | sort)
entry=$(find "$tmp/dest" -path '*/share/applications/*.desktop')
desktop-file-validate "$entry"
echo "desktop entry valid: ${entry#"$tmp/dest"}"

echo "--- cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$tmp/pkg" >/dev/null)
deb=$(ls "$tmp"/pkg/penmoor_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6}'
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
for want in ./usr/bin/penmoor ./usr/share/applications/com.penmoornotes.app.desktop \
  ./usr/share/icons/hicolor/256x256/apps/com.penmoornotes.app.png; do
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx "$want" || { echo "missing in the package: $want"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'libwebkit2gtk-4.1-0' || { echo "no dependency on WebKitGTK"; exit 1; }

if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "--- no display or session bus: the start and the link are not checked"
  exit 0
fi

echo "--- the packaged program, started, receives a link from xdg-open"
root="$tmp/root"
dpkg-deb -x "$deb" "$root"
update-desktop-database "$root/usr/share/applications"
export XDG_DATA_HOME="$tmp/home/data" XDG_CONFIG_HOME="$tmp/home/config" HOME="$tmp/home"
export XDG_DATA_DIRS="$root/usr/share:/usr/share" PATH="$root/usr/bin:$PATH"
export PENMOOR_TRACE=1 PENMOOR_INSTANCE_ID="package-check-$$"
mkdir -p "$HOME"
log="$tmp/penmoor.log"
penmoor >"$log" 2>&1 &
app=$!
wait_for() {  # TEXT WHAT: waits up to 30 s for TEXT in the program's output
  for _ in $(seq 1 300); do
    if grep -qF "$1" "$log"; then return 0; fi
    if ! kill -0 "$app" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "the packaged program never showed $2; its output:"
  cat "$log"
  exit 1
}
wait_for "[trace] invoke " "a call of its page"
if [ -e "$XDG_DATA_HOME/applications/penmoor-url-handler.desktop" ]; then
  echo "the installed program registered a URL handler of its own"
  exit 1
fi
xdg-open "penmoor://package-check?x=1"
wait_for "[trace] second launch" "the launch by xdg-open"
wait_for "[trace] emit deep-link" "the deep-link event"
echo "the link reached the running program; no handler of its own was registered"
