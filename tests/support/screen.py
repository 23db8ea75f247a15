"""What is on the screen: pixels of a region (ImageMagick's import from the X server) and the
contrast of two colours as WCAG 2 defines it."""

import subprocess


def pixels(display, box):
    """The screen's pixels in box (screen coordinates), as (r, g, b) rows."""
    out = subprocess.run(["import", "-window", "root", "-crop",
                          f"{box['width']}x{box['height']}+{box['x']}+{box['y']}", "-depth", "8",
                          "rgb:-"], env=display.env(), capture_output=True, check=True).stdout
    w = box["width"]
    flat = [tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)]
    return [flat[r * w:(r + 1) * w] for r in range(len(flat) // w)]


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
