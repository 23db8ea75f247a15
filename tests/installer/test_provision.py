"""The installer's WebView2 runtime provision, with the test installer: its bootstrapper URL
comes from ORVELA_TEST_BOOTSTRAPPER_URL and points at a loopback server that serves a stand-in
bootstrapper, signed (Authenticode) with a certificate issued to "Microsoft Corporation" under the
tests' own root, which the Wine prefix trusts. The stand-in logs its arguments and, like the real
one, registers a per-user runtime (pv in HKCU) unless told to do nothing."""

import ntpath
import tempfile
import unittest
from pathlib import Path

from installer_support import (CLIENT_KEYS, EXIT_DOWNLOAD_FAILED, EXIT_RUNTIME_MISSING, RECORD,
                               BootstrapperServer, InstallerTestCase, cannot_run, required_file)
from pki_support import Pki
from wine_session import win_path

STAND_IN_VERSION = "120.0.2210.91"
# Older than the oldest runtime the program runs on (the loader's kMinimumRuntimeVersion).
TOO_OLD = "109.0.1518.78"


class Provision(InstallerTestCase):

    @classmethod
    def setUpClass(cls):
        cls.installer = required_file("ORVELA_TEST_INSTALLER")
        stand_in = required_file("ORVELA_STAND_IN_BOOTSTRAPPER")
        gui = required_file("ORVELA_INSTALLER_GUI")
        cls.scratch = tempfile.TemporaryDirectory(prefix="orvela-provision-")
        try:
            pki = Pki(Path(cls.scratch.name) / "pki")
        except RuntimeError as error:
            cannot_run(str(error))
        super().setUpClass()
        cls.wine.check([gui, "trust", win_path(pki.root["der"])])
        folder = Path(cls.scratch.name)
        cls.signed = pki.sign(stand_in, folder / "signed.exe", pki.microsoft).read_bytes()
        cls.unsigned = stand_in.read_bytes()
        cls.signed_by_other = pki.sign(stand_in, folder / "other.exe",
                                       pki.someone_else).read_bytes()
        cls.server = BootstrapperServer(cls.signed)
        cls.temp_windows = cls.wine.expand("%TEMP%")
        cls.temp = cls.wine.unix_path(cls.temp_windows)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.scratch.cleanup()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.bootstrapper_log = Path(self.scratch.name) / f"{self.id()}.log"
        self.bootstrapper_log.unlink(missing_ok=True)

    def run_installer(self, server_mode="serve", bootstrapper_mode="install", url=None,
                      body=None):
        self.server.reset(server_mode, body or self.signed)
        return self.install(self.installer, env={
            "ORVELA_TEST_BOOTSTRAPPER_URL": url or self.server.url,
            "ORVELA_TEST_BOOTSTRAPPER_LOG": win_path(self.bootstrapper_log),
            "ORVELA_TEST_BOOTSTRAPPER_MODE": bootstrapper_mode,
        })

    def bootstrapper_runs(self):
        """The arguments of each run of the stand-in. Each ran from the installer's own folder
        in the user's temporary folder (not from a place other users can write to), which is
        gone when the installer ends."""
        if not self.bootstrapper_log.exists():
            return []
        runs = []
        for line in self.bootstrapper_log.read_text(encoding="utf-8").splitlines():
            path, _, args = line.partition("\t")
            folder = ntpath.dirname(path)
            self.assertEqual(ntpath.dirname(folder).lower(), self.temp_windows.lower(), path)
            self.assertFalse((self.temp / ntpath.basename(folder)).exists(), path)
            runs.append(args)
        return runs

    def test_installed_runtime_means_no_download(self):
        for place, key in CLIENT_KEYS.items():
            with self.subTest(place=place):
                self.setUp()
                self.wine.reg_set(key, "pv", "131.0.2903.40")
                result = self.run_installer()
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(self.server.log(), [])
                self.assertEqual(self.bootstrapper_runs(), [])
                self.assert_installed()

    def test_no_runtime_downloads_and_runs_the_bootstrapper(self):
        # (place, pv) written before the install; None writes nothing. A runtime older than
        # the program needs is brought up to date by the bootstrapper.
        cases = [
            (None, None),
            ("per-user", ""),
            ("per-user", "0.0.0.0"),
            ("per-machine 32-bit", "0.0.0.0"),
            ("per-machine 64-bit", ""),
            ("per-user", TOO_OLD),
            ("per-machine 32-bit", TOO_OLD),
        ]
        for place, pv in cases:
            with self.subTest(place=place, pv=pv):
                self.setUp()
                if place:
                    self.wine.reg_set(CLIENT_KEYS[place], "pv", pv)
                result = self.run_installer()
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(self.server.log(), ["GET /fwlink/?LinkId=2124703"])
                self.assertEqual(self.bootstrapper_runs(), ["/silent /install"])
                self.assertEqual(self.wine.reg_query(CLIENT_KEYS["per-user"]).get("pv"),
                                 ("REG_SZ", STAND_IN_VERSION))
                self.assert_installed()

    def test_failed_provision_installs_nothing_and_says_so(self):
        closed = BootstrapperServer(b"")
        closed_url = closed.url
        closed.close()
        # (what goes wrong, server mode, body, bootstrapper mode, URL, exit status, requests to
        # the server, bootstrapper runs)
        cases = [
            ("server answers 404", "missing", None, "install", None, EXIT_DOWNLOAD_FAILED, 1, 0),
            ("body cut short", "truncated", None, "install", None, EXIT_DOWNLOAD_FAILED, 1, 0),
            ("no server", "serve", None, "install", closed_url, EXIT_DOWNLOAD_FAILED, 0, 0),
            ("bootstrapper not signed", "serve", self.unsigned, "install", None,
             EXIT_DOWNLOAD_FAILED, 1, 0),
            ("bootstrapper signed by someone else", "serve", self.signed_by_other, "install",
             None, EXIT_DOWNLOAD_FAILED, 1, 0),
            ("bootstrapper installs nothing", "serve", None, "noop", None, EXIT_RUNTIME_MISSING,
             1, 1),
            ("bootstrapper leaves a runtime too old", "serve", None, "old", None,
             EXIT_RUNTIME_MISSING, 1, 1),
        ]
        for what, server_mode, body, bootstrapper_mode, url, status, requests, runs in cases:
            with self.subTest(what):
                self.setUp()
                result = self.run_installer(server_mode, bootstrapper_mode, url, body)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertEqual(self.server.log(), ["GET /fwlink/?LinkId=2124703"] * requests)
                self.assertEqual(self.bootstrapper_runs(), ["/silent /install"] * runs)
                self.assert_nothing_installed()

    def test_failed_download_is_told_in_portuguese_with_what_to_do(self):
        probe = required_file("ORVELA_INSTALLER_GUI")
        self.server.reset("missing", self.signed)
        installer = self.wine.start([self.installer], {
            "ORVELA_TEST_BOOTSTRAPPER_URL": self.server.url,
            "ORVELA_TEST_BOOTSTRAPPER_LOG": win_path(self.bootstrapper_log),
        })
        try:
            title = RECORD["productName"]
            shown = self.wine.run([str(probe), "page", title, "box", title, "OK", "end", title],
                                  timeout=180)
            installer.communicate(timeout=60)
        finally:
            if installer.poll() is None:
                installer.kill()
                installer.communicate()
        status = installer.returncode
        self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
        lines = shown.stdout.splitlines()
        message = "\n".join(line[len("Message="):] for line in lines if line.startswith("Message="))
        texts = [line[len("Text="):] for line in lines if line.startswith("Text=")]
        self.assertIn("Não foi possível baixar o Microsoft Edge WebView2 Runtime", message)
        self.assertIn("https://developer.microsoft.com/microsoft-edge/webview2/", message)
        self.assertIn("execute este instalador de novo", message)
        # The window ends on the failure; it cannot go on to the page of a completed install.
        self.assertIn("Instalação Abortada", texts)
        self.assertNotIn("Instalação Completa", texts)
        self.assertIn("NextEnabled=0", lines)
        self.assertEqual(status, EXIT_DOWNLOAD_FAILED)
        self.assertEqual(self.server.log(), ["GET /fwlink/?LinkId=2124703"])
        self.assert_nothing_installed()


if __name__ == "__main__":
    unittest.main()
