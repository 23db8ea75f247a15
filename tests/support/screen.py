"""What is on the screen: pixels of a region or a window (ImageMagick's import from the X
server) and the contrast of two colours as WCAG 2 defines it."""

import collections
import re
import subprocess

from orvela_test import run_x


def pixels(display, box):
    """The screen's pixels in box (screen coordinates), as (r, g, b) rows."""
    out = subprocess.run(["import", "-window", "root", "-crop",
                          f"{box['width']}x{box['height']}+{box['x']}+{box['y']}", "-depth", "8",
                          "rgb:-"], env=display.env(), capture_output=True, check=True).stdout
    w = box["width"]
    flat = [tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)]
    return [flat[r * w:(r + 1) * w] for r in range(len(flat) // w)]


def window_pixels(display, xid):
    """The window's pixels as X11 holds them: (width, height, RGB bytes row by row)."""
    info = run_x(display, "xwininfo", "-id", str(xid))
    width = int(re.search(r"Width: (\d+)", info).group(1))
    height = int(re.search(r"Height: (\d+)", info).group(1))
    raw = subprocess.run(["import", "-window", str(xid), "-depth", "8", "rgb:-"],
                         env=display.env(), capture_output=True, timeout=30, check=True).stdout
    if len(raw) != width * height * 3:
        raise AssertionError(f"screenshot of {len(raw)} bytes for {width}x{height}")
    return width, height, raw


def colour_counts(raw):
    """How many pixels of RGB bytes hold each colour."""
    return collections.Counter(zip(raw[0::3], raw[1::3], raw[2::3]))


def most_common(colours):
    counts = {}
    for c in colours:
        counts[c] = counts.get(c, 0) + 1
    return max(counts, key=counts.get)


def luminance(rgb):
    def channel(c):
        c = c / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)
