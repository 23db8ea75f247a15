#!/usr/bin/env bash
# Installs what is missing, builds the shipped program and starts it.
# Without a display it runs the program under Xvfb for a few seconds and saves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

program=build/release/src/orvela
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

shot=build/orvela.png
echo "No display: running Orvela under Xvfb for 8 s and saving a screenshot to $shot"
export WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  "$1" & pid=$!
  sleep 8
  import -window root "$2"
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
' _ "$program" "$shot"
echo "Saved $shot"
