/*
 * Converts between UTF-8 and UTF-16 one code point at a time, and makes the CoTaskMemAlloc'd
 * copies that string getters return.
 */
#include "host/win32/webview2/strings.h"

#include <cstring>

#include "host/base/utf8.h"

namespace orvela::webview2 {

namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

void appendUtf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<wchar_t>(c));
  } else {
    // Splits the 20 bits above 0x10000 into a surrogate pair: U+1F600 leaves 0xF600, which gives
    // 0xD83D and 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  }
}

void appendUtf8(std::string& out, char32_t c) {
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

}  // namespace

std::wstring toUtf16(std::string_view s) {
  static_assert(sizeof(wchar_t) == 2, "Windows strings are UTF-16");
  std::wstring out;
  // Enough for valid input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<wchar_t>(b0));
      ++i;
      continue;
    }
    std::size_t subpart;
    const std::size_t n = utf8::sequenceLength(s.substr(i), &subpart);
    if (!n) {
      out.push_back(static_cast<wchar_t>(kReplacementChar));
      // Skips the malformed part as one unit, so a single U+FFFD stands for it and decoding
      // resumes right after it.
      i += subpart;
      continue;
    }
    // Keeps the lead byte's payload bits. For E2 82 AC that is 2, and the loop then makes 0x82 and
    // 0x20AC.
    char32_t c = b0 & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    appendUtf16(out, c);
    i += n;
  }
  return out;
}

std::string toUtf8(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = static_cast<char16_t>(s[i]);
    // The bounds test comes first, so a high surrogate at the very end is not paired with anything
    // and becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(s[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacementChar;  // a lone surrogate
    }
    appendUtf8(out, c);
  }
  return out;
}

CoTaskString CoTaskString::copy(std::wstring_view s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (!p) return CoTaskString();
  // The view of an empty string may hold a null pointer, which memcpy must not be given.
  if (!s.empty()) std::memcpy(p, s.data(), s.size() * sizeof(wchar_t));
  p[s.size()] = L'\0';
  return CoTaskString(p);
}

HRESULT copyToCoTask(std::wstring_view s, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = CoTaskString::copy(s).release();
  // An empty s still allocates its terminator, so null here can only mean that memory ran out.
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace orvela::webview2
