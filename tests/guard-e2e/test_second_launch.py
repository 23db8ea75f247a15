"""One instance per graphical session: later launches hand off to the running one and end."""

import fcntl
import glob
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

from orvela_test import (LOCAL_ROOT, ORVELA_BIN, Display, E2ETestCase, Orvela, run_x,
                         set_up_broken, wait_until)

IDENTIFIER = "br.com.orvela.app"
# The session's and the display's key follows these prefixes.
LOCK_PREFIX = IDENTIFIER + "-sim."
SOCKET_PREFIX = f"{IDENTIFIER}-sic-{IDENTIFIER}-siw."
HANDOFF_TAG = 1542
# Debian's own interpreter: one that the user nobody can run.
SYSTEM_PYTHON = "/usr/bin/python3"


class MapWatch:
    """Records every window mapped on the display while it runs (xev on the root window)."""

    def __init__(self, display):
        self.display = display
        self.lines = []
        self.process = subprocess.Popen(
            ["xev", "-root", "-event", "substructure", "-event", "property"],
            env=display.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # Watching only once xev reports a change we make ourselves.
        wait_until(self._ping, 10, interval=0.1, message="xev to listen")

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line)

    def _ping(self):
        run_x(self.display, "xprop", "-root", "-f", "_GUARD_TEST_PING", "8s", "-set",
              "_GUARD_TEST_PING", "1")
        time.sleep(0.05)
        return any("_GUARD_TEST_PING" in line for line in self.lines)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.reader.join(10)
        self.process.stdout.close()
        return re.findall(r"MapNotify event.*?window (0x[0-9a-f]+)", "".join(self.lines), re.S)


class SecondLaunch(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.logs = []

    def log_path(self):
        path = os.path.join(self.home.root, f"handoff-{len(self.logs)}.jsonl")
        self.logs.append(path)
        return path

    def start_holder(self):
        log = self.log_path()
        app = self.launch(url="", extra_env={"ORVELA_TEST_HANDOFF_LOG": log})
        xid = app.window()
        app.wait_load()
        return app, xid, log

    def later_launch(self, args=(), cwd=None, extra_env=None, timeout=30):
        """A launch without the control channel; its exit status."""
        env = {"ORVELA_TEST_HANDOFF_LOG": self.log_path()}
        env.update(extra_env or {})
        program = Orvela(self.display, self.home, url="", control=False, args=args, cwd=cwd,
                         extra_env=env)
        self.programs.append(program)
        return program.wait_exit(timeout)

    @staticmethod
    def handoffs(log):
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def wm_state(self, xid):
        out = run_x(self.display, "xprop", "-id", str(xid), "WM_STATE", check=False)
        m = re.search(r"window state: (\w+)", out)
        return m.group(1) if m else ""

    def geometry(self, xid):
        info = run_x(self.display, "xwininfo", "-id", str(xid))
        return tuple(int(re.search(pattern, info).group(1)) for pattern in
                     (r"Absolute upper-left X:\s+(-?\d+)", r"Absolute upper-left Y:\s+(-?\d+)",
                      r"Width: (\d+)", r"Height: (\d+)"))

    def close_window(self, app, xid):
        run_x(self.display, "wmctrl", "-i", "-c", hex(xid))
        self.assertEqual(app.wait_exit(), 0)

    def guard_files(self, prefix, suffix, folder=None):
        return sorted(glob.glob(os.path.join(folder or self.home.runtime,
                                             glob.escape(prefix) + "*" + suffix)))

    def sockets(self, folder=None):
        return self.guard_files(SOCKET_PREFIX, ".sock", folder)

    def cover(self, xid):
        """A new window in front of the main window, and active."""
        before = set(self.display.client_windows())
        cover = subprocess.Popen(["xmessage", "-geometry", "900x700+40+40", "in front"],
                                 env=self.display.env(), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(cover.kill)
        other = wait_until(lambda: [w for w in self.display.client_windows() if w not in before],
                           10, message="the covering window")[0]
        wait_until(lambda: self.display.active_window() == other, 10, message="cover active")
        return other

    def stacking_top(self):
        out = run_x(self.display, "xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        return int(out.split("#", 1)[1].split(",")[-1].strip(), 16)

    def test_later_launch_hands_over_its_arguments_and_directory_and_ends(self):
        app, xid, log = self.start_holder()
        cwd = os.path.join(self.home.root, "pasta de trabalho ç")
        os.mkdir(cwd)
        watch = MapWatch(self.display)
        code = self.later_launch(args=["--abrir", "a|b", "ação", ""], cwd=cwd)
        mapped = watch.stop()
        self.assertEqual(code, 0)
        self.assertEqual(mapped, [], "the later launch mapped a window")
        self.assertEqual(self.display.client_windows(), [xid])
        # Nothing escaped: a bar inside an argument splits it on the receiving side.
        self.assertEqual(self.handoffs(log),
                         [{"args": [ORVELA_BIN, "--abrir", "a", "b", "ação", ""], "dir": cwd}])
        self.assertIsNone(app.process.poll())
        # Only the holder's handler runs; the later launch never logs.
        self.assertEqual([self.handoffs(l) for l in self.logs[1:]], [[]])

    def test_hand_off_never_opens_a_display(self):
        app, xid, log = self.start_holder()
        # No display at all: a launch that connects to the display before it hands off fails.
        # It goes to the instance of its login session.
        code = self.later_launch(args=["--sem-tela"], extra_env={"DISPLAY": None})
        self.assertEqual(code, 0, self.programs[-1].stderr())
        self.assertEqual(self.handoffs(log),
                         [{"args": [ORVELA_BIN, "--sem-tela"], "dir": self.home.root}])
        # Another display is another instance's place: one that nobody serves fails to start.
        other = Orvela(self.display, self.home, url="", control=False,
                       extra_env={"DISPLAY": ":4095"})
        self.programs.append(other)
        self.assertNotEqual(other.wait_exit(), 0)
        self.assertEqual(other.stderr().splitlines()[-1:],
                         ["não foi possível abrir a Orvela: cannot open the display :4095"])
        self.assertEqual(len(self.handoffs(log)), 1)
        self.assertEqual(self.display.client_windows(), [xid])
        app.close()
        # The first launch still needs one, and says so in one line.
        first = Orvela(self.display, self.home, url="", control=False,
                       extra_env={"DISPLAY": None})
        self.programs.append(first)
        self.assertNotEqual(first.wait_exit(), 0)
        self.assertEqual(first.stderr(),
                         "não foi possível abrir a Orvela: cannot open the display (none set)\n")

    def test_minimised_window_is_restored_and_active(self):
        app, xid, log = self.start_holder()
        run_x(self.display, "xdotool", "windowminimize", str(xid))
        wait_until(lambda: self.wm_state(xid) == "Iconic", 10, message="minimised")
        self.assertEqual(self.later_launch(), 0)
        self.assertEqual(len(self.handoffs(log)), 1)
        wait_until(lambda: self.wm_state(xid) == "Normal", 10, message="restored")
        wait_until(lambda: self.display.active_window() == xid, 10, message="active")

    def test_window_behind_another_comes_to_front_unmoved(self):
        app, xid, log = self.start_holder()
        before = self.geometry(xid)
        other = self.cover(xid)
        self.assertEqual(self.stacking_top(), other)
        self.assertEqual(self.later_launch(), 0)
        wait_until(lambda: self.display.active_window() == xid, 10, message="main active")
        wait_until(lambda: self.stacking_top() == xid, 10, message="main on top")
        self.assertEqual(self.geometry(xid), before)
        self.assertEqual(len(self.handoffs(log)), 1)

    def test_launches_while_the_main_web_view_is_not_ready_raise_the_waiting_window(self):
        # The web view is handed over long after the window is up; both later launches below
        # arrive before that.
        log = self.log_path()
        app = self.launch(url="", extra_env={"ORVELA_TEST_HANDOFF_LOG": log,
                                             "ORVELA_TEST_WEBVIEW_DELAY_MS": "12000"})
        xid = app.window()
        # Minimised: restored and active.
        run_x(self.display, "xdotool", "windowminimize", str(xid))
        wait_until(lambda: self.wm_state(xid) == "Iconic", 10, message="minimised")
        self.assertEqual(self.later_launch(args=["--cedo"]), 0)
        wait_until(lambda: self.wm_state(xid) == "Normal", 10, message="restored")
        wait_until(lambda: self.display.active_window() == xid, 10, message="active")
        # Behind another window: brought to the front, and the later launch maps nothing.
        other = self.cover(xid)
        watch = MapWatch(self.display)
        self.assertEqual(self.later_launch(), 0)
        mapped = watch.stop()
        wait_until(lambda: self.display.active_window() == xid, 10, message="main active")
        wait_until(lambda: self.stacking_top() == xid, 10, message="main on top")
        self.assertEqual(mapped, [], "the later launch mapped a window")
        self.assertEqual(sorted(self.display.client_windows()), sorted([xid, other]))
        self.assertEqual([h["args"] for h in self.handoffs(log)],
                         [[ORVELA_BIN, "--cedo"], [ORVELA_BIN]])
        # All of that happened before the web view was ready: nothing has loaded yet.
        self.assertEqual(app.loads(), [])
        # Once ready, the start page loads once and the page bridge answers.
        app.wait_load(LOCAL_ROOT, timeout=40)
        self.assertEqual([e["uri"] for e in app.loads()], [LOCAL_ROOT])
        self.assertEqual(app.eval("return await window.__orvela_host__.invoke('app|version')"),
                         "0.1.0")
        self.assertIsNone(app.process.poll())

    def test_next_launch_holds_after_the_holder_ended(self):
        for how in ("killed with SIGKILL", "closed its window"):
            with self.subTest(how):
                app, xid, _ = self.start_holder()
                if how == "closed its window":
                    run_x(self.display, "wmctrl", "-i", "-c", hex(xid))
                    self.assertEqual(app.wait_exit(), 0)
                    self.assertEqual(self.sockets(), [])
                else:
                    app.kill(signal.SIGKILL)
                    # The stale socket stays behind; the next holder replaces it.
                    self.assertEqual(len(self.sockets()), 1)
                successor, successor_xid, log = self.start_holder()
                self.assertIsNone(successor.process.poll())
                self.assertEqual(self.later_launch(args=["--depois"]), 0)
                self.assertEqual(self.handoffs(log), [
                    {"args": [ORVELA_BIN, "--depois"], "dir": self.home.root}])
                self.assertEqual(self.display.client_windows(), [successor_xid])
                successor.close()

    def test_without_an_endpoint_a_launch_runs_on_its_own_until_the_lock_is_free(self):
        # The lock file a holder leaves behind...
        first, first_xid, _ = self.start_holder()
        self.close_window(first, first_xid)
        [lock_path] = self.guard_files(LOCK_PREFIX, ".lock")
        self.assertEqual(self.sockets(), [])
        # ...held by something else that serves no endpoint.
        lock = open(lock_path, "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        unguarded, unguarded_xid, unguarded_log = self.start_holder()
        self.assertEqual(self.sockets(), [])
        lock.close()
        # With the lock free again the next launch holds it, though the unguarded one runs.
        holder, holder_xid, holder_log = self.start_holder()
        self.assertEqual(len(self.sockets()), 1)
        self.assertEqual(self.later_launch(), 0)
        self.assertEqual(len(self.handoffs(holder_log)), 1)
        self.assertEqual(self.handoffs(unguarded_log), [])
        self.assertEqual(sorted(self.display.client_windows()),
                         sorted([unguarded_xid, holder_xid]))

    def test_sender_of_another_user_is_refused(self):
        app, xid, log = self.start_holder()
        [path] = self.sockets()
        payload = f"/tmp|{ORVELA_BIN}|--intruso".encode() + b"\0"
        message = struct.pack("<QI", HANDOFF_TAG, len(payload)) + payload
        client = (
            "import socket, sys\n"
            "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
            "s.settimeout(20)\n"
            "try:\n"
            "    s.connect(sys.argv[1])\n"
            "except PermissionError:\n"
            "    print('no access'); sys.exit(0)\n"
            "try:\n"
            "    s.sendall(bytes.fromhex(sys.argv[2]))\n"
            "    print('answered' if s.recv(1) else 'closed')\n"
            "except (ConnectionResetError, BrokenPipeError):\n"
            "    print('closed')\n")

        def as_nobody():
            result = subprocess.run([SYSTEM_PYTHON, "-c", client, path, message.hex()],
                                    user="nobody", group="nogroup", extra_groups=[],
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            return result.stdout.strip()

        if os.geteuid() != 0:
            set_up_broken("needs root to act as nobody")
        # The modes keep others out; opened up, the peer check alone must refuse them.
        os.chmod(self.home.root, 0o755)
        self.assertEqual(as_nobody(), "no access")
        os.chmod(self.home.runtime, 0o755)
        os.chmod(path, 0o666)
        self.assertEqual(as_nobody(), "closed")
        self.assertEqual(self.handoffs(log), [])
        # Still serving our own user.
        self.assertEqual(self.later_launch(args=["--meu"]), 0)
        self.assertEqual([h["args"] for h in self.handoffs(log)], [[ORVELA_BIN, "--meu"]])

    def test_what_another_user_plants_changes_nothing(self):
        """Without a runtime folder: nobody's folder, file or symlink at the old fallback
        (/tmp/orvela-<uid>) and in a state home anyone may write leaves the guard on."""
        if os.geteuid() != 0:
            set_up_broken("needs root to act as nobody")
        old = f"/tmp/orvela-{os.geteuid()}"
        open_state = tempfile.mkdtemp(prefix="orvela-open-state-", dir="/tmp")
        self.addCleanup(shutil.rmtree, open_state, ignore_errors=True)
        os.chmod(open_state, 0o1777)
        theirs = tempfile.mkdtemp(prefix="orvela-theirs-", dir="/tmp")
        self.addCleanup(shutil.rmtree, theirs, ignore_errors=True)
        os.chown(theirs, pwd_uid("nobody"), -1)
        places = [os.path.join(open_state, IDENTIFIER)]
        if not os.path.lexists(old):  # something already there is not ours to touch
            places.append(old)
        env = {"XDG_RUNTIME_DIR": None, "XDG_STATE_HOME": open_state}
        plants = {"a folder": ["mkdir", "-m", "755"], "a file": ["touch"],
                  "a symlink to a folder of theirs": ["ln", "-s", theirs]}
        for what, command in plants.items():
            with self.subTest(what):
                for place in places:
                    subprocess.run(command + [place], user="nobody", group="nogroup",
                                   extra_groups=[], check=True, timeout=10)
                    self.addCleanup(remove_path, place)
                log = self.log_path()
                app = self.launch(url="", extra_env=dict(env, ORVELA_TEST_HANDOFF_LOG=log))
                xid = app.window()
                for n in range(2):
                    self.assertEqual(self.later_launch(args=[f"--{n}"], extra_env=env), 0)
                self.assertEqual([h["args"] for h in self.handoffs(log)],
                                 [[ORVELA_BIN, "--0"], [ORVELA_BIN, "--1"]])
                self.assertEqual(self.display.client_windows(), [xid])
                # The guard's files are in the user's own state home; the plants are untouched.
                state = os.path.join(self.home.root, ".local", "state", IDENTIFIER)
                [run] = glob.glob(os.path.join(state, "run-*"))
                self.assertEqual(len(self.sockets(run)), 1)
                for place in places:
                    self.assertEqual(os.lstat(place).st_uid, pwd_uid("nobody"))
                self.assertEqual(os.listdir(theirs), [])
                self.close_window(app, xid)
                for place in places:
                    remove_path(place)
        print(f"planted at {places}: one window each time, both later launches handed off")

    def test_each_session_and_display_has_its_own_window(self):
        second = Display(wm=True).__enter__()
        self.addCleanup(second.__exit__, None, None, None)

        def start(display, session):
            log = self.log_path()
            app = Orvela(display, self.home, url="",
                         extra_env={"ORVELA_TEST_HANDOFF_LOG": log, "XDG_SESSION_ID": session})
            self.programs.append(app)
            return app, app.window(), log

        def later(display, session, arg):
            env = dict(display.env(), XDG_SESSION_ID=session)
            return self.later_launch(args=[arg], extra_env=env)

        a, a_xid, a_log = start(self.display, "s1")
        b, b_xid, b_log = start(second, "s2")
        self.assertEqual(later(self.display, "s1", "--a"), 0)
        self.assertEqual(later(second, "s2", "--b"), 0)
        self.assertEqual([h["args"] for h in self.handoffs(a_log)], [[ORVELA_BIN, "--a"]])
        self.assertEqual([h["args"] for h in self.handoffs(b_log)], [[ORVELA_BIN, "--b"]])
        self.assertEqual(self.display.client_windows(), [a_xid])
        self.assertEqual(second.client_windows(), [b_xid])
        # The first session on the second display: a window of its own there.
        c, c_xid, c_log = start(second, "s1")
        self.assertEqual(sorted(second.client_windows()), sorted([b_xid, c_xid]))
        self.assertEqual(self.display.client_windows(), [a_xid])
        self.assertEqual(len(self.sockets()), 3)
        for app in (a, b, c):
            self.assertIsNone(app.process.poll())
        self.assertEqual([len(self.handoffs(log)) for log in (a_log, b_log, c_log)], [1, 1, 0])

    def test_a_launch_racing_the_holders_exit_never_makes_two_windows(self):
        outcomes = {"handed off to the one going": 0, "became the holder": 0}
        for round_ in range(8):
            with self.subTest(round=round_):
                app, xid, _ = self.start_holder()
                log = self.log_path()
                racer = Orvela(self.display, self.home, url="", control=False,
                               extra_env={"ORVELA_TEST_HANDOFF_LOG": log})
                self.programs.append(racer)
                # Staggered: the racer meets the holder before, during and after its exit.
                time.sleep(0.008 * round_)
                run_x(self.display, "wmctrl", "-i", "-c", hex(xid))
                self.assertEqual(app.wait_exit(), 0)
                # The racer hands off (and ends) or holds the lock with a window of its own.
                try:
                    code = racer.process.wait(3)
                except subprocess.TimeoutExpired:
                    code = None
                if code is None:
                    racer_xid = wait_until(self.display.client_windows, 30,
                                           message="the racer's window")[0]
                    outcomes["became the holder"] += 1
                else:
                    self.assertEqual(code, 0)
                    outcomes["handed off to the one going"] += 1
                    racer_xid = None
                # The next launch hands off to the racer, or holds when it is gone; one window.
                if racer_xid:
                    self.assertEqual(self.later_launch(args=["--depois"]), 0)
                    self.assertEqual([h["args"] for h in self.handoffs(log)],
                                     [[ORVELA_BIN, "--depois"]])
                    self.assertEqual(self.display.client_windows(), [racer_xid])
                    self.close_window(racer, racer_xid)
                else:
                    self.assertEqual(self.display.client_windows(), [])
        print(f"launches racing the holder's exit: {outcomes}")

    def test_an_oversized_hand_off_still_raises_the_window(self):
        app, xid, log = self.start_holder()
        self.cover(xid)
        # 1.4 MiB of arguments, more than a hand-off carries.
        big = [ch * (120 * 1024) for ch in "abcdefghijkl"]
        self.assertEqual(self.later_launch(args=big), 0)
        wait_until(lambda: self.display.active_window() == xid, 10, message="main active")
        [handoff] = self.handoffs(log)
        # Whole arguments as far as they fit.
        self.assertEqual(handoff["args"], [ORVELA_BIN] + big[:len(handoff["args"]) - 1])
        self.assertLess(len(handoff["args"]), len(big) + 1)
        print(f"oversized hand-off: {len(handoff['args']) - 1} of {len(big)} arguments arrived")

    def test_the_launch_activation_token_reaches_the_window(self):
        app, xid, log = self.start_holder()
        self.cover(xid)
        for variable in ("DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"):
            with self.subTest(variable):
                token = f"orvela-e2e-{variable.lower()}-{time.monotonic_ns()}"
                other = {"DESKTOP_STARTUP_ID": None, "XDG_ACTIVATION_TOKEN": None}
                self.assertEqual(self.later_launch(extra_env=dict(other, **{variable: token})), 0)
                wait_until(lambda: self.startup_id(xid) == token, 10,
                           message=f"_NET_STARTUP_ID {token}")
                wait_until(lambda: self.display.active_window() == xid, 10,
                           message="main active")
                self.cover(xid)

    def startup_id(self, xid):
        out = run_x(self.display, "xprop", "-id", str(xid), "_NET_STARTUP_ID", check=False)
        m = re.search(r'= "(.*)"', out)
        return m.group(1) if m else ""


def pwd_uid(name):
    import pwd
    return pwd.getpwnam(name).pw_uid


def remove_path(path):
    if os.path.islink(path) or os.path.isfile(path):
        os.unlink(path)
    elif os.path.isdir(path):
        shutil.rmtree(path, ignore_errors=True)


if __name__ == "__main__":
    import unittest
    unittest.main()
