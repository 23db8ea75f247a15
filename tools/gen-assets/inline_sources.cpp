/*
 * Extracts the inline script and style contents of an HTML page and turns bytes into CSP hash
 * sources. findInlineElements looks for the next '<', skips comments, has scanStartTag find the
 * end of a matching start tag, and takes everything up to the end tag. The text is copied
 * unaltered, because a hash source matches only the exact bytes of the element.
 */
#include "tools/gen-assets/inline_sources.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

namespace orvela::gen {

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Position of needle in haystack from pos, ASCII case-insensitively; npos when absent.
std::size_t findIgnoreCase(std::string_view haystack, std::string_view needle, std::size_t pos) {
  // Clamping pos keeps the start iterator within the text when the caller passes a position past
  // the end.
  auto it =
      std::search(haystack.begin() + static_cast<std::ptrdiff_t>(std::min(pos, haystack.size())),
                  haystack.end(), needle.begin(), needle.end(),
                  [](char a, char b) { return lower(a) == lower(b); });
  return it == haystack.end() ? std::string_view::npos
                              : static_cast<std::size_t>(it - haystack.begin());
}

// The end of the start tag beginning at `lt` ('>' position) and whether it has a src attribute.
std::size_t scanStartTag(std::string_view html, std::size_t pos, bool& hasSrc) {
  hasSrc = false;
  // pos is just after the tag name.
  while (pos < html.size()) {
    while (pos < html.size() && (isSpace(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size() || html[pos] == '>') return pos;
    const std::size_t nameStart = pos;
    while (pos < html.size() && !isSpace(html[pos]) && html[pos] != '>' && html[pos] != '=' &&
           html[pos] != '/')
      ++pos;
    std::string name(html.substr(nameStart, pos - nameStart));
    for (char& c : name) c = lower(c);
    // The whole name is compared, so "data-src" does not count as src.
    if (name == "src") hasSrc = true;
    while (pos < html.size() && isSpace(html[pos])) ++pos;
    // A stray '=' gives an empty name and is consumed here, so the outer loop always moves
    // forward.
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && isSpace(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const char quote = html[pos];
        // Quoted values are skipped whole, so the '>' in data-a="x>y" does not end the tag. An
        // unclosed quote runs to the end of the page and gives npos.
        const std::size_t close = html.find(quote, pos + 1);
        pos = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (pos < html.size() && !isSpace(html[pos]) && html[pos] != '>') ++pos;
      }
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<InlineElement> findInlineElements(std::string_view html) {
  std::vector<InlineElement> found;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    if (html.compare(pos, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", pos + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    bool script = false;
    std::size_t nameEnd = 0;
    for (std::string_view tag : {std::string_view("script"), std::string_view("style")}) {
      const std::size_t end = pos + 1 + tag.size();
      // The character after the name must end it, so "<scripted>" is not taken for a script.
      if (end <= html.size() && findIgnoreCase(html.substr(pos + 1, tag.size()), tag, 0) == 0 &&
          (end == html.size() || isSpace(html[end]) || html[end] == '>' || html[end] == '/')) {
        script = tag == "script";
        nameEnd = end;
        break;
      }
    }
    if (nameEnd == 0) {
      ++pos;
      continue;
    }
    bool hasSrc = false;
    const std::size_t gt = scanStartTag(html, nameEnd, hasSrc);
    if (gt == std::string_view::npos) break;
    // The '>' is left out so that "</script >" matches as well.
    const std::string_view endTag = script ? "</script" : "</style";
    const std::size_t close = findIgnoreCase(html, endTag, gt + 1);
    const std::size_t contentEnd = close == std::string_view::npos ? html.size() : close;
    if (!(script && hasSrc)) {
      found.push_back({script, std::string(html.substr(gt + 1, contentEnd - gt - 1))});
    }
    // Content is jumped over even for a script with src, so a "<style>" inside script text is not
    // taken for an element.
    pos = contentEnd;
  }
  return found;
}

std::string sha256HashSource(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Base64 turns 32 bytes into 4 * 11 = 44 characters; the extra byte holds the terminating NUL
  // that EVP_EncodeBlock writes but does not count in n.
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) +
         "'";
}

}  // namespace orvela::gen
