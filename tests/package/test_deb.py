"""The release build's .deb: its Depends, and a real install into this machine with dpkg, the
installed program's window, and removal."""

import os
import re
import shlex
import shutil
import tempfile
from pathlib import Path

from package_support import (IDENTIFIER, RECORD, InstalledProgramCase, cannot_run,
                             read_desktop_entry, run, stop, validate)

PACKAGE = RECORD["package"]["packageName"]


def package_status(name):
    result = run("dpkg-query", "-W", "-f=${db:Status-Status}", name, check=False)
    return result.stdout.strip() if result.returncode == 0 else "not-installed"


def owners(path):
    """Packages that list path, as dpkg records it (the /lib and /usr/lib forms both tried)."""
    for candidate in (path, re.sub(r"^/usr/", "/", path), re.sub(r"^/(?!usr/)", "/usr/", path)):
        result = run("dpkg-query", "-S", candidate, check=False)
        if result.returncode == 0:
            # "pkg1:arch, pkg2: /path"
            return {name.split(":")[0] for line in result.stdout.splitlines()
                    if line.endswith(": " + candidate)
                    for name in line[:-len(": " + candidate)].split(", ")}
    return set()


class DebianPackage(InstalledProgramCase):
    @classmethod
    def setUpClass(cls):
        arch = run("dpkg", "--print-architecture").stdout.strip()
        cls.multiarch = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").stdout.strip()
        name = f"{PACKAGE}_{RECORD['version']}_{arch}.deb"
        cls.deb = Path(os.environ["ORVELA_RELEASE_DIR"]) / "package" / name
        if not cls.deb.exists():
            raise AssertionError(f"{cls.deb} was not built (the package_deb_build test makes it)")
        super().setUpClass()

    def depends(self):
        field = run("dpkg-deb", "-f", str(self.deb), "Depends").stdout
        return {re.split(r"[ :(]", item.strip())[0] for item in field.split(",") if item.strip()}

    def test_depends_names_the_packages_of_the_libraries_it_links(self):
        # Expected: the packages that own the shared libraries the package's ELF files name as
        # NEEDED, found through the dynamic linker's cache, nothing more and nothing less.
        work = tempfile.mkdtemp(prefix="orvela-deb-")
        self.addCleanup(shutil.rmtree, work)
        run("dpkg-deb", "-x", str(self.deb), work)
        cache = {}
        for line in run("ldconfig", "-p").stdout.splitlines()[1:]:
            soname, _, path = line.strip().partition(" => ")
            if f"/{self.multiarch}/" in path:
                cache.setdefault(soname.split(" ")[0], path)
        needed, expected = set(), set()
        for path in Path(work).rglob("*"):
            if path.is_file() and not path.is_symlink() and path.read_bytes()[:4] == b"\x7fELF":
                dynamic = run("readelf", "-d", str(path)).stdout
                needed |= set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic))
        self.assertIn("libwebkit2gtk-4.1.so.0", needed)
        for soname in sorted(needed):
            with self.subTest(library=soname):
                self.assertIn(soname, cache)
                found = owners(cache[soname])
                self.assertTrue(found, cache[soname])
                expected |= found
        self.assertEqual(sorted(self.depends()), sorted(expected))

    def test_recommends_what_confines_the_pages(self):
        # WebKitGTK's sandbox for the pages' processes runs only with these installed.
        field = run("dpkg-deb", "-f", str(self.deb), "Recommends").stdout
        names = {re.split(r"[ :(]", item.strip())[0] for item in field.split(",") if item.strip()}
        self.assertEqual(names, {"bubblewrap", "xdg-dbus-proxy"})

    def test_installs_runs_and_removes_cleanly(self):
        if os.geteuid() != 0:
            cannot_run("installing with dpkg needs root")
        if package_status(PACKAGE) != "not-installed":
            cannot_run(f"{PACKAGE} is on this machine already; the test will not replace it")
        self.addCleanup(lambda: package_status(PACKAGE) == "not-installed" or
                        run("dpkg", "--purge", PACKAGE, check=False))

        install = run("dpkg", "-i", str(self.deb))
        self.assertNotIn("warning", install.stderr.lower(), install.stderr)
        self.assertEqual(package_status(PACKAGE), "installed")
        files = run("dpkg-query", "-L", PACKAGE).stdout.split("\n")
        files = [f for f in files if f and f != "/."]
        directories = {f for f in files if os.path.isdir(f) and not os.path.islink(f)}

        desktop_file = Path(f"/usr/share/applications/{IDENTIFIER}.desktop")
        metainfo_file = Path(f"/usr/share/metainfo/{IDENTIFIER}.metainfo.xml")
        self.assertIn(str(desktop_file), files)
        self.assertIn(str(metainfo_file), files)
        validate(self, desktop_file, metainfo_file)
        # The entry's Exec as a launcher finds it: on the default PATH.
        executable = shlex.split(read_desktop_entry(desktop_file)["Exec"])[0]
        self.assertEqual(shutil.which(executable, path="/usr/local/bin:/usr/bin:/bin"),
                         f"/usr/bin/{executable}")
        process = self.check_window(executable, desktop_file, "/usr/local/bin:/usr/bin:/bin")
        stop(process)

        remove = run("dpkg", "-r", PACKAGE)
        self.assertNotIn("warning", remove.stderr.lower(), remove.stderr)
        self.assertEqual(package_status(PACKAGE), "not-installed")
        # Every file is gone; a folder stays only while another package still lists it.
        left = [f for f in files if os.path.lexists(f) and
                not (f in directories and owners(f) - {PACKAGE})]
        self.assertEqual(left, [])
