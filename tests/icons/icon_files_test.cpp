// The committed icon files and the window icon images compiled from them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "config/generated_context.h"

namespace orvela {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, not an error, so the tests look at the size
// or at pngHeader's result before they use fixed offsets. Binary mode matters on Windows, where
// text mode would turn the CR LF inside the PNG signature into LF.
Bytes readIcon(const std::string& name) {
  std::ifstream in(std::string(ORVELA_SOURCE_DIR) + "/icons/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Low byte first, as ICO stores its numbers: bytes 00 01 give 256. There is no range check, so at
// + 1 must lie inside the vector.
std::uint32_t le16(const Bytes& b, std::size_t at) {
  return b[at] | std::uint32_t{b[at + 1]} << 8;
}
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}
// High byte first, as PNG and ICNS store theirs. Each byte is widened before the shift, because a
// byte of 0x80 or more shifted by 24 would not fit a signed int. Taking a span lets it read both a
// whole file and an image inside one.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

struct PngHeader {
  std::uint32_t width, height;
  std::uint8_t depth, colourType;
};

// Checks the start and the end of the data but no checksums, so damage in the middle goes
// unnoticed.
std::optional<PngHeader> pngHeader(std::span<const std::uint8_t> b) {
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 33 bytes are the signature (8) and a whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum).
  // This also keeps the fixed offsets below in range.
  if (b.size() < 33 || !std::equal(sig, sig + 8, b.begin())) return std::nullopt;
  if (std::string_view(reinterpret_cast<const char*>(b.data()) + 12, 4) != "IHDR")
    return std::nullopt;
  // IEND is the last chunk and has no data, so its type starts 8 bytes before the end: 4 for the
  // type, 4 for the checksum. Cut-off data and extra bytes after the image both fail here.
  const std::string_view tail(reinterpret_cast<const char*>(b.data()) + b.size() - 8, 4);
  if (tail != "IEND") return std::nullopt;
  return PngHeader{be32(b, 16), be32(b, 20), b[24], b[25]};
}

struct IcoEntry {
  std::uint32_t size, planes, bpp, bytes, offset;
};

std::vector<IcoEntry> icoDirectory(const Bytes& ico) {
  std::vector<IcoEntry> entries;
  if (ico.size() < 6) return entries;
  for (std::uint32_t i = 0; i < le16(ico, 4); ++i) {
    // A 6-byte header, then 16 bytes per entry: entry 2 starts at 38.
    const std::size_t e = 6 + 16 * i;
    // Width and height must agree because IcoEntry keeps a single size. A mismatch fails the test,
    // but the entry is still returned.
    EXPECT_EQ(ico[e], ico[e + 1]) << "square";
    EXPECT_EQ(ico[e + 2], 0) << "colour count";
    EXPECT_EQ(ico[e + 3], 0) << "reserved";
    // One byte cannot hold 256, so the format writes that size as 0.
    entries.push_back({ico[e] == 0 ? 256u : ico[e], le16(ico, e + 4), le16(ico, e + 6),
                       le32(ico, e + 8), le32(ico, e + 12)});
  }
  return entries;
}

TEST(IconIco, SixImages16To256At32BppStoredAsPng) {
  const Bytes ico = readIcon("icon.ico");
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(le16(ico, 0), 0u);  // reserved
  EXPECT_EQ(le16(ico, 2), 1u);  // icon
  ASSERT_EQ(le16(ico, 4), 6u);
  const auto entries = icoDirectory(ico);
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 256};
  // Images must follow the directory and each other without gaps or overlaps: the first starts at
  // 102, the next at 102 plus the first one's length.
  std::size_t expectedOffset = 6 + 16 * 6;
  for (std::size_t i = 0; i < 6; ++i) {
    const IcoEntry& e = entries[i];
    EXPECT_EQ(e.size, sizes[i]);
    EXPECT_EQ(e.planes, 1u);
    EXPECT_EQ(e.bpp, 32u);
    EXPECT_EQ(e.offset, expectedOffset);
    // Must come before subspan, whose behaviour is undefined out of range. The sum is made in
    // size_t so that it does not wrap at 32 bits where size_t is wider.
    ASSERT_LE(std::size_t{e.offset} + e.bytes, ico.size());
    const auto png = pngHeader(std::span(ico).subspan(e.offset, e.bytes));
    ASSERT_TRUE(png) << "image " << i << " is not a whole PNG";
    EXPECT_EQ(png->width, sizes[i]);
    EXPECT_EQ(png->height, sizes[i]);
    EXPECT_EQ(png->depth, 8);
    EXPECT_EQ(png->colourType, 6);  // RGBA: 32 bits per pixel
    expectedOffset += e.bytes;
  }
  // Nothing may follow the last image.
  EXPECT_EQ(expectedOffset, ico.size());
}

TEST(IconPngs, SizesAndFormat) {
  const std::pair<const char*, std::uint32_t> files[] = {
      {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (const auto& [name, size] : files) {
    const Bytes b = readIcon(name);
    const auto png = pngHeader(b);
    ASSERT_TRUE(png) << name;
    EXPECT_EQ(png->width, size) << name;
    EXPECT_EQ(png->height, size) << name;
    EXPECT_EQ(png->depth, 8) << name;
    EXPECT_EQ(png->colourType, 6) << name;
  }
}

TEST(IconIcns, PngElementsOfTheRightSizes) {
  const Bytes icns = readIcon("icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  EXPECT_EQ(be32(icns, 4), icns.size());
  const std::map<std::string, std::uint32_t> sizeOf = {
      {"icp4", 16},   {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
      {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}};
  std::set<std::string> seen;
  // Each element is a 4-byte type, a 4-byte length and the data. The length counts those 8 bytes
  // too, so adding it to the position leads to the next element.
  for (std::size_t at = 8; at < icns.size();) {
    ASSERT_LE(at + 8, icns.size());
    const std::string type(icns.begin() + at, icns.begin() + at + 4);
    const std::uint32_t length = be32(icns, at + 4);
    // A length of 0 would keep the loop in place for ever, and one below 8 would make length - 8
    // wrap to a huge number.
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size());
    // Element types outside the table fail the test, which also keeps sizeOf.at below from
    // throwing.
    ASSERT_TRUE(sizeOf.count(type)) << type;
    const auto png = pngHeader(std::span(icns).subspan(at + 8, length - 8));
    ASSERT_TRUE(png) << type;
    EXPECT_EQ(png->width, sizeOf.at(type)) << type;
    seen.insert(type);
    at += length;
  }
  for (const char* required : {"icp4", "icp5", "ic07", "ic08", "ic09"})
    EXPECT_TRUE(seen.count(required));
}

TEST(WindowIconPngs, AreTheIcoImagesInOrder) {
  const Bytes ico = readIcon("icon.ico");
  const auto entries = icoDirectory(ico);
  const auto icons = generated::windowIconPngs();
  ASSERT_EQ(icons.size(), entries.size());
  for (std::size_t i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(icons[i].size, entries[i].size);
    EXPECT_TRUE(std::equal(icons[i].png.begin(), icons[i].png.end(),
                           ico.begin() + entries[i].offset,
                           ico.begin() + entries[i].offset + entries[i].bytes))
        << "image " << i;
    EXPECT_EQ(icons[i].png.size(), entries[i].bytes);
  }
}

TEST(CompiledPngs, AreTheFilesBytes) {
  // With both end iterators std::equal also compares lengths, so a compiled array that is only the
  // start of the file does not pass.
  const auto same = [](std::span<const std::uint8_t> compiled, const Bytes& file) {
    return std::equal(compiled.begin(), compiled.end(), file.begin(), file.end());
  };
  EXPECT_TRUE(same(generated::iconPng32(), readIcon("32x32.png")));
  EXPECT_TRUE(same(generated::iconPng128(), readIcon("128x128.png")));
  EXPECT_TRUE(same(generated::iconPng256(), readIcon("128x128@2x.png")));
}

}  // namespace
}  // namespace orvela
