// The host parser on Windows without the system's icu.dll (Wine 8 has none): a host that needs
// UTS #46 beyond ASCII fails to parse, which sends such a start URL to the offline page; ASCII
// hosts, IP addresses and opaque hosts parse exactly as with ICU.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/url/url.h"
#include "tests/url/uts46_available.h"

namespace {

struct Case {
  const char* input;
  const char* href;  // nullptr: failure
};

TEST(WindowsWithoutIcu, OnlyHostsBeyondAsciiFail) {
  if (orvela::test::uts46Available()) GTEST_SKIP() << "this system has icu.dll";
  const Case cases[] = {
      // Need UTS #46: fail.
      {"https://exämple.com/", nullptr},
      {"https://münchen.de/inicio", nullptr},
      {"https://%C3%A9.com/", nullptr},              // non-ASCII once percent-decoded
      {"https://\xEF\xBD\x85xample.com/", nullptr},  // fullwidth e: a mapping, still UTS #46
      {"https://exa\xC2\xADmple.com/", nullptr},     // soft hyphen: ignored by UTS #46 only
      {"  https://ação.com.br/inicio  ", nullptr},
      // ASCII hosts and everything else: as always.
      {"https://app.orvela.com.br/inicio", "https://app.orvela.com.br/inicio"},
      {"HTTPS://APP.Orvela.COM.br/Inicio", "https://app.orvela.com.br/Inicio"},
      {"https://%61pp.orvela.com.br/", "https://app.orvela.com.br/"},
      {"https://xn--mnchen-3ya.de/", "https://xn--mnchen-3ya.de/"},
      {"https://app.orvela.com.br/ação?q=é#ü",
       "https://app.orvela.com.br/a%C3%A7%C3%A3o?q=%C3%A9#%C3%BC"},
      {"http://192.168.0.1:8080/", "http://192.168.0.1:8080/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://[::1]/", "http://[::1]/"},
      {"foo://exämple/", "foo://ex%C3%A4mple/"},  // opaque host: percent-encoded, no UTS #46
      {"https://exa mple.com/", nullptr},         // forbidden code point, as always
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto url = orvela::host::parseUrl(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url) << c.input << " -> " << (url ? url->href() : "");
    } else {
      ASSERT_TRUE(url) << c.input;
      EXPECT_EQ(url->href(), c.href) << c.input;
    }
  }
}

TEST(WindowsWithoutIcu, HostParserAndDomainToAscii) {
  if (orvela::test::uts46Available()) GTEST_SKIP() << "this system has icu.dll";
  EXPECT_FALSE(orvela::host::parseUrlHost("bücher.example"));
  auto ascii = orvela::host::parseUrlHost("Example.COM");
  ASSERT_TRUE(ascii);
  EXPECT_EQ(ascii->serialized, "example.com");
  EXPECT_EQ(orvela::host::domainToAscii("WWW.Example.com"),
            std::optional<std::string>("www.example.com"));
  EXPECT_FALSE(
      orvela::host::domainToAscii("b\xC3\xBC"
                                  "cher.de"));
}

}  // namespace
