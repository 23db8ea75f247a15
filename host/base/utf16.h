#pragma once
// UTF-16 to and from UTF-8, for text that crosses to and from a UTF-16 system (Win32, WebView2).
// Whatever cannot be converted becomes U+FFFD: a lone surrogate on the UTF-16 side, every
// maximal subpart of an ill-formed sequence on the UTF-8 side (as utf8::appendReplacingInvalid).
// Header only, like utf8.h.

#include <cstddef>
#include <string>
#include <string_view>

#include "host/base/utf8.h"

namespace orvela::utf16 {

inline constexpr char16_t kReplacement = u'\uFFFD';

inline bool isHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
inline bool isLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// True when every surrogate is part of a pair.
inline bool isValid(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (isHighSurrogate(s[i]) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
      // Steps over the low half, which would otherwise look like a lone surrogate.
      ++i;
    } else if (isHighSurrogate(s[i]) || isLowSurrogate(s[i])) {
      return false;
    }
  }
  return true;
}

// Does not check c, which must be a code point and no surrogate. U+20AC takes the three-byte
// branch and gives E2 82 AC.
inline void appendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline std::string toUtf8(std::u16string_view s) {
  std::string out;
  // A lower bound, exact for ASCII; other text makes the string grow.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (isHighSurrogate(c) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
      const char32_t high = c - 0xD800;
      // The increment consumes the low half. D83D DE00 gives high 0x3D and low 0x200, hence
      // U+1F600.
      const char32_t low = s[++i] - 0xDC00;
      appendCodePoint(out, 0x10000 + (high << 10) + low);
    } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
      appendCodePoint(out, kReplacement);
    } else {
      appendCodePoint(out, c);
    }
  }
  return out;
}

inline std::u16string fromUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t subpart;
    const std::size_t n = utf8::sequenceLength(s.substr(i), &subpart);
    if (!n) {
      out += kReplacement;
      i += subpart;
      continue;
    }
    const auto byte = [&](std::size_t k) {
      return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
    };
    char32_t c;
    if (n == 1) {
      c = byte(0);
    } else if (n == 2) {
      c = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    } else if (n == 3) {
      c = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    } else {
      c = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
          (byte(3) & 0x3F);
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

#ifdef _WIN32
// Windows' wide strings: wchar_t is 16 bits there, and the text UTF-16.
inline std::u16string_view asUtf16(std::wstring_view text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

inline std::string toUtf8(std::wstring_view text) {
  return toUtf8(asUtf16(text));
}

inline std::wstring toWide(std::string_view text) {
  const std::u16string wide = fromUtf8(text);
  return std::wstring(wide.begin(), wide.end());
}
#endif

}  // namespace orvela::utf16
