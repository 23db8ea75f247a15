#pragma once
// Files of the source and build trees for the Windows tests, read in place.

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/win32/utf16.h"

namespace orvela::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline Bytes readSourceFile(const std::string& relative) {
  return readFile(std::string(ORVELA_SOURCE_DIR) + "/" + relative);
}

// A path of the build machine (compiled in) as Windows names it.
inline std::wstring windowsPath(const std::string& path) {
  std::wstring w = host::win32::toUtf16(path);
  for (wchar_t& c : w) {
    if (c == L'/') c = L'\\';
  }
  return w;
}

// orvela.exe as built.
inline std::wstring orvelaExe() {
  return windowsPath(ORVELA_EXE);
}

inline std::uint32_t le16(const std::uint8_t* p) {
  return p[0] | std::uint32_t{p[1]} << 8;
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return le16(p) | le16(p + 2) << 16;
}
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The images of an .ico file, in its order.
struct IcoImage {
  std::uint32_t size;  // square
  std::uint32_t bitCount;
  Bytes bytes;
};

inline std::vector<IcoImage> icoImages(const Bytes& ico) {
  std::vector<IcoImage> images;
  if (ico.size() < 6) return images;
  const std::uint32_t count = le16(&ico[4]);
  for (std::uint32_t i = 0; i < count && 6 + 16 * (i + 1) <= ico.size(); ++i) {
    const std::uint8_t* e = &ico[6 + 16 * i];
    const std::uint32_t bytes = le32(e + 8), offset = le32(e + 12);
    if (std::size_t{offset} + bytes > ico.size()) break;
    images.push_back({e[0] == 0 ? 256u : e[0], le16(e + 6),
                      Bytes(ico.begin() + offset, ico.begin() + offset + bytes)});
  }
  return images;
}

}  // namespace orvela::test
