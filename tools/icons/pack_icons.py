#!/usr/bin/env python3
"""Writes ICO and ICNS containers around PNG images (standard library only).

  pack_icons.py ico OUT.ico A.png B.png ...        one ICONDIRENTRY per PNG, in the given order
  pack_icons.py icns OUT.icns TYPE=A.png ...       one element per PNG, e.g. ic07=128.png

Every PNG must be square, 8-bit RGBA (32 bits per pixel) and at most 256 px for ICO.
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# ICNS PNG-based element types and the pixel size each one holds.
ICNS_TYPES = {
    "icp4": 16, "icp5": 32, "icp6": 64, "ic07": 128, "ic08": 256, "ic09": 512, "ic10": 1024,
    "ic11": 32, "ic12": 64, "ic13": 256, "ic14": 512,
}


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        sys.exit(f"pack_icons: {path} is not a PNG file")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height:
        sys.exit(f"pack_icons: {path} is {width}x{height}, not square")
    if depth != 8 or colour != 6:
        sys.exit(f"pack_icons: {path} is not 8-bit RGBA (depth {depth}, colour type {colour})")
    return width, data


def write_ico(out, paths):
    images = [read_png(p) for p in paths]
    header = struct.pack("<HHH", 0, 1, len(images))  # ICONDIR: reserved, type 1 = icon, count
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, data in images:
        if size > 256:
            sys.exit(f"pack_icons: ICO images are at most 256 px, got {size}")
        dim = 0 if size == 256 else size  # 0 means 256 in ICONDIRENTRY
        # width, height, colour count, reserved, planes, bits per pixel, bytes, offset
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(data for _, data in images))


def write_icns(out, specs):
    body = b""
    for spec in specs:
        kind, _, path = spec.partition("=")
        if kind not in ICNS_TYPES:
            sys.exit(f"pack_icons: unknown ICNS type {kind!r}")
        size, data = read_png(path)
        if size != ICNS_TYPES[kind]:
            sys.exit(f"pack_icons: {kind} needs {ICNS_TYPES[kind]} px, {path} is {size} px")
        body += kind.encode("ascii") + struct.pack(">I", 8 + len(data)) + data
    with open(out, "wb") as f:
        f.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)


def main(argv):
    if len(argv) < 4 or argv[1] not in ("ico", "icns"):
        sys.exit(__doc__)
    (write_ico if argv[1] == "ico" else write_icns)(argv[2], argv[3:])


if __name__ == "__main__":
    main(sys.argv)
