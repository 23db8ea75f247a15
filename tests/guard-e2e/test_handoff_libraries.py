"""A launch that hands off to the running instance loads no toolkit and no web engine: the
dynamic loader's own record of what it loaded (LD_DEBUG) says which libraries it mapped."""

import glob
import json
import os
import re

from orvela_test import E2ETestCase, Orvela

# Libraries of the toolkit and the engine, and what only they bring along.
TOOLKIT = re.compile(r"lib(gtk|gdk|gdk_pixbuf|pango\w*|cairo\w*|atk|harfbuzz|webkit2gtk|"
                     r"javascriptcoregtk|soup|epoxy|X11|xcb|wayland)[-.]")


def loaded_libraries(prefix):
    """The files the loader read for each process, from LD_DEBUG=libs output files."""
    names = set()
    for path in glob.glob(prefix + ".*"):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.search(r"calling init: (\S+)", line)
                if m:
                    names.add(os.path.basename(m.group(1)))
    return names


class HandOffLibraries(E2ETestCase):
    def test_hand_off_maps_no_toolkit_library(self):
        log = os.path.join(self.home.root, "handoff.jsonl")
        holder = self.launch(url="", extra_env={"ORVELA_TEST_HANDOFF_LOG": log})
        holder.window()
        holder.wait_load()
        for display in (self.display.name, None):
            with self.subTest(display=display):
                prefix = os.path.join(self.home.root, f"ld-{display or 'none'}")
                later = Orvela(self.display, self.home, url="", control=False,
                               args=["--bibliotecas"],
                               extra_env={"ORVELA_TEST_HANDOFF_LOG": log, "DISPLAY": display,
                                          "LD_DEBUG": "libs", "LD_DEBUG_OUTPUT": prefix})
                self.programs.append(later)
                self.assertEqual(later.wait_exit(), 0, later.stderr())
                libraries = loaded_libraries(prefix)
                # The record is there and complete: the program's own libraries are in it.
                self.assertIn("libglib-2.0.so.0", libraries)
                self.assertIn("libstdc++.so.6", libraries)
                self.assertEqual(sorted(n for n in libraries if TOOLKIT.match(n)), [])
        with open(log, encoding="utf-8") as f:
            handed = [json.loads(line)["args"][1:] for line in f]
        self.assertEqual(handed, [["--bibliotecas"], ["--bibliotecas"]])
