"""`cmake --install` of this build into a fresh prefix: the files a Linux desktop looks for, where
it looks for them, and a program that runs from there."""

import configparser
import os
import shlex
import shutil
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

from package_support import (IDENTIFIER, RECORD, InstalledProgramCase, cannot_run,
                             icon_set_sizes, read_desktop_entry, run, validate)

HICOLOR_INDEX = Path("/usr/share/icons/hicolor/index.theme")
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


class InstallLayout(InstalledProgramCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("desktop-file-validate", "appstreamcli", "identify"):
            if not shutil.which(tool):
                cannot_run(f"{tool} is missing (scripts/install-deps.sh installs it)")
        cls.prefix = Path(tempfile.mkdtemp(prefix="orvela-install-"))
        try:
            run("cmake", "--install", os.environ["ORVELA_BUILD_DIR"], "--prefix", str(cls.prefix))
        except Exception:
            shutil.rmtree(cls.prefix)
            raise
        share = cls.prefix / "share"
        cls.desktop_file = share / "applications" / f"{IDENTIFIER}.desktop"
        cls.metainfo_file = share / "metainfo" / f"{IDENTIFIER}.metainfo.xml"
        cls.hicolor = share / "icons" / "hicolor"
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.prefix)

    def test_desktop_entry_and_metainfo_pass_their_validators(self):
        validate(self, self.desktop_file, self.metainfo_file)

    def test_desktop_entry_and_metainfo_name_what_is_installed(self):
        entry = read_desktop_entry(self.desktop_file)
        executable = shlex.split(entry["Exec"])[0]
        self.assertEqual(entry["Name"], RECORD["productName"])
        self.assertTrue(os.access(self.prefix / "bin" / executable, os.X_OK), entry["Exec"])
        self.assertTrue(entry.get("Comment[pt_BR]"))
        self.assertTrue(list(self.hicolor.glob(f"*/apps/{entry['Icon']}.png")), entry["Icon"])

        root = ET.parse(self.metainfo_file).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        # AppStream: a desktop application's id is its desktop entry's name.
        self.assertEqual(root.findtext("id"), self.desktop_file.stem)
        self.assertEqual(root.findtext("launchable[@type='desktop-id']"), self.desktop_file.name)
        self.assertEqual(root.findtext("name"), RECORD["productName"])
        self.assertEqual(root.findtext("provides/binary"), executable)
        summaries = {s.get(XML_LANG): s.text for s in root.findall("summary")}
        self.assertTrue(summaries.get(None) and summaries.get("pt_BR"), summaries)

    def test_engine_module_is_in_a_private_library_folder(self):
        modules = [p.relative_to(self.prefix) for p in self.prefix.rglob("orvela-webkit.so")]
        self.assertEqual(len(modules), 1, modules)
        self.assertEqual(modules[0].parts[0], "lib")
        self.assertEqual(modules[0].parent.name, "orvela")

    def test_hicolor_icons_in_every_size_of_the_icon_set(self):
        if not HICOLOR_INDEX.exists():
            cannot_run(f"{HICOLOR_INDEX} is missing (package hicolor-icon-theme)")
        index = configparser.ConfigParser(interpolation=None)
        index.read(HICOLOR_INDEX)
        installed = set()
        for path in sorted(self.hicolor.rglob("*.*")):
            folder = str(path.parent.relative_to(self.hicolor))
            with self.subTest(icon=str(path.relative_to(self.hicolor))):
                self.assertIn(folder, index, "not a folder of the hicolor theme")
                self.assertEqual(index[folder].get("Context"), "Applications")
                self.assertEqual(path.stem, IDENTIFIER)
                if path.suffix == ".svg":
                    self.assertEqual(index[folder].get("Type"), "Scalable")
                    continue
                self.assertEqual(path.suffix, ".png")
                pixels = int(index[folder]["Size"]) * int(index[folder].get("Scale", "1"))
                width, height = map(int, run("identify", "-format", "%w %h", str(path))
                                    .stdout.split())
                self.assertEqual((width, height), (pixels, pixels))
                installed.add(pixels)
        self.assertEqual(sorted(installed), sorted(icon_set_sizes()))
        self.assertTrue((self.hicolor / "scalable" / "apps" / f"{IDENTIFIER}.svg").exists())

    def test_program_started_from_the_prefix_opens_its_window(self):
        # As a launcher does it: the entry's Exec found on PATH. The engine module is not beside
        # the executable here; the program finds it in its private folder.
        entry = read_desktop_entry(self.desktop_file)
        path = f"{self.prefix / 'bin'}:{os.environ.get('PATH', '/usr/bin:/bin')}"
        self.check_window(shlex.split(entry["Exec"])[0], self.desktop_file, path)
