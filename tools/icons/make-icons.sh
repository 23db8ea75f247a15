#!/usr/bin/env bash
# Renders icons/orvela.svg into the five icon files the configuration lists (config/orvela.json,
# bundle.icon): icons/32x32.png, icons/128x128.png, icons/128x128@2x.png (256 px), icons/icon.ico
# (16, 24, 32, 48, 64, 256 px, 32-bit, each a PNG) and icons/icon.icns (PNG-based types).
# The outputs are committed; the normal build needs no rasteriser. Run this after changing the SVG.
# Needs: rsvg-convert (Debian package librsvg2-bin) and python3 (standard library only).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
svg="$root/icons/orvela.svg"
out="$root/icons"

command -v rsvg-convert >/dev/null || { echo "make-icons: rsvg-convert missing (apt-get install librsvg2-bin)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "make-icons: python3 missing" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for size in 16 24 32 48 64 128 256 512 1024; do
  rsvg-convert --format=png --width="$size" --height="$size" --keep-aspect-ratio \
    --output="$work/$size.png" "$svg"
done

cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"
python3 "$root/tools/icons/pack_icons.py" ico "$out/icon.ico" \
  "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png"
python3 "$root/tools/icons/pack_icons.py" icns "$out/icon.icns" \
  icp4="$work/16.png" ic11="$work/32.png" icp5="$work/32.png" ic12="$work/64.png" \
  icp6="$work/64.png" ic07="$work/128.png" ic13="$work/256.png" ic08="$work/256.png" \
  ic14="$work/512.png" ic09="$work/512.png" ic10="$work/1024.png"
echo "make-icons: wrote $out/{32x32.png,128x128.png,128x128@2x.png,icon.ico,icon.icns}"
