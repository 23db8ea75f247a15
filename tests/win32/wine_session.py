"""The one Wine harness of the Windows tests: a private prefix and its own wineserver, inside one
Xvfb with openbox, so that no step ever meets a wineserver that started without a display (such a
server leaves the prefix unable to open windows later) and no destroyed window waits seconds for
a window manager.

Two ways to use it:
- In a Python test: `with WineSession() as session:` ... `session.run([...])`; a session that
  cannot be set up (no Xvfb, no Wine) skips its tests, except under CI=true, where it fails them.
- From CMake and ctest, one session per test run kept in a state folder of the build tree:
    wine_session.py start STATE            a fresh prefix, the display and the server
    wine_session.py stop STATE             stops them and removes the state
    wine_session.py run STATE EXE ARGS...  runs a Windows program there (ctest's emulator); with
                                           no session started it makes one for this run alone
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from orvela_test import Display  # noqa: E402

WINE = os.environ.get("ORVELA_WINE") or shutil.which("wine64") or shutil.which("wine") or \
    "/usr/lib/wine/wine64"
WINESERVER = os.environ.get("ORVELA_WINESERVER", "wineserver")
# Debian's 64-bit loader is linked at 0x7d000000 and the kernel starts its heap at a random place
# up to 1 GiB above it. Without its preloader Wine reserves its fixed areas only once its ntdll
# runs, after the C library's first heap has been placed: about one start in 4000 finds that heap
# on the shared user data page (0x7ffe0000) and ends with status 1, "failed to map the shared user
# data: c0000018" being an error that WINEDEBUG=-all keeps quiet. The preloader reserves those
# areas before anything else is mapped; Wine looks for it beside its loader.
WINE_PRELOADER = "/usr/lib/wine/wine64-preloader"
# The ctest run's screen: large enough for the main window at 200 % scale.
RUN_SCREEN = "3200x2400x24"
# A test module's own session.
MODULE_SCREEN = "1920x1080x24"
# Its one wineserver, kept a minute after its last program (so a killed test leaves nothing
# behind for long).
SESSION_SERVER = "-p60"


def setup_failed(test_case, reason):
    if os.environ.get("CI") == "true":
        test_case.fail(f"Wine set-up failed: {reason}")
    raise unittest.SkipTest(f"Wine set-up failed: {reason}")


def win_path(path):
    """The Windows form of a Unix path, through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(display, prefix, base=None):
    env = dict(base if base is not None else os.environ)
    env["DISPLAY"] = display
    env.pop("WAYLAND_DISPLAY", None)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    # No Mono or Gecko installer prompts in a fresh prefix, no menu entries in the user's desktop.
    env["WINEDLLOVERRIDES"] = "mscoree=d;mshtml=d;winemenubuilder.exe=d"
    return env


def start_server(env, persist):
    """Starts the prefix's own wineserver, kept running `persist` after its last program.

    Without it every Wine program starts a server of its own, which Debian's wineserver runs with
    -p0: it shuts down the moment that program ends, and the next program meets it shutting down
    (refused, reset or ended half-way, sometimes with status 0). The server makes its socket
    folder from the prefix folder's identity, so the folder must exist first."""
    os.makedirs(env["WINEPREFIX"], exist_ok=True)
    # Into a file beside the prefix, not a pipe: the server that stays behind keeps its standard
    # error, where it says why it ended a program (with status 1 and nothing on the program's).
    log = server_log_path(env)
    with open(log, "ab") as err:
        start = err.tell()
        result = subprocess.run([WINESERVER, persist], env=env, timeout=60,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    if result.returncode != 0:
        with open(log, "rb") as err:
            err.seek(start)
            said = err.read().decode(errors="replace").strip()
        raise RuntimeError(f"wineserver {persist} failed with status {result.returncode}: {said}")


def server_log_path(env):
    return os.path.join(os.path.dirname(os.path.abspath(env["WINEPREFIX"])), "wineserver.log")


def server_log(env):
    """What the prefix's own server has said so far."""
    try:
        with open(server_log_path(env), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def boot(env, persist):
    """Starts the prefix's server and creates the prefix (10-20 s the first time)."""
    start_server(env, persist)
    # Its helpers (services, explorer) must not inherit our pipes, or every later run would wait
    # for them to end: its output goes to a file.
    with tempfile.TemporaryFile() as out:
        # Wine boots the prefix for a server's first program (wineboot --init, which starts
        # services.exe) and waits for it: any program does. `wineboot -i` would boot it a second
        # time, and the second services.exe leaves RPCSS unable to start (every COM call then
        # waits for it).
        result = subprocess.run([WINE, "cmd", "/c", "exit", "0"], env=env, timeout=180,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        if result.returncode != 0:
            out.seek(0)
            said = out.read().decode(errors="replace").strip()[-2000:]
            raise RuntimeError(f"booting the prefix failed with status {result.returncode}: "
                               f"{said}")


def stop_server(env):
    subprocess.run([WINESERVER, "-k"], env=env, capture_output=True, timeout=60)
    subprocess.run([WINESERVER, "-w"], env=env, capture_output=True, timeout=60)


def check_tools():
    for tool in (WINE, WINESERVER, "Xvfb", "openbox"):
        if not shutil.which(tool) and not os.path.exists(tool):
            raise RuntimeError(f"{tool} is not installed")
    if not os.access(WINE_PRELOADER, os.X_OK):
        raise RuntimeError(f"{WINE_PRELOADER} is not installed (wine64-preloader): without it a "
                           "Wine program now and then ends at start with status 1, silently")


class WineSession:
    def __init__(self, screen=MODULE_SCREEN):
        self.screen = screen
        self.display = None
        self.root = None
        self.prefix = None

    def __enter__(self):
        check_tools()
        self.root = tempfile.mkdtemp(prefix="orvela-wine-")
        self.prefix = os.path.join(self.root, "prefix")
        self.display = Display(wm=True, size=self.screen).__enter__()
        try:
            boot(self.env(), SESSION_SERVER)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.prefix:
            stop_server(self.env())
        if self.display:
            self.display.__exit__(None, None, None)
        if self.root and not os.environ.get("ORVELA_KEEP_WINE_PREFIX"):
            shutil.rmtree(self.root, ignore_errors=True)

    def env(self, extra=None, drop=()):
        env = wine_env(self.display.name if self.display else os.environ.get("DISPLAY", ""),
                       self.prefix)
        for name in drop:
            env.pop(name, None)
        env.update(extra or {})
        return env

    def restart_server(self):
        """The session's own server again, after a test ended it."""
        start_server(self.env(), SESSION_SERVER)

    def run(self, args, extra_env=None, drop_env=(), timeout=120):
        """Runs `wine <args>`; returns the completed process (text mode)."""
        return subprocess.run([WINE] + list(args), env=self.env(extra_env, drop_env),
                              capture_output=True, text=True, timeout=timeout,
                              encoding="utf-8", errors="replace")

    def reg(self, *args):
        result = self.run(["reg"] + list(args), timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"reg {' '.join(args)} failed ({result.returncode}): "
                                 f"{result.stdout}{result.stderr}\n"
                                 f"wineserver: {server_log(self.env())[-2000:]}")
        return result


# ---- The session of a ctest run, kept in a state folder ----

def _read(state, name):
    try:
        with open(os.path.join(state, name), encoding="ascii") as f:
            return f.read().strip()
    except OSError:
        return ""


def _alive(state):
    pid = _read(state, "xvfb.pid")
    if not pid:
        return False
    try:
        os.kill(int(pid), 0)
        return True
    except (OSError, ValueError):
        return False


def _state_env(state):
    return wine_env(_read(state, "display"), os.path.join(state, "prefix"))


def stop(state):
    if os.path.isdir(os.path.join(state, "prefix")) and _read(state, "display"):
        stop_server(_state_env(state))
    for name in ("openbox.pid", "xvfb.pid"):
        pid = _read(state, name)
        if pid:
            try:
                os.kill(int(pid), signal.SIGTERM)
            except (OSError, ValueError):
                pass
    shutil.rmtree(state, ignore_errors=True)


def start(state):
    stop(state)
    check_tools()
    os.makedirs(state)
    display = Display(wm=True, size=RUN_SCREEN).__enter__()
    # Left running for the tests of this run; `stop` ends them by their ids.
    with open(os.path.join(state, "display"), "w", encoding="ascii") as f:
        f.write(display.name)
    with open(os.path.join(state, "xvfb.pid"), "w", encoding="ascii") as f:
        f.write(str(display.xvfb.pid))
    with open(os.path.join(state, "openbox.pid"), "w", encoding="ascii") as f:
        f.write(str(display.openbox.pid))
    os.makedirs(os.path.join(state, "prefix"))
    env = _state_env(state)
    boot(env, "-p")
    unmanage_windows_of(env, IN_PROCESS_WINDOW_TESTS)


# Test programs that check a window's Win32 state right after a call (minimised, restored, in
# front). Windows does these at once; under an X window manager Wine carries them out later and
# can replay a stale state (openbox's late iconify after a restore minimises the window again).
# Their windows are left unmanaged, so Wine alone keeps the state, as Windows does.
IN_PROCESS_WINDOW_TESTS = ("win32_window_test.exe",)


def unmanage_windows_of(env, programs):
    for program in programs:
        key = f"HKCU\\Software\\Wine\\AppDefaults\\{program}\\X11 Driver"
        result = subprocess.run([WINE, "reg", "add", key, "/v", "Managed", "/t", "REG_SZ", "/d",
                                 "N", "/f"], env=env, capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise RuntimeError(f"reg add {key} failed: {result.stdout}{result.stderr}")


def main(argv):
    if len(argv) < 3 or argv[1] not in ("start", "stop", "run"):
        print("usage: wine_session.py start|stop|run STATE [EXE ARGS...]", file=sys.stderr)
        return 2
    command, state = argv[1], argv[2]
    try:
        if command == "start":
            start(state)
            return 0
        if command == "stop":
            stop(state)
            return 0
        if _alive(state):
            env = _state_env(state)
            os.execvpe(WINE, [WINE] + argv[3:], env)
        # Run by hand: a session of its own for this one program.
        with WineSession(RUN_SCREEN) as session:
            return subprocess.call([WINE] + argv[3:], env=session.env())
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        print(f"wine_session: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
