#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Only missing packages are installed; run as root (or with sudo available).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libxfixes-dev libicu-dev libbrotli-dev libssl-dev nlohmann-json3-dev
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth openbox xdotool x11-utils wmctrl imagemagick fonts-dejavu-core dbus-x11
  python3 util-linux procps
  # the shell's tests: a TLS test server, a private session bus with a notification server
  openssl dbus-daemon python3-dbus python3-gi
  # the bars' accessibility tests: the AT-SPI bus and a reader of its tree
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 libglib2.0-bin
  # WebKitGTK's sandbox for the pages' processes
  bubblewrap xdg-dbus-proxy
  # the Debian package (cpack: dpkg-shlibdeps, file) and its validators
  dpkg-dev file desktop-file-utils appstream hicolor-icon-theme
)
# Windows cross build and its tests: MinGW-w64 (POSIX threads), Wine, dpkg-dev for
# `apt-get source` (Brotli is built for the target from Debian's source package).
packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 dpkg-dev)
# Wine's preloader: without it the 64-bit loader's randomly placed heap now and then lies on the
# page Wine must map at a fixed address, and the program ends at start (tests/win32/wine_session.py).
packages+=(wine64-preloader)
# The page model that runs the page script for the stand-in WebView2 engine.
packages+=(nodejs)
# The loads' tests read the window's widgets from outside, through AT-SPI.
packages+=(at-spi2-core python3-pyatspi)
# The Windows installer: makensis with its amd64-unicode stubs and plug-ins (nsis-common).
packages+=(nsis)
# Its tests: osslsigncode signs the stand-in bootstrapper with the tests' own certificates;
# iproute2 brings up the loopback of the shipped installer's private network namespace.
packages+=(osslsigncode iproute2)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# --- Windows build: source entries for `apt-get source brotli` ---------------------------------
# Debian's images often list binary packages only. Add a deb-src twin of each Debian archive
# entry when no source entry is there, then refresh the lists.
if ! apt-cache showsrc brotli 2>/dev/null | grep -q '^Package: brotli'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && grep -q 'debian-archive-keyring' "$f" || continue
      sed -E 's/^Types:.*/Types: deb-src/' "$f"
      echo
    done | $sudo tee /etc/apt/sources.list.d/orvela-deb-src.sources >/dev/null
    if [ -f /etc/apt/sources.list ]; then
      sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list |
        $sudo tee /etc/apt/sources.list.d/orvela-deb-src.list >/dev/null
    fi
  fi
  $sudo apt-get update
fi
