#pragma once
// The inline script and style elements of an HTML page, for the page's CSP hash sources.

#include <string>
#include <string_view>
#include <vector>

namespace orvela::gen {

struct InlineElement {
  bool script = true;  // false: a style element
  std::string text;    // the element's content exactly as written
};

// Every <script> without a src attribute and every <style> element, in document order, with its
// raw text content (up to the matching end tag). Comments are skipped; tag and attribute names are
// ASCII case-insensitive. A simple scanner for pages we author, not a full HTML parser.
std::vector<InlineElement> findInlineElements(std::string_view html);

// "'sha256-<base64 of SHA-256(bytes)>'".
std::string sha256HashSource(std::string_view bytes);

}  // namespace orvela::gen
