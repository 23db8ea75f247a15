#pragma once
// UTF-8 checks and the Encoding Standard's decode with replacement: every maximal subpart of an
// ill-formed sequence becomes one U+FFFD. Header only, so every part can use it alone.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvela::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of s (not empty), or 0 when it is ill-formed;
// then *subpart is how many bytes its maximal subpart covers (at least 1).
inline std::size_t sequenceLength(std::string_view s, std::size_t* subpart) {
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
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
    *subpart = i + 1;
  }
  return need;
}

inline bool isValid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t subpart;
    const std::size_t n = sequenceLength(s.substr(i), &subpart);
    if (!n) return false;
    i += n;
  }
  return true;
}

inline void appendReplacingInvalid(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII go at once; they are most of any text here.
    std::size_t j = i;
    while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80) ++j;
    out.append(s.substr(i, j - i));
    i = j;
    if (i == s.size()) break;
    std::size_t subpart;
    const std::size_t n = sequenceLength(s.substr(i), &subpart);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += subpart;
    }
  }
}

// The whole text decoded with replacement.
inline std::string decodeReplacing(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendReplacingInvalid(out, s);
  return out;
}

}  // namespace orvela::utf8
