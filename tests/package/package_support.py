"""What the package tests share: the configuration record, the icon set's sizes, the desktop
entry, and an installed program's window as X11 reports it (no test seams needed)."""

import configparser
import json
import os
import re
import struct
import subprocess
import unittest
from pathlib import Path

from orvela_test import Display, Home, run_x, wait_until

ROOT = Path(os.environ.get("ORVELA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
RECORD = json.loads((ROOT / "config" / "orvela.json").read_text())
IDENTIFIER = RECORD["identifier"]
IN_CI = os.environ.get("CI") == "true"


def cannot_run(reason):
    """Set-up that is missing: a skip on a developer's machine, a failure in CI."""
    if IN_CI:
        raise AssertionError(reason)
    raise unittest.SkipTest(reason)


def run(*args, check=True):
    result = subprocess.run(list(args), capture_output=True, text=True, timeout=600)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} failed ({result.returncode}):\n"
                             f"{result.stdout}{result.stderr}")
    return result


def icon_set_sizes():
    """Pixel sizes of every image in the icon files the record lists. PNG and ICO through
    ImageMagick; ICNS (which it cannot read) by walking its elements."""
    sizes = set()
    for name in RECORD["bundle"]["icon"]:
        path = ROOT / name
        if path.suffix == ".icns":
            data = path.read_bytes()
            pos = 8
            while pos + 8 <= len(data):
                length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
                element = data[pos + 8:pos + length]
                if element[:8] == b"\x89PNG\r\n\x1a\n":
                    sizes.add(struct.unpack(">I", element[16:20])[0])
                pos += length
        else:
            out = run("identify", "-format", "%w %h\n", str(path)).stdout
            for line in out.split():
                sizes.add(int(line))
    return sizes


def png_rgba(path):
    """Pixels of an image file as (r, g, b, a) tuples, decoded by ImageMagick."""
    data = subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], capture_output=True,
                          check=True).stdout
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return dict(parser["Desktop Entry"])


def validate(test, desktop_file, metainfo_file):
    """Both validators as distributions run them: desktop-file-validate with no remark at all,
    appstreamcli without errors or warnings (it passes with remarks of the info kind)."""
    result = run("desktop-file-validate", str(desktop_file), check=False)
    test.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
    result = run("appstreamcli", "validate", "--no-net", str(metainfo_file), check=False)
    test.assertEqual(result.returncode, 0, result.stdout + result.stderr)


def window_icons(display, xid):
    """The _NET_WM_ICON images as {(width, height): [(r, g, b, a), ...]}."""
    out = run_x(display, "xprop", "-id", str(xid), "-f", "_NET_WM_ICON", "32c", " = $0+\n",
                "_NET_WM_ICON")
    values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()] if "=" in out else []
    icons = {}
    while len(values) >= 2:
        width, height = values[0], values[1]
        argb = values[2:2 + width * height]
        values = values[2 + width * height:]
        icons[(width, height)] = [((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, (p >> 24) & 0xFF)
                                  for p in argb]
    return icons


def wm_class(display, xid):
    out = run_x(display, "xprop", "-id", str(xid), "WM_CLASS")
    return tuple(re.findall(r'"([^"]*)"', out))


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if not process.stderr.closed:
        process.stderr.close()


class InstalledProgramCase(unittest.TestCase):
    """One Xvfb + openbox for the class; check_window() starts an installed program on it."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display(wm=True).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)

    def launch(self, executable, path=None):
        home = Home()
        self.addCleanup(home.cleanup)
        env = self.display.env()
        env.update(home.env())
        # The offline page: nothing leaves the machine. Xvfb has no GPU.
        env.update({"ORVELA_URL": "", "NO_AT_BRIDGE": "1", "LIBGL_ALWAYS_SOFTWARE": "1",
                    "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "GDK_BACKEND": "x11"})
        if path is not None:
            env["PATH"] = path
        process = subprocess.Popen([executable], env=env, cwd=home.root,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(stop, process)
        return process

    def main_window(self, process, timeout=60):
        """The X id of the process's mapped window titled with the product name."""
        def find():
            if process.poll() is not None:
                raise AssertionError(f"the program ended ({process.returncode}): " +
                                     process.stderr.read().decode(errors="replace"))
            for xid in self.display.client_windows():
                props = run_x(self.display, "xprop", "-id", str(xid), "_NET_WM_PID", "_NET_WM_NAME",
                              check=False)
                pid = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", props)
                name = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
                if (pid and int(pid.group(1)) == process.pid and name and
                        name.group(1) == RECORD["productName"] and
                        "IsViewable" in run_x(self.display, "xwininfo", "-id", str(xid),
                                              check=False)):
                    return xid
            return None
        return wait_until(find, timeout, interval=0.2, message="the main window")

    def check_window(self, executable, desktop_file, path=None):
        """Starts the program as a launcher would and checks what a dock sees of its window."""
        entry = read_desktop_entry(desktop_file)
        process = self.launch(executable, path)
        xid = self.main_window(process)
        with self.subTest("WM_CLASS matches StartupWMClass"):
            self.assertEqual(wm_class(self.display, xid),
                             (entry["StartupWMClass"], entry["StartupWMClass"]))
        with self.subTest("window icon"):
            icons = window_icons(self.display, xid)
            self.assertIn((32, 32), icons, f"sizes present: {sorted(icons)}")
            expected = png_rgba(ROOT / "icons" / "32x32.png")
            differ = sum(1 for a, b in zip(icons[(32, 32)], expected) if a != b)
            self.assertEqual(differ, 0, "pixels of the 32 px window icon differ from the file")
        return process
