"""The shipped installer (windows-release preset, package target) under Wine: what a silent
install puts in place and registers, the version block and icon Windows reads, and the silent
uninstall. A per-user runtime pv is registered first, so the installer finds WebView2 and never
goes to Microsoft's link (the test installer's provision tests cover the download)."""

import re
import unittest

from installer_support import (CLIENT_KEYS, RECORD, ROOT, UNINSTALL_KEY, InstallerTestCase,
                               ico_images, pe_machine, required_file, wait_until)
from wine_session import win_path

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
        self.wine.reg_set(CLIENT_KEYS["per-user"], "pv", "1.0.2903.40")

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


if __name__ == "__main__":
    unittest.main()
