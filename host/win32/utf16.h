#pragma once
// UTF-16 to and from UTF-8 for text that crosses to and from Windows. Local to the Windows parts
// until the base layer has the shared conversions; then these give way to those.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/base/utf8.h"

namespace orvela::host::win32 {

namespace utf16_detail {

inline void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Converts; a lone surrogate becomes U+FFFD, or stops the conversion when strict.
inline bool convert(std::wstring_view in, bool strict, std::string& out) {
  out.reserve(out.size() + in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char32_t u = static_cast<char16_t>(in[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size()) {
      const char32_t low = static_cast<char16_t>(in[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (strict) return false;
      appendUtf8(out, 0xFFFD);
      continue;
    }
    appendUtf8(out, u);
  }
  return true;
}

}  // namespace utf16_detail

// Every lone surrogate becomes U+FFFD.
inline std::string toUtf8(std::wstring_view text) {
  std::string out;
  utf16_detail::convert(text, false, out);
  return out;
}

// Nothing when the text is not valid UTF-16 (it holds a lone surrogate).
inline std::optional<std::string> toUtf8Strict(std::wstring_view text) {
  std::string out;
  if (!utf16_detail::convert(text, true, out)) return std::nullopt;
  return out;
}

// Every ill-formed UTF-8 sequence becomes U+FFFD (one per maximal subpart).
inline std::wstring toUtf16(std::string_view text) {
  std::string valid;
  if (!utf8::isValid(text)) {
    utf8::appendReplacingInvalid(valid, text);
    text = valid;
  }
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    char32_t c;
    std::size_t n;
    if (b0 < 0x80) {
      c = b0, n = 1;
    } else if (b0 < 0xE0) {
      c = b0 & 0x1F, n = 2;
    } else if (b0 < 0xF0) {
      c = b0 & 0x0F, n = 3;
    } else {
      c = b0 & 0x07, n = 4;
    }
    for (std::size_t k = 1; k < n; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

}  // namespace orvela::host::win32
