// The start-URL cases the program relies on: a start URL that does not parse selects the
// offline page.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/url/url.h"

using orvela::host::parseUrl;

namespace {

struct StartUrlCase {
  const char* input;
  std::optional<std::string> href;  // nullopt: must fail
};

const StartUrlCase kCases[] = {
    {"", std::nullopt},
    {"inicio", std::nullopt},
    {"index.html", std::nullopt},
    {"https://", std::nullopt},
    {"example.com", std::nullopt},
    {"example.com:8080", "example.com:8080"},  // scheme "example.com", opaque path "8080"
    {"  https://example.com/x  ", "https://example.com/x"},
    {"https://exa\tmple.com/a\nb", "https://example.com/ab"},
    {"https://app.orvela.com.br/inicio", "https://app.orvela.com.br/inicio"},
    // https URLs without a host.
    {"https:///", std::nullopt},
    {"https://?q", std::nullopt},
    {"https://#f", std::nullopt},
    {"https://user@/inicio", std::nullopt},
    {"https://:443/inicio", std::nullopt},
    {"https:", std::nullopt},
};

}  // namespace

TEST(StartUrl, Table) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("input: \"") + c.input + "\"");
    auto url = parseUrl(c.input);
    if (!c.href) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->href(), *c.href);
    }
  }
}

TEST(StartUrl, Components) {
  auto url = parseUrl("example.com:8080");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->protocol(), "example.com:");
  EXPECT_TRUE(url->hasOpaquePath());
  EXPECT_EQ(url->pathname(), "8080");
  EXPECT_EQ(url->origin(), "null");

  url = parseUrl("https://app.orvela.com.br/inicio");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->hostname(), "app.orvela.com.br");
  EXPECT_EQ(url->pathname(), "/inicio");
  EXPECT_EQ(url->origin(), "https://app.orvela.com.br");
}
