"""The accessibility bus for end-to-end tests: a private D-Bus session with the AT-SPI bus, and
a reader of the program's accessibility tree (atspi_probe.py under the system's Python, where
Debian's pyatspi lives)."""

import json
import os
import shutil
import subprocess

from orvela_test import set_up_broken, wait_until

SYSTEM_PYTHON = "/usr/bin/python3"
PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_probe.py")


class AccessibilityBus:
    """dbus-daemon for a session, the AT-SPI bus launched on it, and a probe reading the tree."""

    def __init__(self, display, folder):
        for tool in ("dbus-daemon", SYSTEM_PYTHON):
            if not shutil.which(tool):
                set_up_broken(f"{tool} is missing")
        if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
            set_up_broken("at-spi2-core is missing")
        check = subprocess.run([SYSTEM_PYTHON, "-c", "import gi; gi.require_version('Atspi', '2.0')"
                                "; from gi.repository import Atspi"], capture_output=True)
        if check.returncode != 0:
            set_up_broken("the AT-SPI Python bindings are missing")
        self.display = display
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--print-address=1"], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            set_up_broken("dbus-daemon did not start")
        env = self.env()
        # The AT-SPI bus, started once here rather than by whichever client asks first.
        self.launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                         env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        self.probe = subprocess.Popen([SYSTEM_PYTHON, PROBE], env=env, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True)
        ready = self.probe.stdout.readline()
        if not ready:
            self.close()
            set_up_broken("the AT-SPI probe did not start")

    def env(self):
        env = dict(self.display.env())
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        env.pop("NO_AT_BRIDGE", None)
        env["GTK_MODULES"] = ""
        return env

    def program_env(self):
        """What the program needs to show itself on this bus."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "NO_AT_BRIDGE": None,
                "GNOME_ACCESSIBILITY": "1"}

    def ask(self, op, **fields):
        self.probe.stdin.write(json.dumps(dict(fields, op=op)) + "\n")
        self.probe.stdin.flush()
        reply = json.loads(self.probe.stdout.readline())
        if "error" in reply:
            raise AssertionError(f"AT-SPI probe: {reply['error']}")
        return reply["result"]

    def tree(self, pid):
        return self.ask("tree", pid=pid) or []

    def focus(self, pid):
        return self.ask("focus", pid=pid)

    def events(self):
        return self.ask("events")

    def wait_object(self, pid, role=None, name=None, timeout=20, steady=True):
        """The first showing object with this role and name (a callable tests the name)."""
        last = [None]

        def found():
            for o in self.tree(pid):
                if not o["showing"]:
                    continue
                if role is not None and o["role"] != role:
                    continue
                if name is not None and not (name(o["name"]) if callable(name)
                                             else o["name"] == name):
                    continue
                # Bars slide in: the same place twice running.
                if not steady or (last[0] is not None and
                                  (last[0]["x"], last[0]["y"], last[0]["height"]) ==
                                  (o["x"], o["y"], o["height"])):
                    return o
                last[0] = o
                return None
            last[0] = None
            return None
        return wait_until(found, timeout, interval=0.15, message=f"{role} {name!r} on screen")

    def inside(self, pid, box, role=None):
        """The showing objects whose middle lies in box (another object's extents)."""
        found = []
        for o in self.tree(pid):
            if not o["showing"] or (role and o["role"] != role):
                continue
            cx, cy = o["x"] + o["width"] / 2, o["y"] + o["height"] / 2
            if (box["x"] <= cx < box["x"] + box["width"] and
                    box["y"] <= cy < box["y"] + box["height"]):
                found.append(o)
        return found

    def wait_gone(self, pid, obj, timeout=20):
        """Until nothing of obj's role and name shows."""
        wait_until(lambda: not any(o["showing"] and o["role"] == obj["role"] and
                                   o["name"] == obj["name"] for o in self.tree(pid)),
                   timeout, interval=0.15, message=f"{obj['name']!r} gone")

    def wait_focus(self, pid, predicate, timeout=10, message="focus"):
        return wait_until(lambda: (lambda f: f if f and predicate(f) else None)(self.focus(pid)),
                          timeout, interval=0.1, message=message)

    def close(self):
        for p in (getattr(self, "probe", None), getattr(self, "launcher", None), self.bus):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        for p in (getattr(self, "probe", None), self.bus):
            for pipe in (p.stdin, p.stdout) if p else ():
                if pipe:
                    pipe.close()
