/*
 * Follows a start address from its raw setting to the first page shown, and checks the main
 * window's attributes. The first step only decides between the given text and the built-in
 * address, by whether the text is set and valid UTF-8. The second parses the chosen text and picks
 * either an external address in the parser's form or the local index.html. A value can therefore
 * pass the first step unchanged and still end at the local page, as "inicio" does.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/start_url.h"

namespace orvela {
namespace {

using host::FirstPage;

TEST(StartUrl, ValueIsTakenUnchangedWhenValidUtf8) {
  struct Case {
    std::optional<std::string> value;
    std::string expected;
  };
  const std::string builtIn = builtInStartPage();
  const Case cases[] = {
      {std::nullopt, builtIn},
      {"", ""},  // empty is a value, not "unset"
      {"  https://example.com/x  ", "  https://example.com/x  "},
      {"inicio", "inicio"},
      {"https://exa\tmple.com/\n", "https://exa\tmple.com/\n"},
      {"https://ex.com/p\xC3\xA3o", "https://ex.com/p\xC3\xA3o"},  // "pão"
      {"https://ex.com/\xF0\x9F\x98\x80", "https://ex.com/\xF0\x9F\x98\x80"},
      {std::string("https://ex.com/\xFF"), builtIn},              // not UTF-8 at all
      {std::string("https://ex.com/\xED\xA0\x80"), builtIn},      // lone surrogate U+D800
      {std::string("https://ex.com/\xC0\xAF"), builtIn},          // overlong "/"
      {std::string("https://ex.com/\xF4\x90\x80\x80"), builtIn},  // past U+10FFFF
      {std::string("https://ex.com/\xE2\x82"), builtIn},          // cut sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    // The view points into c.value, which outlives the call. An unset value stays nullopt and so
    // remains distinct from an empty string.
    auto value = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
    EXPECT_EQ(resolveStartUrl(value), c.expected);
  }
}

TEST(StartUrl, BuiltInPageIsHttpsInicio) {
  const std::string page = builtInStartPage();
  EXPECT_EQ(page.rfind("https://", 0), 0u);
  // The page must have at least 7 characters, or size() - 7 wraps around and substr throws.
  EXPECT_EQ(page.substr(page.size() - 7), "/inicio");
  auto choice = chooseFirstPage(page);
  EXPECT_EQ(choice.kind, FirstPage::Kind::External);
  // The built-in address is already in the form the parser gives, so it comes back unchanged.
  EXPECT_EQ(choice.location, page);
}

TEST(FirstPageChoice, FollowsTheUrlParser) {
  struct Case {
    std::string startUrl;
    FirstPage::Kind kind;
    std::string location;
  };
  // The parser drops spaces at the ends as well as tabs and line breaks inside, and puts scheme
  // and host in lower case. Text without a scheme, or that does not parse, gives the local page.
  // In "example.com:8080" the part before the colon is a valid scheme, so it counts as external.
  const Case cases[] = {
      {"https://app.example.com.br/inicio", FirstPage::Kind::External,
       "https://app.example.com.br/inicio"},
      {"http://unreachable.invalid/", FirstPage::Kind::External, "http://unreachable.invalid/"},
      {"  https://example.com/x  ", FirstPage::Kind::External, "https://example.com/x"},
      {"https://exa\tmple.com/a\nb", FirstPage::Kind::External, "https://example.com/ab"},
      {"example.com:8080", FirstPage::Kind::External, "example.com:8080"},  // has a scheme
      {"HTTPS://Example.COM", FirstPage::Kind::External, "https://example.com/"},
      {"", FirstPage::Kind::Local, "index.html"},
      {"inicio", FirstPage::Kind::Local, "index.html"},
      {"index.html", FirstPage::Kind::Local, "index.html"},
      {"/inicio", FirstPage::Kind::Local, "index.html"},
      {"example.com", FirstPage::Kind::Local, "index.html"},
      {"https://", FirstPage::Kind::Local, "index.html"},
      {"https:///inicio", FirstPage::Kind::External, "https://inicio/"},  // the parser's rule
      {"http://[::1", FirstPage::Kind::Local, "index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startUrl);
    auto choice = chooseFirstPage(c.startUrl);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.location, c.location);
  }
}

TEST(MainWindow, Attributes) {
  auto a = mainWindowAttributes(FirstPage::local("index.html"));
  EXPECT_EQ(a.label, "main");
  EXPECT_EQ(a.title, "Orvela");
  EXPECT_EQ(a.innerSize.width, 1280);
  EXPECT_EQ(a.innerSize.height, 820);
  // An assertion that stops the test, because the next lines dereference the optional.
  ASSERT_TRUE(a.minInnerSize);
  EXPECT_EQ(a.minInnerSize->width, 380);
  EXPECT_EQ(a.minInnerSize->height, 600);
  EXPECT_FALSE(a.icon);  // the host's default icon applies
}

}  // namespace
}  // namespace orvela
