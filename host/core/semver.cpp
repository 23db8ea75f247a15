// SemVer::parse and SemVer::toString (Semantic Versioning 2.0.0).
#include <limits>

#include "host/core/context.h"

namespace orvela::host {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// A numeric part: digits, no leading zero unless the number is 0, fits in 64 bits.
std::optional<std::uint64_t> parseNumber(std::string_view s) {
  // "0" passes, while "" and "01" are refused.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap silently. With value
    // 1844674407370955161 the digit 5 still fits and gives the 64-bit maximum, but for 6 the limit
    // drops to 1844674407370955160 and the number is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; in a pre-release a numeric identifier
// has no leading zero.
bool validIdentifiers(std::string_view s, bool preRelease) {
  if (s.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = s.find('.', start);
    if (end == std::string_view::npos) end = s.size();
    const std::string_view id = s.substr(start, end - start);
    if (id.empty()) return false;
    bool numeric = true;
    for (char c : id) {
      if (!isIdentifierChar(c)) return false;
      numeric = numeric && isDigit(c);
    }
    // So "rc.01" is refused as a pre-release, while "0", "01a" and the build metadata "01" are
    // accepted.
    if (preRelease && numeric && id.size() > 1 && id[0] == '0') return false;
    if (end == s.size()) return true;
    // After a trailing dot start equals the size, so the next round finds an empty identifier and
    // refuses the text.
    start = end + 1;
  }
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool hasPre = false;
  bool hasBuild = false;
  // The plus is cut off first because build metadata may contain hyphens: "1.0.0+a-b" has no
  // pre-release. A second plus stays in build and fails as an identifier character.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    hasBuild = true;
  }
  // Only the first hyphen separates; in "1.0.0-rc-1" the pre-release is "rc-1".
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    hasPre = true;
  }
  // The flags tell "1.0.0-" from "1.0.0": a mark with nothing after it is refused, a missing part
  // is not.
  if (hasPre && !validIdentifiers(pre, true)) return std::nullopt;
  if (hasBuild && !validIdentifiers(build, false)) return std::nullopt;

  const std::size_t dot1 = core.find('.');
  if (dot1 == std::string_view::npos) return std::nullopt;
  const std::size_t dot2 = core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  const auto major = parseNumber(core.substr(0, dot1));
  // In "1.20.3" the dots are at 1 and 4, so the length is 2 and the part is "20".
  const auto minor = parseNumber(core.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto patch = parseNumber(core.substr(dot2 + 1));  // a third dot fails as a non-digit
  if (!major || !minor || !patch) return std::nullopt;

  SemVer v;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  v.preRelease = std::string(pre);
  v.buildMetadata = std::string(build);
  return v;
}

std::string SemVer::toString() const {
  std::string s = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!preRelease.empty()) (s += '-') += preRelease;
  if (!buildMetadata.empty()) (s += '+') += buildMetadata;
  return s;
}

}  // namespace orvela::host
