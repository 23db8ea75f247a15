"""The .deb updated over a running instance, with two release builds: this tree's and one from a
copy whose only change is a newer version (package_deb_bumped_build). apt-get installs them in a
private mount namespace where /usr, /etc and /var are overlays on a tmpfs: the machine's own
packages and files are untouched, and everything goes with the namespace. The module runs itself
again under `unshare --mount` (as root) when it is not in one of its own.

Checked from outside: dpkg's record, the installed binary's bytes, the running process and its
window (X11), the second launch's exit status and whether a window of its own appears."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from orvela_test import Home, run_x
from package_support import IDENTIFIER, RECORD, InstalledProgramCase, run, stop

PACKAGE = RECORD["package"]["packageName"]
MARK = "ORVELA_DEB_UPGRADE_NAMESPACE"


def in_private_namespace():
    """Run again by main() in a mount namespace other than the one it started in."""
    outer = os.environ.get(MARK)
    return bool(outer) and os.readlink("/proc/self/ns/mnt") != outer


def deb_version(path):
    return run("dpkg-deb", "-f", str(path), "Version").stdout.strip()


def installed_version():
    result = run("dpkg-query", "-W", "-f=${Status}|${Version}", PACKAGE, check=False)
    status, _, version = result.stdout.partition("|")
    return version if result.returncode == 0 and status.endswith(" installed") else None


class DebUpgrade(InstalledProgramCase):

    @classmethod
    def setUpClass(cls):
        arch = run("dpkg", "--print-architecture").stdout.strip()
        old_dir = Path(os.environ["ORVELA_RELEASE_DIR"]) / "package"
        new_dir = Path(os.environ["ORVELA_BUMPED_DIR"]) / "src" / "build" / "release" / "package"
        cls.old = old_dir / f"{PACKAGE}_{RECORD['version']}_{arch}.deb"
        matches = sorted(new_dir.glob(f"{PACKAGE}_*_{arch}.deb"))
        for deb in (cls.old, *matches[:1]):
            if not deb.exists():
                raise AssertionError(f"{deb} was not built")
        if not matches:
            raise AssertionError(f"no .deb in {new_dir} (package_deb_bumped_build makes it)")
        cls.new = matches[-1]
        if not in_private_namespace():
            raise AssertionError("not in a private mount namespace")
        # /usr, /etc and /var as overlays: writes land in a tmpfs of this namespace only.
        cls.scratch = tempfile.mkdtemp(prefix="orvela-deb-upgrade-")
        run("mount", "-t", "tmpfs", "tmpfs", cls.scratch)
        for folder in ("usr", "etc", "var"):
            upper, work = Path(cls.scratch, f"{folder}-up"), Path(cls.scratch, f"{folder}-work")
            upper.mkdir()
            work.mkdir()
            run("mount", "-t", "overlay", "overlay", "-o",
                f"lowerdir=/{folder},upperdir={upper},workdir={work}", f"/{folder}")
        if installed_version() is not None:
            raise AssertionError(f"{PACKAGE} is installed in the namespace's view already")
        super().setUpClass()
        cls.home = Home()
        # The old binary, kept aside as it was in its package, for the launch the other way.
        cls.old_tree = Path(cls.scratch, "old")
        run("dpkg-deb", "-x", str(cls.old), str(cls.old_tree))

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.home.cleanup()

    def apt_install(self, deb, check=True):
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        result = subprocess.run(["apt-get", "install", "-y", "--no-install-recommends",
                                 str(deb)], env=env, capture_output=True, text=True, timeout=600)
        if check and result.returncode != 0:
            raise AssertionError(f"apt-get install {deb} failed:\n{result.stdout}{result.stderr}")
        return result

    def start(self, executable):
        env = self.display.env()
        env.update(self.home.env())
        env.update({"ORVELA_URL": "", "NO_AT_BRIDGE": "1", "LIBGL_ALWAYS_SOFTWARE": "1",
                    "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "GDK_BACKEND": "x11"})
        process = subprocess.Popen([str(executable), "--from", "test"], env=env,
                                   cwd=self.home.root, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        self.addCleanup(stop, process)
        return process

    def windows_of_the_product(self):
        return [xid for xid in self.display.client_windows()
                if RECORD["productName"] in run_x(self.display, "xprop", "-id", str(xid),
                                                  "_NET_WM_NAME", check=False)]

    def second_launch_hands_off(self, executable):
        """A later launch ends with status 0 and shows no window of its own."""
        before = set(self.windows_of_the_product())
        later = self.start(executable)
        self.assertEqual(later.wait(timeout=60), 0, later.stderr.read().decode(errors="replace"))
        self.assertEqual(set(self.windows_of_the_product()), before)

    def test_upgrade_over_a_running_instance_hand_off_both_ways_and_no_downgrade(self):
        old_version, new_version = deb_version(self.old), deb_version(self.new)
        self.assertNotEqual(old_version, new_version)
        self.apt_install(self.old)
        self.assertEqual(installed_version(), old_version)
        binary = Path("/usr/bin") / PACKAGE
        running = self.start(binary)
        first = self.main_window(running)
        profile = Path(self.home.env()["XDG_DATA_HOME"]) / IDENTIFIER
        profile.mkdir(parents=True, exist_ok=True)
        (profile / "kept").write_text("the user's")

        # The update while it runs: the old instance goes on, with its window.
        self.apt_install(self.new)
        self.assertEqual(installed_version(), new_version)
        new_tree = Path(self.scratch, "new")
        run("dpkg-deb", "-x", str(self.new), str(new_tree))
        self.assertEqual(binary.read_bytes(), (new_tree / "usr" / "bin" / PACKAGE).read_bytes())
        self.assertIsNone(running.poll())
        self.assertIn(first, self.display.client_windows())

        # The new binary hands off to the old instance.
        self.second_launch_hands_off(binary)
        self.assertIsNone(running.poll())

        # Restarted, the new version runs on the same profile; the old binary hands off to it.
        stop(running)
        restarted = self.start(binary)
        self.main_window(restarted)
        self.assertEqual((profile / "kept").read_text(), "the user's")
        self.second_launch_hands_off(self.old_tree / "usr" / "bin" / PACKAGE)
        self.assertIsNone(restarted.poll())

        # apt refuses to go back to the older version unasked.
        refused = self.apt_install(self.old, check=False)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("downgrade", (refused.stdout + refused.stderr).lower())
        self.assertEqual(installed_version(), new_version)


def main():
    if not in_private_namespace():
        if os.geteuid() != 0:
            # Set-up that is missing: a skip on a developer's machine, a failure in CI.
            print("a private mount namespace with overlays needs root", file=sys.stderr)
            sys.exit(1 if os.environ.get("CI") == "true" else 0)
        os.environ[MARK] = os.readlink("/proc/self/ns/mnt")
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private",
                              sys.executable, *sys.argv])
    unittest.main(module=__name__)


if __name__ == "__main__":
    main()
