#!/bin/sh
# Wine for the Windows tests: one Xvfb, one private prefix and one persistent wineserver per test
# run, all under STATE (a folder of the build tree).
#   wine-session.sh start STATE            make a fresh prefix and start the display and server
#   wine-session.sh stop STATE             stop them and remove the prefix
#   wine-session.sh run STATE EXE ARGS...  run a Windows program there (ctest's emulator); with
#                                          no session started it makes one for this run alone
# Every Wine process runs with the session's display: a wineserver whose first client had no
# display leaves the prefix unable to open windows later.
set -eu

cmd=$1
state=$2
shift 2

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver)

session_env() {
  WINEPREFIX="$state/prefix"
  WINEDEBUG=-all
  # No Mono or Gecko installer, no menu entries in the user's desktop.
  WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d"
  DISPLAY=":$(cat "$state/display")"
  export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES DISPLAY
}

alive() {
  [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null
}

stop() {
  if [ -d "$state/prefix" ]; then
    WINEPREFIX="$state/prefix" "$wineserver" -k 2>/dev/null || true
    WINEPREFIX="$state/prefix" "$wineserver" -w 2>/dev/null || true
  fi
  if alive; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
  fi
  rm -rf "$state"
}

start() {
  stop
  mkdir -p "$state"
  # Xvfb picks a free display and writes its number to fd 3.
  # Large enough for the main window at 200 % scale.
  setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 3200x2400x24 3>"$state/display" \
    >"$state/xvfb.log" 2>&1 </dev/null &
  echo $! >"$state/xvfb.pid"
  i=0
  while [ ! -s "$state/display" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! alive; then
      echo "wine-session: Xvfb did not start" >&2
      cat "$state/xvfb.log" >&2 || true
      exit 1
    fi
    sleep 0.1
  done
  session_env
  mkdir -p "$WINEPREFIX"
  # Nothing that outlives this script may hold its output open: ctest waits for that.
  "$wineserver" -p >"$state/wineserver.log" 2>&1 </dev/null
  "$wine" wineboot --init >"$state/wineboot.log" 2>&1 </dev/null || {
    echo "wine-session: wineboot failed" >&2
    cat "$state/wineboot.log" >&2
    exit 1
  }
  # No window manager runs in this display: windows that Wine leaves to one wait seconds for
  # it whenever they are hidden or destroyed.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$state/wineboot.log" 2>&1
}

case $cmd in
  start) start ;;
  stop) stop ;;
  run)
    if alive; then
      session_env
      exec "$wine" "$@"
    fi
    # Run by hand: a session of its own for this one program.
    state=$(mktemp -d "${TMPDIR:-/tmp}/orvela-wine.XXXXXX")
    start
    set +e
    "$wine" "$@"
    rc=$?
    set -e
    stop
    exit $rc
    ;;
  *)
    echo "usage: wine-session.sh start|stop|run STATE [EXE ARGS...]" >&2
    exit 2
    ;;
esac
