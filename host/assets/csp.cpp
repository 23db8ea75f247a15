/*
 * Merges hash sources for scripts and styles into a configured Content-Security-Policy. The text
 * is split at semicolons into directives, the hashes are added to script-src and style-src, and
 * the list is joined again. A directive that gained nothing is written back as its trimmed text,
 * so its inner spacing survives. Until the final join the pieces are views into the caller's data
 * and string literals, not copies.
 */
#include <algorithm>

#include "host/assets/asset_table.h"

namespace orvela::host {

namespace {

bool isSpace(char c) {
  // CSP's ASCII whitespace: tab, LF, FF, CR, space.
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

struct Directive {
  std::string_view configured;  // trimmed text as configured; empty for a new one
  std::string_view name;
  std::vector<std::string_view> sources;
  std::vector<std::string_view> added;  // appended by the builder
};

Directive parseDirective(std::string_view text) {
  Directive d;
  d.configured = text;
  std::size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    if (start == i) break;
    const std::string_view word = text.substr(start, i - start);
    if (first) {
      d.name = word;
      first = false;
    } else {
      d.sources.push_back(word);
    }
  }
  return d;
}

// Matches the name without regard to case. If a directive is repeated, the first one is extended,
// which is the one browsers heed.
void extend(std::vector<Directive>& directives, std::string_view name,
            const std::vector<std::string_view>& group) {
  // Without this return, a policy lacking the directive would gain one holding 'self' alone, and
  // that would override its default-src.
  if (group.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const Directive& d) { return equalsIgnoreCase(d.name, name); });
  if (it == directives.end()) {
    directives.push_back(Directive{{}, name, {}, {}});
    // push_back may have moved the elements, so the iterator is taken anew.
    it = directives.end() - 1;
  }
  const bool hasSelf = std::any_of(it->sources.begin(), it->sources.end(), [](std::string_view s) {
    return equalsIgnoreCase(s, "'self'");
  });
  // A new script-src replaces the default-src fallback for scripts, so the page's own files need
  // 'self' beside the hashes.
  if (!hasSelf) it->added.push_back("'self'");
  it->added.insert(it->added.end(), group.begin(), group.end());
}

}  // namespace

std::string buildContentSecurityPolicy(std::string_view configured,
                                       const std::vector<HashSource>& sources) {
  std::vector<Directive> directives;
  std::size_t pos = 0;
  // The last piece sets pos to size + 1, which ends the loop; an empty policy takes one pass and
  // yields no directive.
  while (pos <= configured.size()) {
    std::size_t end = configured.find(';', pos);
    if (end == std::string_view::npos) end = configured.size();
    const std::string_view text = trim(configured.substr(pos, end - pos));
    // Drops the empty pieces that ";;" or a trailing ";" leaves.
    if (!text.empty()) directives.push_back(parseDirective(text));
    pos = end + 1;
  }

  std::vector<std::string_view> scripts;
  std::vector<std::string_view> styles;
  for (const HashSource& s : sources) {
    (s.kind == HashKind::Script ? scripts : styles).push_back(s.source);
  }
  extend(directives, "script-src", scripts);
  extend(directives, "style-src", styles);

  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out += "; ";
    if (d.added.empty()) {
      out += d.configured;
      continue;
    }
    // A changed directive is written as name and sources, one space apart.
    out += d.name;
    for (std::string_view s : d.sources) (out += ' ') += s;
    for (std::string_view s : d.added) (out += ' ') += s;
  }
  return out;
}

}  // namespace orvela::host
