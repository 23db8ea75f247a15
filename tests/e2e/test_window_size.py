"""The main window on a small screen at a high scale: its smallest size and its first size fit the
monitor's work area, so that the whole window, its bars included, can be seen. Judged by the X
server's hints and geometry."""

import re

from orvela_test import E2ETestCase, run_x
from shell_support import Platform


def size_hints(display, xid):
    out = run_x(display, "xprop", "-id", str(xid), "WM_NORMAL_HINTS")
    found = re.search(r"program specified minimum size: (\d+) by (\d+)", out)
    if not found:
        raise AssertionError(f"no minimum size in {out!r}")
    return int(found.group(1)), int(found.group(2))


def geometry(display, xid):
    info = run_x(display, "xwininfo", "-id", str(xid))
    return tuple(int(re.search(rf"{name}: +(-?\d+)", info).group(1))
                 for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


class SmallScreenHighScale(E2ETestCase):
    size = "1920x1080x24"

    def test_the_window_fits_the_screen_at_scale_two(self):
        server = Platform()
        self.addCleanup(server.close)
        for scale in ("1", "2"):
            with self.subTest(scale=scale):
                app = self.launch(url=server.url + "/", extra_env={"GDK_SCALE": scale})
                xid = app.window()
                app.wait_load(server.url + "/")
                min_width, min_height = size_hints(self.display, xid)
                if scale == "1":
                    # Room enough: the minimum as the program asks for it (380x600).
                    self.assertEqual((min_width, min_height), (380, 600))
                self.assertLessEqual(min_height, 1080)
                self.assertLessEqual(min_width, 1920)
                x, y, width, height = geometry(self.display, xid)
                self.assertGreaterEqual(y, 0)
                self.assertLessEqual(y + height, 1080, (x, y, width, height))
                self.assertLessEqual(x + width, 1920, (x, y, width, height))
                app.close()
                self.programs.remove(app)


if __name__ == "__main__":
    import unittest
    unittest.main()
