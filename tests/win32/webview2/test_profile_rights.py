"""The profile folder on Windows is the user's alone: made by the core's private files and by
orvela.exe, read back from outside with the system's calls (a probe printing the owner and the
DACL's entries) and with the Unix side's own stat, which is what Wine enforces. A folder another
real user (nobody) owns is refused and left as it was.

Wine keeps no security descriptor of a file: it maps the DACL it is given onto the Unix mode
bits and reports a descriptor made from them (SYSTEM, the owner, and Everyone when others have
rights), so the protection flag, the exact entries and their inheritance cannot be read back
here; only the owner and what others may do can.

Environment: ORVELA_EXE, WEBVIEW2_STANDIN, PRIVATE_FILES_PROBE.
"""

import json
import os
import pwd
import shutil
import unittest

from orvela_wine import OrvelaCase, events, win_path
from standin_program import FAILURE

PROBE = os.environ.get("PRIVATE_FILES_PROBE", "")
EVERYONE = "S-1-1-0"


class ProfileRights(OrvelaCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not PROBE or not os.path.exists(PROBE):
            if os.environ.get("CI") == "true":
                raise AssertionError(f"missing built file {PROBE!r}")
            raise unittest.SkipTest("the probe is not built")

    def probe(self, what, path):
        result = self.session.run([PROBE, what, win_path(path)])
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def assert_private(self, path):
        """What can be read back under Wine: the user owns it, others may do nothing."""
        rights = self.probe("read", path)
        self.assertEqual(rights["error"], 0, path)
        self.assertEqual(rights["owner"], rights["user"], path)
        self.assertNotIn(EVERYONE, [e["sid"] for e in rights["entries"]], path)
        self.assertEqual(os.stat(path).st_mode & 0o007, 0, oct(os.stat(path).st_mode))

    def test_made_private_and_another_users_folder_refused(self):
        nobody = pwd.getpwnam("nobody")
        base = os.path.join(self.session.root, "rights")
        os.makedirs(base)
        os.chmod(base, 0o755)
        # The folders the case's call makes (relative to base), or that it finds there.
        new = ["novo", "novo/dados", "novo/dados/br.com.orvela.app"]
        theirs = os.path.join(base, "de-outro")
        os.mkdir(theirs)
        os.chmod(theirs, 0o755)
        os.chown(theirs, nobody.pw_uid, nobody.pw_gid)
        in_the_way = os.path.join(base, "arquivo")
        with open(in_the_way, "w") as f:
            f.write("x")
        cases = [
            ("a new profile and its missing parents", new[-1], None),
            ("made again", new[-1], None),
            ("another user's folder", "de-outro",
             f"the folder {win_path(theirs)} belongs to another user; it is left as it is"),
            ("a file in its place", "arquivo", f"cannot create the folder {win_path(in_the_way)}: "),
            ("a folder under a file", "arquivo/perfil",
             f"cannot create the folder {win_path(in_the_way + '/perfil')}: "),
        ]
        for name, rel, error in cases:
            with self.subTest(name):
                path = os.path.join(base, rel)
                made = self.probe("make", path)
                if error is None:
                    self.assertTrue(made["ok"], made["error"])
                    for folder in new:
                        self.assert_private(os.path.join(base, folder))
                else:
                    self.assertFalse(made["ok"])
                    self.assertTrue(made["error"].startswith(error), made["error"])
        # The other user's folder is as it was: theirs, and open as they left it.
        st = os.stat(theirs)
        self.assertEqual((st.st_uid, st.st_mode & 0o777), (nobody.pw_uid, 0o755))
        # The folder the parents were made in keeps its own rights.
        self.assertEqual(os.stat(base).st_mode & 0o777, 0o755)

    def test_orvela_makes_its_profile_private_and_refuses_another_users(self):
        shutil.rmtree(self.profile, ignore_errors=True)
        result, log = self.run_orvela(["wait-navigations 1", "close-window"],
                                      url="orvela://localhost/")
        self.assert_clean_run(result, log)
        self.assertTrue(events(log, "user-data-folder")[0]["is_folder"])
        self.assert_private(self.profile)

        # A profile that another user owns: refused in one line, the engine never asked.
        nobody = pwd.getpwnam("nobody")
        os.chmod(self.profile, 0o755)
        os.chown(self.profile, nobody.pw_uid, nobody.pw_gid)
        try:
            result, log = self.run_orvela(["wait-navigations 1", "close-window"],
                                          url="orvela://localhost/")
            st = os.stat(self.profile)
        finally:
            os.chown(self.profile, os.getuid(), os.getgid())
        self.assertNotEqual(result.returncode, 0)
        folder = self.local_app_data + "\\br.com.orvela.app"
        self.assertEqual(result.stderr.splitlines(),
                         [FAILURE + f"the folder {folder} belongs to another user; "
                          "it is left as it is"])
        self.assertEqual(events(log, "create-environment"), [])
        self.assertEqual((st.st_uid, st.st_mode & 0o777), (nobody.pw_uid, 0o755))


if __name__ == "__main__":
    unittest.main()
