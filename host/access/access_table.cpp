#include "host/access/access_table.h"

#include <algorithm>

namespace orvela::host {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Position just past the ']' closing the bracket expression that opens at pattern[open], or
// kNone when it is never closed (the '[' then stands for itself). A ']' right after "[" or
// "[!" is a member, not the end.
std::size_t bracketEnd(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && pattern[i] == '!') ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size() && pattern[i] != ']') ++i;
  return i < pattern.size() ? i + 1 : kNone;
}

// body is what lies between '[' and ']'.
bool bracketAccepts(std::string_view body, unsigned char c) {
  bool negated = false;
  std::size_t i = 0;
  if (!body.empty() && body[0] == '!') {
    negated = true;
    i = 1;
  }
  bool member = false;
  while (i < body.size()) {
    const auto low = static_cast<unsigned char>(body[i]);
    if (i + 2 < body.size() && body[i + 1] == '-') {
      const auto high = static_cast<unsigned char>(body[i + 2]);
      member = member || (low <= c && c <= high);
      i += 3;
    } else {
      member = member || low == c;
      ++i;
    }
  }
  return member != negated;
}

bool originAccepts(const GrantOrigin& origin, const CallSite& site) {
  if (origin.local) return site.local;
  return !site.local && labelPatternMatches(origin.remotePattern, site.url);
}

bool placeAccepts(const CommandGrant& grant, const CallSite& site) {
  auto matches = [](std::string_view label) {
    return [label](const std::string& pattern) { return labelPatternMatches(pattern, label); };
  };
  return std::ranges::any_of(grant.webviews, matches(site.webviewLabel)) ||
         std::ranges::any_of(grant.windows, matches(site.windowLabel));
}

bool grantAccepts(const CommandGrant& grant, const CallSite& site) {
  return originAccepts(grant.origin, site) && placeAccepts(grant, site);
}

}  // namespace

// Byte-wise: labels and serialised URLs are ASCII. There is no escape character; "[*]" matches
// a literal star. Greedy with one backtrack point, so the cost stays at most
// pattern length times label length, whatever the input.
bool labelPatternMatches(std::string_view pattern, std::string_view label) {
  std::size_t p = 0;
  std::size_t s = 0;
  std::size_t starP = kNone;
  std::size_t starS = 0;
  while (s < label.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        starP = p++;
        starS = s;
        continue;
      }
      std::size_t next = kNone;
      if (pc == '?') {
        next = p + 1;
      } else if (pc == '[') {
        const std::size_t end = bracketEnd(pattern, p);
        if (end == kNone) {
          if (label[s] == '[') next = p + 1;
        } else if (bracketAccepts(pattern.substr(p + 1, end - p - 2),
                                  static_cast<unsigned char>(label[s]))) {
          next = end;
        }
      } else if (pc == label[s]) {
        next = p + 1;
      }
      if (next != kNone) {
        p = next;
        ++s;
        continue;
      }
    }
    if (starP == kNone) return false;
    p = starP + 1;
    s = ++starS;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<const CommandGrant*> checkCall(const AccessTable& table, std::string_view command,
                                           const CallSite& site) {
  if (auto denied = table.denied.find(command); denied != table.denied.end()) {
    for (const CommandGrant& grant : denied->second) {
      if (grantAccepts(grant, site)) return {};
    }
  }
  std::vector<const CommandGrant*> grants;
  if (auto allowed = table.allowed.find(command); allowed != table.allowed.end()) {
    for (const CommandGrant& grant : allowed->second) {
      if (grantAccepts(grant, site)) grants.push_back(&grant);
    }
  }
  return grants;
}

}  // namespace orvela::host
