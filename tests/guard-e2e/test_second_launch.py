"""One instance per user session: later launches hand off to the running one and end."""

import fcntl
import json
import os
import re
import signal
import socket
import struct
import subprocess
import threading
import time

from orvela_test import ORVELA_BIN, E2ETestCase, Orvela, run_x, set_up_broken, wait_until

IDENTIFIER = "br.com.orvela.app"
LOCK_FILE = IDENTIFIER + "-sim.lock"
SOCKET_FILE = f"{IDENTIFIER}-sic-{IDENTIFIER}-siw.sock"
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
        # No display at all, and one that nobody serves: either fails a launch that connects
        # to the display before it hands off.
        for display in (None, ":4095"):
            with self.subTest(display=display):
                before = len(self.handoffs(log))
                code = self.later_launch(args=["--sem-tela"], extra_env={"DISPLAY": display})
                self.assertEqual(code, 0, self.programs[-1].stderr())
                self.assertEqual(self.handoffs(log)[before:],
                                 [{"args": [ORVELA_BIN, "--sem-tela"], "dir": self.home.root}])
        self.assertEqual(self.display.client_windows(), [xid])
        app.close()
        # The first launch still needs one, and says so.
        first = Orvela(self.display, self.home, url="", control=False,
                       extra_env={"DISPLAY": None})
        self.programs.append(first)
        self.assertNotEqual(first.wait_exit(), 0)
        self.assertIn("cannot open the display (none set)", first.stderr())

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
        cover = subprocess.Popen(["xmessage", "-geometry", "900x700+40+40", "in front"],
                                 env=self.display.env(), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(cover.kill)
        other = wait_until(lambda: [w for w in self.display.client_windows() if w != xid], 10,
                           message="the covering window")[0]
        wait_until(lambda: self.display.active_window() == other, 10, message="cover active")
        self.assertEqual(self.stacking_top(), other)
        self.assertEqual(self.later_launch(), 0)
        wait_until(lambda: self.display.active_window() == xid, 10, message="main active")
        wait_until(lambda: self.stacking_top() == xid, 10, message="main on top")
        self.assertEqual(self.geometry(xid), before)
        self.assertEqual(len(self.handoffs(log)), 1)

    def test_next_launch_holds_after_the_holder_ended(self):
        for how in ("killed with SIGKILL", "closed its window"):
            with self.subTest(how):
                app, xid, _ = self.start_holder()
                if how == "closed its window":
                    run_x(self.display, "wmctrl", "-i", "-c", hex(xid))
                    self.assertEqual(app.wait_exit(), 0)
                    self.assertFalse(os.path.exists(
                        os.path.join(self.home.runtime, SOCKET_FILE)))
                else:
                    app.kill(signal.SIGKILL)
                    # The stale socket stays behind; the next holder replaces it.
                    self.assertTrue(os.path.exists(os.path.join(self.home.runtime, SOCKET_FILE)))
                successor, successor_xid, log = self.start_holder()
                self.assertIsNone(successor.process.poll())
                self.assertEqual(self.later_launch(args=["--depois"]), 0)
                self.assertEqual(self.handoffs(log), [
                    {"args": [ORVELA_BIN, "--depois"], "dir": self.home.root}])
                self.assertEqual(self.display.client_windows(), [successor_xid])
                successor.close()

    def test_without_an_endpoint_a_launch_runs_on_its_own_until_the_lock_is_free(self):
        # Something else holds the lock but serves no endpoint.
        lock = open(os.path.join(self.home.runtime, LOCK_FILE), "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        unguarded, unguarded_xid, unguarded_log = self.start_holder()
        self.assertFalse(os.path.exists(os.path.join(self.home.runtime, SOCKET_FILE)))
        lock.close()
        # With the lock free again the next launch holds it, though the unguarded one runs.
        holder, holder_xid, holder_log = self.start_holder()
        self.assertTrue(os.path.exists(os.path.join(self.home.runtime, SOCKET_FILE)))
        self.assertEqual(self.later_launch(), 0)
        self.assertEqual(len(self.handoffs(holder_log)), 1)
        self.assertEqual(self.handoffs(unguarded_log), [])
        self.assertEqual(sorted(self.display.client_windows()),
                         sorted([unguarded_xid, holder_xid]))

    def test_sender_of_another_user_is_refused(self):
        app, xid, log = self.start_holder()
        path = os.path.join(self.home.runtime, SOCKET_FILE)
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


if __name__ == "__main__":
    import unittest
    unittest.main()
