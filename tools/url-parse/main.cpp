// url-parse: reads one URL per line from standard input, optionally followed by a TAB and a base
// URL, and writes one JSON object per line with the URL API getters' values, or
// {"failure":true} when the input (or the given base) does not parse.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "host/url/url.h"

namespace {

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          // The serialiser only produces ASCII; anything else would be a bug upstream, so
          // escape it rather than emit invalid UTF-8.
          if (c >= 0x80) {
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(ch);
          }
        }
    }
  }
  out.push_back('"');
}

void appendField(std::string& out, const char* name, std::string_view value, bool first = false) {
  if (!first) out.push_back(',');
  appendJsonString(out, name);
  out.push_back(':');
  appendJsonString(out, value);
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    std::string_view input = line;
    std::optional<orvela::host::Url> url;
    std::size_t tab = input.find('\t');
    if (tab != std::string_view::npos) {
      url = orvela::host::parseUrl(input.substr(0, tab), input.substr(tab + 1));
    } else {
      url = orvela::host::parseUrl(input);
    }
    out.clear();
    if (!url) {
      out.append("{\"failure\":true}\n");
    } else {
      out.push_back('{');
      appendField(out, "href", url->href(), true);
      appendField(out, "protocol", url->protocol());
      appendField(out, "username", url->username());
      appendField(out, "password", url->password());
      appendField(out, "host", url->host());
      appendField(out, "hostname", url->hostname());
      appendField(out, "port", url->port());
      appendField(out, "pathname", url->pathname());
      appendField(out, "search", url->search());
      appendField(out, "hash", url->hash());
      appendField(out, "origin", url->origin());
      out.append("}\n");
    }
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
  }
  std::cout.flush();
  return 0;
}
