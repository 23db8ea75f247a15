// iconBitmapToRgba: GDI colour bitmap + AND mask to RGBA, top row first.
#include <gtest/gtest.h>

#include "host/assets/icon_pixels.h"

namespace orvela::host {
namespace {

// A 3x2 colour bitmap in BGRA, given top row first; stored bottom-up or top-down.
struct Px {
  std::uint8_t r, g, b, a;
};
// Stored row k comes from image row h - 1 - k when bottom-up: with two rows, the bottom one is
// written first. Pixels take 4 bytes, so rows need no padding.
std::vector<std::uint8_t> bgra(const std::vector<std::vector<Px>>& topFirst, bool bottomUp) {
  std::vector<std::uint8_t> out;
  const std::size_t h = topFirst.size();
  for (std::size_t k = 0; k < h; ++k) {
    const auto& row = topFirst[bottomUp ? h - 1 - k : k];
    for (const Px& p : row) out.insert(out.end(), {p.b, p.g, p.r, p.a});
  }
  return out;
}

// 1-bpp mask, rows padded to 4 bytes; topFirst holds 0/1 per pixel.
std::vector<std::uint8_t> andMask(const std::vector<std::vector<int>>& topFirst, bool bottomUp) {
  const std::size_t h = topFirst.size();
  const std::size_t w = topFirst[0].size();
  // The stride comes from the header under test, so a wrong one would shape this mask too.
  // MaskRowsArePaddedTo32Bits therefore checks the resulting size against a fixed number.
  std::vector<std::uint8_t> out(iconMaskStride(static_cast<std::uint32_t>(w)) * h, 0);
  for (std::size_t k = 0; k < h; ++k) {
    const auto& row = topFirst[bottomUp ? h - 1 - k : k];
    for (std::size_t x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
      // A set bit means transparent.
      if (row[x]) out[k * iconMaskStride(static_cast<std::uint32_t>(w)) + x / 8] |= 0x80 >> (x % 8);
    }
  }
  return out;
}

std::vector<std::uint8_t> rgba(const std::vector<std::vector<Px>>& topFirst) {
  std::vector<std::uint8_t> out;
  for (const auto& row : topFirst)
    for (const Px& p : row) out.insert(out.end(), {p.r, p.g, p.b, p.a});
  return out;
}

// Partial alphas such as 128 and 40 must come through unchanged, and the blue pixel with alpha 0
// must keep its colour. Every pixel differs, so swapped rows or channels show.
const std::vector<std::vector<Px>> kWithAlpha = {
    {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}},
    {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 255}},
};

TEST(IconPixels, AlphaFromColourBottomUp) {
  const auto bits = bgra(kWithAlpha, true);
  // All ones would make the whole image transparent if the mask were used.
  const auto mask = andMask({{1, 1, 1}, {1, 1, 1}}, true);  // ignored: colour has alpha
  auto r = iconBitmapToRgba(IconColourBitmap{3, 2, true, bits}, IconMaskBitmap{3, 2, true, mask});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().width, 3u);
  EXPECT_EQ(r.value().height, 2u);
  EXPECT_EQ(r.value().rgba, rgba(kWithAlpha));
}

TEST(IconPixels, TopDownRowsGiveTheSameImage) {
  const auto up = bgra(kWithAlpha, true);
  const auto down = bgra(kWithAlpha, false);
  // Shows that the two inputs really differ; with equal ones the test would pass even if the row
  // order flag had no effect.
  ASSERT_NE(up, down);
  auto a = iconBitmapToRgba(IconColourBitmap{3, 2, true, up}, std::nullopt);
  auto b = iconBitmapToRgba(IconColourBitmap{3, 2, false, down}, std::nullopt);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a.value().rgba, b.value().rgba);
  // Agreeing with each other is not enough, since both results could be upside down.
  EXPECT_EQ(a.value().rgba, rgba(kWithAlpha));
}

TEST(IconPixels, AlphaFromMaskWhenColourHasNone) {
  // Alpha is 0 in every pixel, which is taken as a bitmap without alpha and not as a fully
  // transparent image.
  const std::vector<std::vector<Px>> colour = {
      {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}},
      {{11, 12, 13, 0}, {14, 15, 16, 0}, {17, 18, 19, 0}},
  };
  // The rows are opposites, so a mask read in the wrong row order gives wrong alphas: 0 1 0
  // becomes 255 0 255 on top, 1 0 1 becomes 0 255 0 below.
  const std::vector<std::vector<int>> maskTop = {{0, 1, 0}, {1, 0, 1}};
  for (bool bottomUp : {true, false}) {
    const auto bits = bgra(colour, bottomUp);
    const auto mask = andMask(maskTop, bottomUp);
    auto r = iconBitmapToRgba(IconColourBitmap{3, 2, bottomUp, bits},
                              IconMaskBitmap{3, 2, bottomUp, mask});
    ASSERT_TRUE(r.ok());
    const std::vector<std::vector<Px>> expected = {
        {{1, 2, 3, 255}, {4, 5, 6, 0}, {7, 8, 9, 255}},
        {{11, 12, 13, 0}, {14, 15, 16, 255}, {17, 18, 19, 0}},
    };
    EXPECT_EQ(r.value().rgba, rgba(expected)) << "bottomUp " << bottomUp;
  }
}

TEST(IconPixels, MaskRowsArePaddedTo32Bits) {
  // 33 px wide: two 32-bit words per mask row; the only transparent pixel is the last of the
  // top row.
  const std::uint32_t w = 33, h = 2;
  std::vector<std::uint8_t> colour(w * h * 4, 0x40);
  // Clears each alpha byte (3, 7, 11 and so on) so that the mask decides.
  for (std::size_t i = 3; i < colour.size(); i += 4) colour[i] = 0;
  std::vector<std::vector<int>> maskTop(h, std::vector<int>(w, 0));
  maskTop[0][32] = 1;
  const auto mask = andMask(maskTop, true);
  // 33 bits need two 32-bit words, so 8 bytes per row and 16 for two rows; rows padded only to
  // whole bytes would take 10. Stored bottom-up, the transparent pixel is the top bit of byte 8 +
  // 4 = 12.
  EXPECT_EQ(mask.size(), 16u);
  auto r = iconBitmapToRgba(IconColourBitmap{w, h, true, colour}, IconMaskBitmap{w, h, true, mask});
  ASSERT_TRUE(r.ok());
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      EXPECT_EQ(r.value().rgba[(y * w + x) * 4 + 3], (y == 0 && x == 32) ? 0 : 255)
          << x << "," << y;
    }
  }
}

TEST(IconPixels, NoAlphaAndNoMaskIsOpaque) {
  // All zero, so there is no alpha to use and no mask to replace it; the result must be visible,
  // not blank.
  const std::vector<std::uint8_t> colour(2 * 2 * 4, 0);
  auto r = iconBitmapToRgba(IconColourBitmap{2, 2, true, colour}, std::nullopt);
  ASSERT_TRUE(r.ok());
  for (std::size_t i = 3; i < r.value().rgba.size(); i += 4) EXPECT_EQ(r.value().rgba[i], 255);
}

TEST(IconPixels, NoColourBitmapIsRefused) {
  // A monochrome icon has no colour bitmap, and its mask is twice the icon's height, with the AND
  // rows above the XOR rows: 2x4 stands for a 2x2 icon. Each row is padded to 4 bytes.
  const std::vector<std::uint8_t> mask(4 * 4, 0);
  auto r = iconBitmapToRgba(std::nullopt, IconMaskBitmap{2, 4, true, mask});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("monochrome"), std::string::npos);
}

TEST(IconPixels, BadSizesAreRefused) {
  const std::vector<std::uint8_t> colour(2 * 2 * 4, 0);
  const std::vector<std::uint8_t> mask(4 * 2, 0);
  EXPECT_FALSE(iconBitmapToRgba(IconColourBitmap{0, 2, true, colour}, std::nullopt).ok());
  // 3x2 pixels need 24 bytes and only 16 are given.
  EXPECT_FALSE(iconBitmapToRgba(IconColourBitmap{3, 2, true, colour}, std::nullopt).ok());
  // Mask needed (no alpha) but of another size, or too short.
  EXPECT_FALSE(
      iconBitmapToRgba(IconColourBitmap{2, 2, true, colour}, IconMaskBitmap{2, 4, true, mask})
          .ok());
  // Four bytes hold one mask row, but the height asks for two.
  EXPECT_FALSE(iconBitmapToRgba(IconColourBitmap{2, 2, true, colour},
                                IconMaskBitmap{2, 2, true, std::span(mask).first(4)})
                   .ok());
}

}  // namespace
}  // namespace orvela::host
