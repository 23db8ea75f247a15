"""The shipped installer (windows-release preset, package target) under Wine: what a silent
install puts in place and registers, the version block and icon Windows reads, and the silent
uninstall, with a per-user runtime pv registered first; and, with none, its provision from
Microsoft's own link answered by a loopback server in a private network namespace."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from installer_support import (CLIENT_KEYS, RECORD, ROOT, UNINSTALL_KEY, InstallerTestCase,
                               cannot_run, ico_images, pe_machine, required_file, wait_until)
from pki_support import Pki
from wine_session import WINE, WINESERVER, win_path

X86_64 = 0x8664


def icon_file():
    return ROOT / next(name for name in RECORD["bundle"]["icon"] if name.endswith(".ico"))


class ShippedInstaller(InstallerTestCase):

    @classmethod
    def setUpClass(cls):
        cls.installer = required_file("ORVELA_RELEASE_INSTALLER")
        cls.program = required_file("ORVELA_RELEASE_PROGRAM")
        cls.resource_info = required_file("ORVELA_RESOURCE_INFO")
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.wine.reg_set(CLIENT_KEYS["per-user"], "pv", "131.0.2903.40")

    def resources(self, path):
        """The version strings and icon images Windows reads from a program's resources."""
        out = self.wine.check([self.resource_info, win_path(path)])
        values, icons = {}, []
        for line in out.splitlines():
            key, _, value = line.strip().partition("=")
            if key == "Icon":
                icons.append(tuple(int(n) for n in value.split("x")))
            else:
                values[key] = value
        return values, icons

    def install_shipped(self):
        result = self.install(self.installer)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # A 32-bit stub under 64-bit-only Wine exits with 0 and does nothing: look at the result.
        self.assert_installed()

    def test_installer_is_amd64_with_the_product_version_and_icon(self):
        self.assertEqual(pe_machine(self.installer), X86_64)
        values, icons = self.resources(self.installer)
        self.assertEqual(values.get("ProductName"), RECORD["productName"])
        self.assertEqual(values.get("ProductVersion"), RECORD["version"])
        self.assertEqual(sorted(icons), sorted(ico_images(icon_file())))

    def test_silent_install_and_uninstall(self):
        self.install_shipped()
        exe = self.install_dir / self.exe_name
        self.assertEqual(exe.read_bytes(), self.program.read_bytes())
        self.assertEqual(pe_machine(self.install_dir / "uninstall.exe"), X86_64)
        # Beside the program, what ORVELA_URL accepts: the readme of the source tree.
        readme = pathlib.Path(__file__).resolve().parents[2] / "packaging" / "windows" / \
            "LEIA-ME.txt"
        self.assertEqual((self.install_dir / "LEIA-ME.txt").read_bytes(), readme.read_bytes())

        values, _ = self.resources(exe)
        version = RECORD["version"]
        self.assertEqual(values.get("ProductVersion"), version)
        self.assertEqual(values.get("FixedProductVersion"), version + ".0")
        self.assertEqual(values.get("FixedFileVersion"), version + ".0")

        # The shortcut names the installed program (the link keeps its path in UTF-16 or in
        # the ANSI code page, depending on the part).
        target = self.install_dir_windows + "\\" + self.exe_name
        link = self.shortcut.read_bytes()
        self.assertTrue(target.encode("utf-16-le") in link or target.encode() in link,
                        f"{self.shortcut} does not point at {target}")

        entry = self.wine.reg_query(UNINSTALL_KEY)
        uninstaller = self.install_dir_windows + "\\uninstall.exe"
        expected = {
            "DisplayName": ("REG_SZ", RECORD["productName"]),
            "DisplayVersion": ("REG_SZ", version),
            "Publisher": ("REG_SZ", RECORD["productName"]),
            "DisplayIcon": ("REG_SZ", target + ",0"),
            "InstallLocation": ("REG_SZ", self.install_dir_windows),
            "UninstallString": ("REG_SZ", f'"{uninstaller}"'),
            "QuietUninstallString": ("REG_SZ", f'"{uninstaller}" /S'),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }
        self.assertEqual({name: entry.get(name) for name in expected}, expected)
        kind, size = entry["EstimatedSize"]
        self.assertEqual(kind, "REG_DWORD")
        on_disk = sum(f.stat().st_size for f in self.install_dir.iterdir()) / 1024
        self.assertLessEqual(abs(int(size, 16) - on_disk), 1, (size, on_disk))

        # In place (_?=), as a test waits for it; it cannot delete itself while it runs.
        result = self.wine.run([str(self.install_dir / "uninstall.exe"), "/S",
                                "_?=" + self.install_dir_windows])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse(exe.exists())
        self.assertFalse(self.shortcut.exists())
        self.assertIsNone(self.wine.reg_query(UNINSTALL_KEY))
        left = sorted(p.name for p in self.install_dir.iterdir()) if self.install_dir.exists() \
            else []
        self.assertIn(left, ([], ["uninstall.exe"]))

    def test_quiet_uninstall_string_removes_everything(self):
        self.install_shipped()
        command = self.wine.reg_query(UNINSTALL_KEY)["QuietUninstallString"][1]
        match = re.fullmatch(r'"([^"]+)" (.*)', command)
        self.assertIsNotNone(match, command)
        # The uninstaller copies itself to the temporary folder, starts the copy and returns.
        result = self.wine.run([match[1], *match[2].split()])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        wait_until(lambda: not self.install_dir.exists(), 60, message="the install folder to go")
        self.assertFalse(self.shortcut.exists())
        self.assertIsNone(self.wine.reg_query(UNINSTALL_KEY))


class ShippedProvision(InstallerTestCase):
    """The shipped installer with no runtime registered: it asks Microsoft's own link, which
    resolves to a loopback HTTPS server inside a private mount and network namespace (the
    installer's Wine processes run there; tests/installer/private_network.py). The server's
    certificate and the stand-in bootstrapper's signature ("Microsoft Corporation") come from the
    tests' root, which the prefix trusts."""

    LINK_HOST = "go.microsoft.com"
    LINK_PATH = "/fwlink/p/?LinkId=2124703"
    DOWNLOAD_PATH = "/download/MicrosoftEdgeWebview2Setup.exe"

    @classmethod
    def setUpClass(cls):
        cls.installer = required_file("ORVELA_RELEASE_INSTALLER")
        stand_in = required_file("ORVELA_STAND_IN_BOOTSTRAPPER")
        gui = required_file("ORVELA_INSTALLER_GUI")
        if os.geteuid() != 0:
            cannot_run("a private network namespace (unshare --net) needs root")
        for tool in ("unshare", "ip", "mount"):
            if not shutil.which(tool):
                cannot_run(f"{tool} is not installed")
        cls.scratch = tempfile.TemporaryDirectory(prefix="orvela-shipped-")
        folder = Path(cls.scratch.name)
        try:
            cls.pki = Pki(folder / "pki")
        except RuntimeError as error:
            cannot_run(str(error))
        cls.tls = cls.pki.server("link", [cls.LINK_HOST])
        cls.signed = cls.pki.sign(stand_in, folder / "bootstrapper.exe", cls.pki.microsoft)
        super().setUpClass()
        cls.wine.check([gui, "trust", win_path(cls.pki.root["der"])])

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.scratch.cleanup()

    def stop_wineserver(self):
        env = self.wine.env()
        for flag in ("-k", "-w"):
            subprocess.run([WINESERVER, flag], env=env, capture_output=True, timeout=60)

    def test_shipped_installer_fetches_the_runtime_from_microsofts_link(self):
        folder = Path(self.scratch.name)
        log = folder / "bootstrapper.log"
        config = {
            "hosts": [self.LINK_HOST],
            "chain": str(self.tls["chain"]),
            "key": str(self.tls["key"]),
            # The link redirects, as the real one does.
            "routes": {
                self.LINK_PATH: [302, {"Location": f"https://{self.LINK_HOST}"
                                       f"{self.DOWNLOAD_PATH}"}, None],
                self.DOWNLOAD_PATH: [200, {"Content-Type": "application/octet-stream"},
                                     str(self.signed)],
            },
            # Wine's sockets are made by its wineserver: one runs inside the namespace for this
            # install (the session's own is ended first), and ends with it.
            "command": ["sh", "-c", '"$0" "$1" /S; status=$?; "$2" -w; exit $status', WINE,
                        str(self.installer), WINESERVER],
            "env": self.wine.env({"ORVELA_TEST_BOOTSTRAPPER_LOG": win_path(log)}),
            "timeout": 300,
        }
        self.stop_wineserver()
        config_path = folder / "network.json"
        config_path.write_text(json.dumps(config))
        runner = Path(__file__).resolve().parent / "private_network.py"
        result = subprocess.run(["unshare", "--mount", "--net", sys.executable, str(runner),
                                 str(config_path)], capture_output=True, text=True, timeout=400)
        # The session's own server again for what follows: without it, each later program would
        # meet the one before it shutting down.
        self.wine.restart_server()
        self.assertEqual(result.returncode, 0, result.stderr)
        seen = json.loads(result.stdout.strip().splitlines()[-1])
        self.assertEqual(seen["status"], 0, seen)
        # What the server saw: the shipped link on Microsoft's host, then the redirect's target.
        self.assertEqual(seen["requests"], [
            [self.LINK_HOST, f"GET {self.LINK_PATH} HTTP/1.1"],
            [self.LINK_HOST, f"GET {self.DOWNLOAD_PATH} HTTP/1.1"],
        ])
        runs = [line.partition("\t")[2] for line in
                log.read_text(encoding="utf-8").splitlines()]
        self.assertEqual(runs, ["/silent /install"])
        self.assertIsNotNone(self.wine.reg_query(CLIENT_KEYS["per-user"]))
        self.assert_installed()
        # The machine's own name resolution never changed.
        self.assertNotIn(self.LINK_HOST, Path("/etc/hosts").read_text())


if __name__ == "__main__":
    unittest.main()
