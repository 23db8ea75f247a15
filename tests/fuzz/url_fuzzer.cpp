// libFuzzer target for the URL parser. For any input bytes:
//  - parse them alone and against fixed bases (special, file and non-special);
//  - when a parse succeeds, parsing its href again must give the same href (idempotence), and
//    every getter must stay within href;
//  - the host parser and domain to ASCII must not crash either.
// Any violation aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/url/url.h"

namespace {

using orvela::host::Url;

void check(bool ok, const char* what, std::string_view input, const std::string& href) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_url: %s\ninput: %.*s\nhref: %s\n", what,
               static_cast<int>(input.size()), input.data(), href.c_str());
  std::abort();
}

bool within(std::string_view part, const std::string& href) {
  return part.empty() ||
         (part.data() >= href.data() && part.data() + part.size() <= href.data() + href.size());
}

void checkUrl(const Url& url, std::string_view input) {
  const std::string& href = url.href();
  // ASCII without controls; a space only inside an opaque path, never at either end.
  for (char c : href) {
    check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F,
          "href is not printable ASCII", input, href);
    check(c != ' ' || url.hasOpaquePath(), "space outside an opaque path", input, href);
  }
  check(!href.empty() && href.front() != ' ' && href.back() != ' ', "href has an end space", input,
        href);
  check(within(url.protocol(), href) && within(url.username(), href) &&
            within(url.password(), href) && within(url.host(), href) &&
            within(url.hostname(), href) && within(url.port(), href) &&
            within(url.pathname(), href) && within(url.search(), href) && within(url.hash(), href),
        "getter outside href", input, href);
  (void)url.origin();
  (void)url.pathSegments();
  auto again = orvela::host::parseUrl(href);
  check(again.has_value(), "href does not parse again", input, href);
  check(again->href() == href, "href is not idempotent", input, again->href());
  check(again->pathname() == url.pathname() && again->search() == url.search() &&
            again->hash() == url.hash() && again->host() == url.host() &&
            again->username() == url.username() && again->password() == url.password(),
        "components differ after reparsing", input, href);
}

const Url& base(int which) {
  static const Url bases[] = {
      *orvela::host::parseUrl("https://user:pass@example.org:8080/a/b/c?q=1#f"),
      *orvela::host::parseUrl("file:///C:/dir/file.txt"),
      *orvela::host::parseUrl("sc://host/p/q"),
      *orvela::host::parseUrl("web+demo:/.//x/y"),
      *orvela::host::parseUrl("mailto:someone@example.org"),
  };
  return bases[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = orvela::host::parseUrl(input)) checkUrl(*url, input);
  for (int i = 0; i < 5; ++i) {
    if (auto url = orvela::host::parseUrl(input, &base(i))) checkUrl(*url, input);
  }
  if (size < 512) {
    (void)orvela::host::parseUrlHost(input, false);
    (void)orvela::host::parseUrlHost(input, true);
    (void)orvela::host::domainToAscii(input, true);
  }
  return 0;
}
