#pragma once
// The base layer's UTF-16 conversions for Windows' wide strings, under the Win32 layer's names.

#include <optional>
#include <string>
#include <string_view>

#include "host/base/utf16.h"

namespace orvela::host::win32 {

using utf16::asUtf16;

// Every lone surrogate becomes U+FFFD.
inline std::string toUtf8(std::wstring_view text) {
  return utf16::toUtf8(text);
}

// Nothing when the text is not valid UTF-16 (it holds a lone surrogate).
inline std::optional<std::string> toUtf8Strict(std::wstring_view text) {
  if (!utf16::isValid(asUtf16(text))) return std::nullopt;
  return utf16::toUtf8(asUtf16(text));
}

// Every ill-formed UTF-8 sequence becomes U+FFFD (one per maximal subpart).
inline std::wstring toUtf16(std::string_view text) {
  return utf16::toWide(text);
}

}  // namespace orvela::host::win32
