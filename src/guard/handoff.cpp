#include "src/guard/handoff.h"

#include <algorithm>

namespace orvela::guard {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of s, or 0 when it is ill-formed; then
// *subpart is how many bytes the maximal subpart covers (at least 1).
std::size_t wellFormedLength(std::string_view s, std::size_t* subpart) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  *subpart = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i]);
    const unsigned char l = i == 1 ? lo : 0x80;
    const unsigned char h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    *subpart = i + 1;
  }
  return need;
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::string sanitiseUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Copy runs of ASCII at once; they are most of any path or argument.
    std::size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    out.append(bytes.substr(i, j - i));
    i = j;
    if (i == bytes.size()) break;
    std::size_t subpart;
    const std::size_t n = wellFormedLength(bytes.substr(i), &subpart);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += subpart;
    }
  }
  return out;
}

std::vector<std::uint8_t> encodePayload(std::string_view workingDir,
                                        std::span<const std::string> args) {
  std::string text = sanitiseUtf8(workingDir);
  text += '|';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) text += '|';
    text += sanitiseUtf8(args[i]);
  }
  std::vector<std::uint8_t> payload(text.begin(), text.end());
  payload.push_back(0);
  return payload;
}

HandOff decodePayload(std::span<const std::uint8_t> payload) {
  const auto end = std::find(payload.begin(), payload.end(), std::uint8_t{0});
  const std::string text =
      sanitiseUtf8(std::string_view(reinterpret_cast<const char*>(payload.data()),
                                    static_cast<std::size_t>(end - payload.begin())));
  HandOff result;
  std::size_t bar = text.find('|');
  if (bar == std::string::npos) {
    result.workingDir = text;
    return result;
  }
  result.workingDir = text.substr(0, bar);
  for (;;) {
    const std::size_t start = bar + 1;
    bar = text.find('|', start);
    if (bar == std::string::npos) {
      result.args.push_back(text.substr(start));
      return result;
    }
    result.args.push_back(text.substr(start, bar - start));
  }
}

std::array<std::uint8_t, kHeaderSize> encodeHeader(Header header) {
  std::array<std::uint8_t, kHeaderSize> out{};
  put32(out.data(), static_cast<std::uint32_t>(header.tag));
  put32(out.data() + 4, static_cast<std::uint32_t>(header.tag >> 32));
  put32(out.data() + 8, header.length);
  return out;
}

Header decodeHeader(std::span<const std::uint8_t, kHeaderSize> bytes) {
  Header h;
  for (int i = 7; i >= 0; --i) h.tag = (h.tag << 8) | bytes[i];
  for (int i = 11; i >= 8; --i) h.length = (h.length << 8) | bytes[i];
  return h;
}

}  // namespace orvela::guard
