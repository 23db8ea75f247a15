#pragma once
// Platform-neutral pixel copy for icons read from the system (the Windows back end reads the icon
// group with LoadImageW/GetIconInfo/GetDIBits and hands the bits here): a 32-bit BGRA colour
// bitmap plus the 1-bpp AND mask, in the layouts GDI gives, to an RGBA host::Image, top row first.

#include <cstdint>
#include <optional>
#include <span>

#include "host/base/image.h"
#include "host/base/result.h"

namespace orvela::host {

// 32 bits per pixel, bytes blue, green, red, alpha; width * 4 bytes per row (a 32-bit DIB row
// needs no padding). Rows bottom-up (a DIB with positive height, GDI's default) or top-down.
struct IconColourBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool bottomUp = true;
  std::span<const std::uint8_t> bgra;
};

// The AND mask: 1 bit per pixel, most significant bit first, each row padded to a multiple of
// 32 bits (((width + 31) / 32) * 4 bytes); bit 0 = black = opaque, 1 = white = transparent.
struct IconMaskBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool bottomUp = true;
  std::span<const std::uint8_t> bits;
};

// Bytes per row of a 1-bpp mask of this width.
constexpr std::size_t iconMaskStride(std::uint32_t width) {
  return (static_cast<std::size_t>(width) + 31) / 32 * 4;
}

// RGBA (non-premultiplied), rows top to bottom. Alpha comes from the colour pixels when any of
// them has a non-zero alpha; otherwise from the mask (255 where its bit is 0, 0 where it is 1);
// with no mask either, every pixel is opaque. An icon without a colour bitmap is refused as
// monochrome; so are empty or short bitmaps, and a needed mask whose size differs.
Result<Image> iconBitmapToRgba(const std::optional<IconColourBitmap>& colour,
                               const std::optional<IconMaskBitmap>& mask);

}  // namespace orvela::host
