#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Only missing packages are installed; run as root (or with sudo available).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libicu-dev libbrotli-dev libssl-dev nlohmann-json3-dev
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth openbox xdotool x11-utils wmctrl imagemagick fonts-dejavu-core dbus-x11
  python3 util-linux procps openssl dbus-daemon python3-dbus python3-gi
)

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
