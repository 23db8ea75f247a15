#include <gtest/gtest.h>

#include <string>

#include "host/access/access_table.h"

namespace orvela::host {
namespace {

struct PatternCase {
  const char* pattern;
  const char* label;
  bool matches;
};

TEST(LabelPattern, MatchesWholeLabelWithShellWildcards) {
  const PatternCase cases[] = {
      // A plain pattern is the label itself, byte for byte.
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"main", "MAIN", false},
      {"main", " main", false},
      // '*': any run of characters, none included.
      {"main*", "main", true},
      {"main*", "main2", true},
      {"main*", "mai", false},
      {"*", "", true},
      {"*", "anything/at:all", true},
      {"**", "", true},
      {"*-*", "aux-1", true},
      {"*-*", "aux", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*a", "aaa", true},
      {"*ab", "aab", true},
      // '?': exactly one character.
      {"m?in", "main", true},
      {"m?in", "mxin", true},
      {"m?in", "min", false},
      {"m?in", "maain", false},
      {"a?", "a", false},
      // Brackets: one character of a set, a range, or outside it.
      {"[mn]ain", "main", true},
      {"[mn]ain", "nain", true},
      {"[mn]ain", "xain", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-z]ain", "main", false},
      {"[!a-z]ain", "9ain", true},
      {"[a-]", "-", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      // An unclosed bracket stands for itself.
      {"[abc", "[abc", true},
      {"[abc", "a", false},
      // The empty pattern matches only the empty label.
      {"", "", true},
      {"", "main", false},
      // Remote origins are matched the same way against a URL's href.
      {"https://app.orvela.com.br/*", "https://app.orvela.com.br/inicio", true},
      {"https://app.orvela.com.br/*", "https://app.orvela.com.br/", true},
      {"https://app.orvela.com.br/*", "https://app.orvela.com.br.evil.test/", false},
      {"https://app.orvela.com.br/*", "http://app.orvela.com.br/inicio", false},
      {"https://*.orvela.dev/*", "https://a.b.orvela.dev/x?y#z", true},
      {"https://*.orvela.dev/*", "https://orvela.dev/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(labelPatternMatches(c.pattern, c.label), c.matches)
        << "pattern \"" << c.pattern << "\" label \"" << c.label << "\"";
  }
}

TEST(LabelPattern, ManyStarsAgainstLongLabelsStillDecide) {
  // Would explode with naive backtracking; must still give the right answer.
  const std::string label(20000, 'a');
  EXPECT_FALSE(labelPatternMatches("*a*a*a*a*a*a*a*a*b", label));
  EXPECT_TRUE(labelPatternMatches("*a*a*a*a*a*a*a*a*a", label));
  EXPECT_TRUE(labelPatternMatches(std::string(50, '*') + "a", label));
}

TEST(LabelPattern, BytesOutsideAsciiCompareExactly) {
  EXPECT_TRUE(labelPatternMatches("jan\xC3\xA9la", "jan\xC3\xA9la"));
  EXPECT_FALSE(labelPatternMatches("jan\xC3\xA9la", "janela"));
  EXPECT_TRUE(labelPatternMatches("jan*la", "jan\xC3\xA9la"));
  EXPECT_TRUE(labelPatternMatches("[\x80-\xFF]", "\xC3"));
}

}  // namespace
}  // namespace orvela::host
