"""Support for the browser-behaviour tests: a platform server whose port and answers the test
controls, real input through xdotool, the window's widgets as GTK shows them, desktop handlers
registered in the test's own XDG folders, and the program's web processes."""

import http.server
import os
import socket
import stat
import subprocess
import threading
import time

from loopback import LoopbackHttp
from orvela_test import process_tree, run_x, wait_until


def free_port():
    """A loopback port nobody listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Platform(LoopbackHttp):
    """A loopback HTTP(S) server standing in for the platform. routes maps a path to
    (status, html), or (3xx, location); other paths get 200 and a small page. Every request is
    logged; HEAD gets GET's answer without its body."""

    def __init__(self, port=0, routes=None, tls=None, host="127.0.0.1"):
        self.routes = routes or {}
        self.requests = []
        self.methods = []
        self.headers = []
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_HEAD(self):
                self.do_GET()

            def do_GET(self):
                with server.lock:
                    server.requests.append(self.path)
                    server.methods.append(self.command)
                    server.headers.append(dict(self.headers))
                status, body = server.routes.get(
                    self.path.split("?")[0],
                    (200, f"<!doctype html><title>platform</title><p>page {self.path}</p>"))
                body = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                if 300 <= status < 400:
                    # For a redirect, the "page" is where it leads.
                    self.send_header("Location", body.decode())
                    body = b""
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def log_message(self, *args):
                pass

        super().__init__(Handler, host=host, port=port, tls=tls)

    def paths(self):
        with self.lock:
            return list(self.requests)

    def seen(self):
        """Every request as the server saw it: (method, path)."""
        with self.lock:
            return list(zip(self.methods, self.requests))

    def last_headers(self):
        with self.lock:
            return dict(self.headers[-1])


def self_signed_certificate(folder):
    """A certificate for 127.0.0.1 signed by itself, and its key: (cert path, key path)."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=60)
    return cert, key


def register_handlers(home, handlers):
    """Registers, in the private home's XDG folders, one recording application per name in
    handlers ({name: [mime types]}); returns {name: path of the file it writes its URLs to}.
    Each also writes the environment it was started with to that path + ".env"."""
    applications = os.path.join(home.env()["XDG_DATA_HOME"], "applications")
    config = home.env()["XDG_CONFIG_HOME"]
    os.makedirs(applications, exist_ok=True)
    os.makedirs(config, exist_ok=True)
    logs, defaults = {}, []
    for name, types in handlers.items():
        log = os.path.join(home.root, f"{name}.log")
        script = os.path.join(home.root, f"{name}.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nenv > "{log}.env"\n'
                    f'for a in "$@"; do printf "%s\\n" "$a" >> "{log}"; done\n')
        os.chmod(script, stat.S_IRWXU)
        with open(os.path.join(applications, f"orvela-test-{name}.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\n"
                    f"Name=Test {name}\nExec={script} %u\nNoDisplay=true\n"
                    f"MimeType={';'.join(types)};\n")
        defaults += [f"{t}=orvela-test-{name}.desktop" for t in types]
        logs[name] = log
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "\n".join(defaults) + "\n")
    return logs


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def widgets(app, xid):
    """Labels, buttons and entries shown in the window, with their place in it."""
    return app.request("widgets", xid=xid)


def texts(app, xid):
    return [w["text"] for w in widgets(app, xid) if w["type"] != "webview"]


def wait_text(app, xid, text, timeout=20):
    """Waits until a widget shows exactly text, in place (bars slide in) and taking input (a
    question's buttons wait a moment); returns that widget."""
    last = [None]

    def shown():
        found = next((w for w in widgets(app, xid) if w["text"] == text), None)
        steady = (found is not None and found == last[0] and found["x"] >= 0 and found["y"] >= 0
                  and found.get("sensitive", True))
        last[0] = found
        return found if steady else None
    return wait_until(shown, timeout, interval=0.1, message=repr(text))


def activate(display, xid):
    run_x(display, "xdotool", "windowactivate", "--sync", str(xid))
    wait_until(lambda: display.active_window() == xid, 10, message="active window")


def click(display, xid, x, y, button=1):
    """A real click at (x, y) of the window's client area."""
    activate(display, xid)
    run_x(display, "xdotool", "mousemove", "--window", str(xid), str(int(x)), str(int(y)),
          "click", str(button))


def click_widget(display, xid, widget):
    click(display, xid, widget["x"] + widget["width"] / 2, widget["y"] + widget["height"] / 2)


def click_element(app, display, xid, selector, label="main"):
    """Clicks the middle of the page's element matching selector."""
    box = app.eval(f"const r = document.querySelector({selector!r}).getBoundingClientRect();"
                   "return [r.left + r.width / 2, r.top + r.height / 2, devicePixelRatio];",
                   label=label)
    # The page starts where its web view is drawn, below or above the bars that take room.
    view = next((w for w in widgets(app, xid) if w["type"] == "webview"), {"x": 0, "y": 0})
    click(display, xid, view["x"] + box[0] * box[2], view["y"] + box[1] * box[2])


def keys(display, xid, *names):
    """Real key presses (XTEST) in the window, which gets the focus first."""
    activate(display, xid)
    run_x(display, "xdotool", "key", "--clearmodifiers", *names)


def type_text(display, xid, text):
    activate(display, xid)
    run_x(display, "xdotool", "type", "--delay", "30", text)


def web_processes(pid):
    """Process ids of the program's WebKit web processes: its children, or further down when
    bubblewrap starts them in its sandbox."""
    found = []
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if p != pid and name.startswith("WebKitWebProces"):
            found.append(p)
    return found


def settle(seconds):
    """Lets the program run for a while before a check that something did not happen."""
    time.sleep(seconds)


NOTIFICATION_SERVICE = r'''
import sys
import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

log = sys.argv[1]

class Notifications(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test", "orvela", "1", "1.2")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i",
                         out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        with open(log, "a") as f:
            f.write(summary + "|" + body + "\n")
        return 7

    @dbus.service.method("org.freedesktop.Notifications", in_signature="u", out_signature="")
    def CloseNotification(self, id):
        pass

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.Notifications", bus)
Notifications(bus, "/org/freedesktop/Notifications")
print("ready", flush=True)
GLib.MainLoop().run()
'''


class NotificationDesktop:
    """A private session bus with a notification server that writes each notification it gets
    ("summary|body") to a file; env() points the program at the bus."""

    def __init__(self, folder):
        self.log = os.path.join(folder, "notifications.log")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--print-address=1"], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        # Debian's own interpreter: python3-dbus and python3-gi belong to it.
        self.service = subprocess.Popen(["/usr/bin/python3", "-c", NOTIFICATION_SERVICE, self.log],
                                        env=env, stdout=subprocess.PIPE, text=True)
        if self.service.stdout.readline().strip() != "ready":
            self.close()
            raise RuntimeError("the notification server did not start")

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def shown(self):
        return read_lines(self.log)

    def close(self):
        for p in (self.service, self.bus):
            if p.poll() is None:
                p.terminate()
                p.wait(5)
            if p.stdout:
                p.stdout.close()
