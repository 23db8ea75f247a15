#!/usr/bin/env python3
"""Lays out the application's icon files as a hicolor icon theme folder (standard library only).

  hicolor_icons.py OUT_DIR NAME ICON_FILE...

Every PNG image in the icon files (PNG files, and the PNG images inside ICO and ICNS containers)
becomes OUT_DIR/<N>x<N>/apps/NAME.png. A size the theme has no folder for, but whose half it has,
goes to <N/2>x<N/2>@2 (the theme's double-density folders). Where several files hold a size, the
first one given wins. OUT_DIR is emptied first, so a size dropped from the icon set disappears.
"""
import os
import shutil
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The sizes of the hicolor theme's application folders (freedesktop.org Icon Theme Specification).
HICOLOR_SIZES = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512}


def png_size(data, origin):
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        return None
    width, height = struct.unpack(">II", data[16:24])
    if width != height:
        sys.exit(f"hicolor_icons: a {width}x{height} image in {origin} is not square")
    return width


def ico_images(data):
    count = struct.unpack("<H", data[4:6])[0]
    for i in range(count):
        size, offset = struct.unpack("<II", data[6 + 16 * i + 8:6 + 16 * i + 16])
        yield data[offset:offset + size]


def icns_images(data):
    pos = 8
    while pos + 8 <= len(data):
        length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        if length < 8:
            break
        yield data[pos + 8:pos + length]
        pos += length


def images(path):
    data = open(path, "rb").read()
    if data[:8] == PNG_SIGNATURE:
        return [data]
    if data[:4] == b"\x00\x00\x01\x00":
        return list(ico_images(data))
    if data[:4] == b"icns":
        return list(icns_images(data))
    sys.exit(f"hicolor_icons: {path} is neither PNG, ICO nor ICNS")


def folder(size):
    if size in HICOLOR_SIZES:
        return f"{size}x{size}"
    if size % 2 == 0 and size // 2 in HICOLOR_SIZES:
        return f"{size // 2}x{size // 2}@2"
    return None


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    out, name, files = argv[1], argv[2], argv[3:]
    by_size = {}
    for path in files:
        for image in images(path):
            size = png_size(image, path)
            if size is not None and size not in by_size:
                by_size[size] = image
    if not by_size:
        sys.exit("hicolor_icons: the icon files hold no PNG image")
    shutil.rmtree(out, ignore_errors=True)
    for size, image in sorted(by_size.items()):
        where = folder(size)
        if where is None:
            print(f"hicolor_icons: no hicolor folder for {size} px, left out", file=sys.stderr)
            continue
        os.makedirs(os.path.join(out, where, "apps"))
        with open(os.path.join(out, where, "apps", name + ".png"), "wb") as f:
            f.write(image)


if __name__ == "__main__":
    main(sys.argv)
