// Internal helpers shared by the URL parser's translation units. Not part of the public API.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/url/url.h"

namespace orvela::host::url_detail {

// Percent-encode sets as 256-entry byte tables (bytes >= 0x80 are always in every set, which is
// what UTF-8 percent-encoding a non-ASCII code point byte by byte needs).
struct EncodeSet {
  std::array<bool, 256> bits{};
  constexpr bool contains(unsigned char b) const { return bits[b]; }
};

constexpr EncodeSet makeSet(PercentEncodeSet which) {
  EncodeSet s;
  for (int b = 0; b < 256; ++b) s.bits[b] = b < 0x20 || b > 0x7E;  // C0 control set
  auto add = [&](std::string_view chars) {
    for (char c : chars) s.bits[static_cast<unsigned char>(c)] = true;
  };
  using P = PercentEncodeSet;
  if (which == P::Fragment) add(" \"<>`");
  if (which >= P::Query) add(" \"#<>");
  if (which == P::SpecialQuery) add("'");
  if (which >= P::Path) add("?^`{}");
  if (which >= P::Userinfo) add("/:;=@[\\]|");
  if (which >= P::Component) add("$%&+,");
  if (which >= P::FormUrlencoded) add("!'()~");
  return s;
}

inline constexpr EncodeSet kC0ControlSet = makeSet(PercentEncodeSet::C0Control);
inline constexpr EncodeSet kFragmentSet = makeSet(PercentEncodeSet::Fragment);
inline constexpr EncodeSet kQuerySet = makeSet(PercentEncodeSet::Query);
inline constexpr EncodeSet kSpecialQuerySet = makeSet(PercentEncodeSet::SpecialQuery);
inline constexpr EncodeSet kPathSet = makeSet(PercentEncodeSet::Path);
inline constexpr EncodeSet kUserinfoSet = makeSet(PercentEncodeSet::Userinfo);
inline constexpr EncodeSet kComponentSet = makeSet(PercentEncodeSet::Component);
inline constexpr EncodeSet kFormSet = makeSet(PercentEncodeSet::FormUrlencoded);

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

inline void appendEncoded(std::string& out, unsigned char b, const EncodeSet& set) {
  if (set.contains(b)) {
    char enc[3] = {'%', kUpperHex[b >> 4], kUpperHex[b & 0xF]};
    out.append(enc, 3);
  } else {
    out.push_back(static_cast<char>(b));
  }
}

inline void appendEncoded(std::string& out, std::string_view bytes, const EncodeSet& set) {
  for (char c : bytes) appendEncoded(out, static_cast<unsigned char>(c), set);
}

constexpr bool isAsciiAlpha(int c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool isAsciiDigit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool isAsciiHexDigit(int c) {
  return isAsciiDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr bool isAsciiAlphanumeric(int c) {
  return isAsciiAlpha(c) || isAsciiDigit(c);
}
constexpr char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}
constexpr int hexValue(int c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Forbidden host code points (the ASCII ones; all are ASCII).
constexpr bool isForbiddenHost(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
constexpr bool isForbiddenDomain(unsigned char c) {
  return isForbiddenHost(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// A byte table: true for the bytes a predicate selects.
struct ByteTable {
  std::array<bool, 256> bits{};
  constexpr bool operator[](unsigned char b) const { return bits[b]; }
};

template <class Pred>
constexpr ByteTable makeTable(Pred pred) {
  ByteTable t;
  for (int b = 0; b < 256; ++b) t.bits[b] = pred(static_cast<unsigned char>(b));
  return t;
}

inline constexpr ByteTable kForbiddenDomain = makeTable(isForbiddenDomain);
inline constexpr ByteTable kForbiddenHost = makeTable(isForbiddenHost);

// Stop tables for the parser's fast paths: the bytes that need encoding or end the run.
template <class Extra>
constexpr ByteTable stopTable(const EncodeSet& set, Extra extra) {
  ByteTable t;
  for (int b = 0; b < 256; ++b) t.bits[b] = set.contains(static_cast<unsigned char>(b)) || extra(b);
  return t;
}

// Host parser writing the host serialisation to out. Returns the host's kind, or nullopt on
// failure (out may then hold a partial write; the caller discards it).
std::optional<UrlHostKind> parseHostInto(std::string_view input, bool isOpaque, std::string& out);

// Called from the entry points' catch-all handlers. An exception out of the parser is a bug, not
// a property of the input: fuzz builds stop on it so that it shows as a finding; other builds
// answer "not a URL".
void exceptionEscaped() noexcept;

}  // namespace orvela::host::url_detail
