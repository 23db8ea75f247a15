/*
 * Turns Win32 icons into RGBA images and RGBA images back into icons. On the way in,
 * loadDefaultWindowIcon picks the size, loadIconGroup loads the icon, and iconToRgba copies its
 * bitmaps out through dibBits before iconBitmapToRgba combines them. On the way out, iconFromImage
 * fills a 32-bit section with the pixels and hands it to the system with an empty mask. GDI
 * objects sit in owning wrappers, so the early returns release what was made so far, and failures
 * come back as an empty result.
 */
#include "host/win32/window_icon.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "host/assets/icon_pixels.h"

namespace orvela::host::win32 {
namespace {

// The bits of a device-dependent bitmap as a DIB: 32 bpp for the colour, 1 bpp for the mask,
// rows bottom-up (GDI's default). Empty when they cannot be read.
std::vector<std::uint8_t> dibBits(HDC dc, HBITMAP bitmap, int bitCount, BITMAP* info) {
  // GetObjectW returns the number of bytes it stored, so a full BITMAP is the sign of success. The
  // size check also keeps zero or negative dimensions out of the size_t arithmetic below.
  if (GetObjectW(bitmap, sizeof *info, info) != sizeof *info || info->bmWidth <= 0 ||
      info->bmHeight <= 0)
    return {};
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];  // room for the mask's two-entry colour table
  } bi{};
  bi.header.biSize = sizeof bi.header;
  bi.header.biWidth = info->bmWidth;
  bi.header.biHeight = info->bmHeight;
  bi.header.biPlanes = 1;
  bi.header.biBitCount = static_cast<WORD>(bitCount);
  bi.header.biCompression = BI_RGB;
  // The buffer must match the row length GDI writes, which is padded to four bytes. At 32 bpp that
  // needs no padding: 48 pixels take 192 bytes.
  const std::size_t stride =
      bitCount == 32 ? static_cast<std::size_t>(info->bmWidth) * 4 : iconMaskStride(info->bmWidth);
  std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(info->bmHeight));
  const int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(info->bmHeight), bits.data(),
                             reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
  // A partial read counts as a failure, so callers see either the whole bitmap or an empty vector.
  if (rows != info->bmHeight) return {};
  return bits;
}

}  // namespace

std::optional<Image> iconToRgba(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  // GetIconInfo hands out copies of both bitmaps: they are ours to delete.
  const UniqueBitmap colour(info.hbmColor);
  const UniqueBitmap mask(info.hbmMask);
  if (!colour) return std::nullopt;  // monochrome

  const ScreenDc dc;
  if (!dc) return std::nullopt;
  BITMAP colourInfo{};
  const std::vector<std::uint8_t> colourBits = dibBits(dc.get(), colour.get(), 32, &colourInfo);
  if (colourBits.empty()) return std::nullopt;
  std::optional<IconColourBitmap> colourView(
      IconColourBitmap{static_cast<std::uint32_t>(colourInfo.bmWidth),
                       static_cast<std::uint32_t>(colourInfo.bmHeight), true, colourBits});

  BITMAP maskInfo{};
  std::vector<std::uint8_t> maskBits;
  std::optional<IconMaskBitmap> maskView;
  // The mask is optional here: when it is absent or unreadable, maskView stays empty and the
  // conversion goes on with the colour bitmap.
  if (mask) maskBits = dibBits(dc.get(), mask.get(), 1, &maskInfo);
  if (!maskBits.empty()) {
    maskView = IconMaskBitmap{static_cast<std::uint32_t>(maskInfo.bmWidth),
                              static_cast<std::uint32_t>(maskInfo.bmHeight), true, maskBits};
  }
  Result<Image> image = iconBitmapToRgba(colourView, maskView);
  if (!image) return std::nullopt;
  return std::move(image).value();
}

std::optional<Image> loadIconGroup(HMODULE module, int width, int height) {
  const UniqueIcon icon(static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kIconGroupId),
                                                      IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
  if (!icon) return std::nullopt;
  return iconToRgba(icon.get());
}

std::optional<Image> loadDefaultWindowIcon(HMODULE module) {
  return loadIconGroup(module, largeIconDimension(GetSystemMetrics(SM_CXICON)),
                       largeIconDimension(GetSystemMetrics(SM_CYICON)));
}

UniqueIcon iconFromImage(const Image& image) {
  // The limits keep the casts to int and the negated height in range, and width times four still
  // fits an int. The last test ensures that the copy loop stays inside image.rgba.
  if (image.width == 0 || image.height == 0 ||
      image.width > static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4) ||
      image.height > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      image.rgba.size() < std::size_t{image.width} * image.height * 4)
    return UniqueIcon();
  const int w = static_cast<int>(image.width);
  const int h = static_cast<int>(image.height);

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = w;
  header.bV5Height = -h;  // top-down, as the image is
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // These masks put blue in the lowest byte, so a pixel lies in memory as B, G, R, A. The loop
  // below therefore swaps the first and third bytes: RGBA 10 20 30 255 is stored as 30 20 10 255.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* pixels = nullptr;
  const ScreenDc dc;
  const UniqueBitmap colour(CreateDIBSection(dc.get(), reinterpret_cast<BITMAPINFO*>(&header),
                                             DIB_RGB_COLORS, &pixels, nullptr, 0));
  // The pixel memory belongs to the bitmap, so it may be written to as long as colour lives and is
  // not freed separately.
  if (!colour || pixels == nullptr) return UniqueIcon();
  auto* out = static_cast<std::uint8_t*>(pixels);
  for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
    out[i * 4 + 0] = image.rgba[i * 4 + 2];
    out[i * 4 + 1] = image.rgba[i * 4 + 1];
    out[i * 4 + 2] = image.rgba[i * 4 + 0];
    out[i * 4 + 3] = image.rgba[i * 4 + 3];
  }
  // The alpha channel decides; an all-zero mask keeps every pixel of the colour bitmap.
  std::vector<std::uint8_t> zeros(iconMaskStride(image.width) * image.height, 0);
  const UniqueBitmap mask(CreateBitmap(w, h, 1, 1, zeros.data()));
  if (!mask) return UniqueIcon();
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.get();
  info.hbmMask = mask.get();
  return UniqueIcon(CreateIconIndirect(&info));  // copies both bitmaps
}

}  // namespace orvela::host::win32
