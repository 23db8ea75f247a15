"""Which renderer the engine starts with, read from the environment of the web process WebKit
started (that is where WebKit reads it), for machines with and without a render node."""

import os
import tempfile
import unittest

from orvela_test import LOCAL_ROOT, E2ETestCase, wait_until, web_process_environment

VARIABLE = "WEBKIT_DISABLE_DMABUF_RENDERER"
COMPOSITING = "WEBKIT_DISABLE_COMPOSITING_MODE"


class RendererChoice(E2ETestCase):
    def setUp(self):
        super().setUp()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.without_node = os.path.join(folder.name, "none")
        os.mkdir(self.without_node)
        # A node the program can open, as a machine with a GPU has; and one it cannot.
        self.with_node = os.path.join(folder.name, "gpu")
        os.mkdir(self.with_node)
        open(os.path.join(self.with_node, "renderD128"), "w").close()
        self.unusable_node = os.path.join(folder.name, "locked")
        os.mkdir(self.unusable_node)
        os.mkfifo(os.path.join(self.unusable_node, "card0"))
        os.symlink("/nonexistent/renderD128", os.path.join(self.unusable_node, "renderD128"))

    def web_process_env(self, folder, **user):
        # The harness sets the variable for every other test: none of it here but the user's.
        env = {VARIABLE: None, COMPOSITING: None, "ORVELA_TEST_DRI_FOLDER": folder}
        env.update(user)
        app = self.launch(url="", extra_env=env)
        app.wait_load(LOCAL_ROOT)
        return wait_until(lambda: web_process_environment(app.process.pid), 30,
                          message="the web process")

    def test_renderer_by_machine_and_user(self):
        none, gpu, locked = self.without_node, self.with_node, self.unusable_node
        cases = [
            # (case, the machine's device folder, the user's variables,
            #  the web process's DMABUF variable, its compositing variable)
            ("no render node", none, {}, "1", None),
            ("a render node that cannot be opened", locked, {}, "1", None),
            ("a render node", gpu, {}, None, None),
            ("no render node, the user's DMABUF choice", none, {VARIABLE: "0"}, "0", None),
            ("no render node, the user's compositing choice", none, {COMPOSITING: "1"}, None,
             "1"),
        ]
        for name, folder, user, dmabuf, compositing in cases:
            with self.subTest(name):
                try:
                    env = self.web_process_env(folder, **user)
                finally:
                    # One instance per session: this one goes before the next starts. Closed
                    # programs stay listed, so no later one reuses a control socket's name.
                    for p in self.programs:
                        p.close()
                self.assertEqual(env.get(VARIABLE), dmabuf)
                self.assertEqual(env.get(COMPOSITING), compositing)

if __name__ == "__main__":
    unittest.main()
