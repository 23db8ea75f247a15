"""The window's widgets as assistive technologies see them: a private session bus, on which a
program started with env() registers with the accessibility bus (AT-SPI), and a reader that
walks its tree from outside, with Debian's pyatspi."""

import json
import os
import subprocess

READER = r'''
import json, sys
import pyatspi
wanted = sys.argv[1]
found = []
def walk(node, depth):
    if depth > 40:
        return
    try:
        role = node.getRoleName()
        states = node.getState()
        item = {"role": role, "name": node.name,
                "showing": states.contains(pyatspi.STATE_SHOWING)}
        children = ([] if role == "scroll pane" else
                    [node.getChildAtIndex(i) for i in range(node.childCount)])
    except Exception:
        return
    if role == wanted:
        found.append(item)
    # The page's own tree is the web process's, which may take its time to answer while it
    # loads: only the toolkit's widgets are read.
    if role == "scroll pane":
        return
    for child in children:
        walk(child, depth + 1)
desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is not None and app.name == sys.argv[2]:
        walk(app, 0)
print(json.dumps(found))
'''


class AccessibilityBus:
    """A session bus of its own; the accessibility bus and registry start on it on demand, with
    their sockets in the private home's folders (home: orvela_test.Home)."""

    def __init__(self, home):
        self.home_env = home.env()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--print-address=1"], env=dict(os.environ, **self.home_env),
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            self.close()
            raise RuntimeError("dbus-daemon did not start")

    def env(self):
        """For the program: this bus, with the accessibility bridge on."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "NO_AT_BRIDGE": None}

    def widgets(self, display, role, application="Orvela"):
        """The application's accessible objects of one role: [{role, name, showing}]."""
        env = dict(os.environ, **self.home_env)
        env.update(DBUS_SESSION_BUS_ADDRESS=self.address, DISPLAY=display.name)
        result = subprocess.run(["/usr/bin/python3", "-c", READER, role, application], env=env,
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise AssertionError("AT-SPI reader failed: " + result.stderr[-500:])
        return json.loads(result.stdout)

    def close(self):
        if self.bus.poll() is None:
            self.bus.terminate()
            self.bus.wait(5)
        self.bus.stdout.close()
