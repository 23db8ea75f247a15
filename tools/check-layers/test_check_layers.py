#!/usr/bin/env python3
"""The layers check run on small planted trees: each broken include fails it, allowed ones pass."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent

# (file, include line, whether the check must fail)
CASES = [
    ("host/url/parse.cpp", '#include "host/core/app.h"', True),  # library -> core
    ("host/assets/serve.cpp", '#include "host/access/access_table.h"', True),  # library -> library
    ("host/base/utf8.h", "#include <host/url/url.h>", True),  # angle form, base -> library
    ("host/url/parse.cpp", '#include "../core/app.h"', True),  # relative path, upward
    ("host/core/app.cpp", '#include "host/gtk/shell.h"', True),  # core -> back end
    ("host/gtk/shell.cpp", '#include "host/win32/window.h"', True),  # back end -> back end
    ("host/win32/window.cpp", '#include "src/guard/instance.h"', True),  # back end -> program
    ("host/core/app.cpp", '#include "config/generated_context.h"', True),  # core -> program data
    ("host/core/app.cpp", '#include "nowhere.h"', True),  # a header in no layer
    ("src/main.cpp", '#include "host/gtk/shell.h"', False),  # program -> back end
    ("src/main.cpp", '#include "config/generated_context.h"', False),  # same group
    ("host/gtk/shell.cpp", '#include "host/core/app.h"', False),  # back end -> core
    ("host/core/app.cpp", '#include "host/url/url.h"', False),  # core -> library
    ("host/url/parse.cpp", '#include "url_internal.h"', False),  # beside it, same folder
    ("host/url/parse.cpp", "#include <string>", False),  # system header
    ("host/cocoa/window.mm", "#include <string>", True),  # a folder the table does not know
]


class PlantedIncludes(unittest.TestCase):
    def test_cases(self):
        for file, line, fails in CASES:
            with self.subTest(file=file, line=line), tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                for header in ("host/core/app.h", "host/url/url_internal.h", "host/url/url.h"):
                    (root / header).parent.mkdir(parents=True, exist_ok=True)
                    (root / header).write_text("#pragma once\n")
                (root / file).parent.mkdir(parents=True, exist_ok=True)
                (root / file).write_text(f"// planted\n{line}\n")
                run = subprocess.run([sys.executable, HERE / "check_layers.py", "--root", root],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1 if fails else 0, run.stdout + run.stderr)
                if fails:
                    self.assertIn(file, run.stdout)


if __name__ == "__main__":
    unittest.main()
