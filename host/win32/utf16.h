#pragma once
// The base layer's UTF-16 conversions for Windows' wide strings (wchar_t is 16 bits there).

#include <optional>
#include <string>
#include <string_view>

#include "host/base/utf16.h"

namespace orvela::host::win32 {

inline std::u16string_view asUtf16(std::wstring_view text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

// Every lone surrogate becomes U+FFFD.
inline std::string toUtf8(std::wstring_view text) {
  return utf16::toUtf8(asUtf16(text));
}

// Nothing when the text is not valid UTF-16 (it holds a lone surrogate).
inline std::optional<std::string> toUtf8Strict(std::wstring_view text) {
  if (!utf16::isValid(asUtf16(text))) return std::nullopt;
  return utf16::toUtf8(asUtf16(text));
}

// Every ill-formed UTF-8 sequence becomes U+FFFD (one per maximal subpart).
inline std::wstring toUtf16(std::string_view text) {
  const std::u16string wide = utf16::fromUtf8(text);
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace orvela::host::win32
