// buildContentSecurityPolicy as a table of cases.
#include <gtest/gtest.h>

#include "host/assets/asset_table.h"

namespace orvela::host {
namespace {

// The single quotes are part of the source, as CSP writes its hash sources, so the cases can join
// these values with nothing but a space. Distinct letters make a swapped or misplaced hash visible
// in the failure output.
const std::string kH1 = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
const std::string kH2 = "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='";
const std::string kS1 = "'sha256-CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC='";
const std::string kS2 = "'sha256-DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD='";
// style-src stands before script-src here, so the cases built on it show that an existing
// directive is extended where it stands and not moved to the end.
const std::string kConfigured =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";

HashSource script(const std::string& s) {
  return {HashKind::Script, s};
}
HashSource style(const std::string& s) {
  return {HashKind::Style, s};
}

// The name ends up in the gtest test name, so it must be unique and hold only letters, digits or
// underscores.
struct Case {
  const char* name;
  std::string configured;
  // Script and style sources may be mixed. Their order matters only within a kind.
  std::vector<HashSource> sources;
  std::string expected;
};

// Keeps the test names that ctest discovers stable: gtest would otherwise print the raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class CspTable : public ::testing::TestWithParam<Case> {};

// Compares the whole string, so separators and the order of directives count as much as the
// sources.
TEST_P(CspTable, Builds) {
  const Case& c = GetParam();
  EXPECT_EQ(buildContentSecurityPolicy(c.configured, c.sources), c.expected);
}

// Sources are split by kind and appended to the first directive of that kind, after 'self' if it
// was lacking. A missing directive is created at the end, script-src before style-src. So kH2,
// kS2, kH1, kS1 put "kS2 kS1" on style-src and "kH2 kH1" on script-src. A directive that receives
// nothing keeps its inner spacing, while one that is extended is rejoined with single spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CspTable,
    ::testing::Values(
        Case{"OurConfigWithTheScriptHash",
             kConfigured,
             {script(kH1)},
             "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' " + kH1},
        Case{"NoSourcesKeepsThePolicy", kConfigured, {}, kConfigured},
        Case{"ScriptSrcWithoutSelfGetsSelfFirst",
             "script-src https://cdn.example",
             {script(kH1)},
             "script-src https://cdn.example 'self' " + kH1},
        Case{"MissingScriptSrcIsCreatedAtTheEnd",
             "default-src 'self'",
             {script(kH1), script(kH2)},
             "default-src 'self'; script-src 'self' " + kH1 + " " + kH2},
        Case{"MissingStyleSrcIsCreatedAtTheEnd",
             "default-src 'self'; script-src 'self'",
             {style(kS1)},
             "default-src 'self'; script-src 'self'; style-src 'self' " + kS1},
        Case{"BothMissingScriptFirst",
             "default-src 'none'",
             {style(kS1), script(kH1)},
             "default-src 'none'; script-src 'self' " + kH1 + "; style-src 'self' " + kS1},
        Case{"StyleSourcesGoToStyleSrc",
             kConfigured,
             {style(kS1), style(kS2)},
             "default-src 'self'; style-src 'self' 'unsafe-inline' " + kS1 + " " + kS2 +
                 "; script-src 'self'"},
        Case{"MixedKeepOrderWithinEachGroup",
             kConfigured,
             {script(kH2), style(kS2), script(kH1), style(kS1)},
             "default-src 'self'; style-src 'self' 'unsafe-inline' " + kS2 + " " + kS1 +
                 "; script-src 'self' " + kH2 + " " + kH1},
        Case{"EmptyGroupLeavesItsDirectiveAsConfigured",
             "script-src   https://a  'unsafe-eval'",
             {style(kS1)},
             "script-src   https://a  'unsafe-eval'; style-src 'self' " + kS1},
        Case{"EmptyDirectivesAreDropped",
             " ; default-src 'self' ;; ;script-src 'self';",
             {},
             "default-src 'self'; script-src 'self'"},
        Case{"WhitespaceOfAChangedDirectiveIsNormalised",
             "script-src\t'self'\n https://a ",
             {script(kH1)},
             "script-src 'self' https://a " + kH1},
        Case{"SelfIsMatchedCaseInsensitively",
             "script-src 'SELF'",
             {script(kH1)},
             "script-src 'SELF' " + kH1},
        Case{"DirectiveNameIsMatchedCaseInsensitively",
             "Script-Src 'self'",
             {script(kH1)},
             "Script-Src 'self' " + kH1},
        Case{"OnlyTheFirstOfTwoDirectivesIsExtended",
             "script-src 'self'; script-src https://b",
             {script(kH1)},
             "script-src 'self' " + kH1 + "; script-src https://b"},
        Case{"DirectiveWithoutSourcesGetsSelf",
             "script-src",
             {script(kH1)},
             "script-src 'self' " + kH1},
        Case{"ScriptSrcElemIsNotScriptSrc",
             "script-src-elem 'self'",
             {script(kH1)},
             "script-src-elem 'self'; script-src 'self' " + kH1},
        Case{"EmptyPolicyGetsNewDirectives", "", {script(kH1)}, "script-src 'self' " + kH1},
        Case{"EmptyPolicyNoSources", "", {}, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Csp, OurPolicyIs71Characters) {
  // The three directives take 18, 32 and 17 characters, and the two "; " between them 4 more, 71
  // in all. An accidental edit of the constant fails here, instead of quietly changing what the
  // cases above that use it are testing.
  EXPECT_EQ(kConfigured.size(), 71u);
}

}  // namespace
}  // namespace orvela::host
