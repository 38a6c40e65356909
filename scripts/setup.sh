#!/usr/bin/env bash
# Installs what Penmoor needs to build and test on Debian 12, then the
# page's npm packages from the lock file. Idempotent: installs only what is
# missing. Runs apt-get as root, or through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev libsqlite3-dev nlohmann-json3-dev
  libsodium-dev libcurl4-openssl-dev libbrotli-dev
  libgtest-dev googletest clang-format
  # tests: headless window, WebDriver, desktop integration, tooling
  xvfb xauth dbus-x11 dbus-daemon x11-utils webkit2gtk-driver xdotool imagemagick xclip
  desktop-file-utils xdg-utils python3 python3-selenium sqlite3 clang libclang-rt-14-dev
  # the update case: loopback HTTPS feed, its signing key, the question's texts
  openssl python3-cryptography at-spi2-core gir1.2-atspi-2.0
  # installing and packaging: shlibdeps for the package's dependencies
  dpkg-dev file
  # assets: re-rendering the Mountain theme's photos (scripts/mountain-photos.py)
  python3-numpy libavif-bin
  # the Windows cross build and its tests under Wine (cmake/mingw-w64.cmake);
  # tcl makes SQLite's amalgamation from Debian's source package
  g++-mingw-w64-x86-64-posix wine64 tcl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js comes with the machine image; Debian's is the fallback.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=frontend/node_modules/.penmoor-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s frontend/package-lock.json "$stamp"; then
  (cd frontend && npm ci --no-audit --no-fund)
  cp frontend/package-lock.json "$stamp"
fi
