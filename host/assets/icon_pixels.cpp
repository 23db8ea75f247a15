/*
 * Turns an icon's BGRA colour bitmap and optional 1-bit mask into a top-down RGBA image. The
 * colour sizes are checked first, then one pass copies the pixels and notes whether any alpha is
 * non-zero. The mask is examined only when none is, so a faulty mask does not spoil an icon with
 * its own alpha.
 */
#include "host/assets/icon_pixels.h"

#include <limits>

namespace orvela::host {

Result<Image> iconBitmapToRgba(const std::optional<IconColourBitmap>& colour,
                               const std::optional<IconMaskBitmap>& mask) {
  if (!colour) return Error{"icon has no colour bitmap (monochrome icon)"};
  const std::uint32_t w = colour->width;
  const std::uint32_t h = colour->height;
  if (w == 0 || h == 0) return Error{"icon colour bitmap is empty"};
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  if (pixels > std::numeric_limits<std::size_t>::max() / 4) {
    return Error{"icon colour bitmap is too large"};
  }
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  if (colour->bgra.size() < rowBytes * h)
    return Error{"icon colour bitmap is shorter than its size"};

  Image image;
  image.width = w;
  image.height = h;
  image.rgba.resize(pixels * 4);

  bool anyAlpha = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    // With h = 3 and bottom-up rows, output row 0 reads source row 2.
    const std::uint32_t srcRow = colour->bottomUp ? h - 1 - y : y;
    const std::uint8_t* src = colour->bgra.data() + srcRow * rowBytes;
    std::uint8_t* dst = image.rgba.data() + static_cast<std::size_t>(y) * rowBytes;
    for (std::uint32_t x = 0; x < w; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
      anyAlpha |= src[3] != 0;
    }
  }
  // One pixel with non-zero alpha is enough to keep every alpha as copied.
  if (anyAlpha) return image;

  if (!mask) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    return image;
  }
  if (mask->width != w || mask->height != h)
    return Error{"icon mask size differs from the colour bitmap"};
  // Mask rows are padded, unlike colour rows: a width of 33 takes 8 bytes.
  const std::size_t stride = iconMaskStride(w);
  if (mask->bits.size() < stride * h) return Error{"icon mask is shorter than its size"};
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t srcRow = mask->bottomUp ? h - 1 - y : y;
    const std::uint8_t* row = mask->bits.data() + srcRow * stride;
    std::uint8_t* dst = image.rgba.data() + static_cast<std::size_t>(y) * rowBytes;
    for (std::uint32_t x = 0; x < w; ++x) {
      // For x = 10 this reads byte 1 and shifts by 5, since the leftmost pixel is the top bit.
      const bool white = (row[x / 8] >> (7 - x % 8)) & 1;
      dst[x * 4 + 3] = white ? 0 : 255;
    }
  }
  return image;
}

}  // namespace orvela::host
