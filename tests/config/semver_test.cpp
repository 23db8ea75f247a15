// SemVer::parse and toString (Semantic Versioning 2.0.0).
#include <gtest/gtest.h>

#include "host/core/context.h"

namespace orvela::host {
namespace {

TEST(SemVer, PlainVersion) {
  const auto v = SemVer::parse("0.1.0");
  // Fatal on failure, because the lines below dereference the result.
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_EQ(v->preRelease, "");
  EXPECT_EQ(v->buildMetadata, "");
  EXPECT_EQ(v->toString(), "0.1.0");
}

// The first hyphen after the patch number opens the pre-release, and the plus sign ends it and
// opens the build metadata, giving "rc.1" and "b5".
TEST(SemVer, PreReleaseAndBuild) {
  const auto v = SemVer::parse("1.2.3-rc.1+b5");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (SemVer{1, 2, 3, "rc.1", "b5"}));
  EXPECT_EQ(v->toString(), "1.2.3-rc.1+b5");
}

// Covers the edges of the grammar: hyphens inside identifiers, leading zeros in build metadata
// (001), and 18446744073709551615, the largest 64-bit value. Comparing toString with the input
// shows that nothing is normalised away.
TEST(SemVer, MoreValidForms) {
  const char* valid[] = {"10.20.30",
                         "1.0.0-alpha",
                         "1.0.0-alpha.beta.1",
                         "1.0.0-0.3.7",
                         "1.0.0-x.7.z.92",
                         "1.0.0+20130313144700",
                         "1.0.0-beta+exp.sha.5114f85",
                         "1.0.0+21AF26D3----117B344092BD",
                         "1.0.0-x-y-z.--",
                         "1.0.0+001",
                         "18446744073709551615.0.0",
                         "1.0.0-alpha0.valid",
                         "1.0.0-rc.1+build.1-aef"};
  for (const char* text : valid) {
    const auto v = SemVer::parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->toString(), text);
  }
  EXPECT_EQ(SemVer::parse("18446744073709551615.0.0")->major, 18446744073709551615ull);
  // Only the first hyphen separates: "x-y" keeps its own, and a hyphen after the plus sign stays
  // in the build metadata.
  EXPECT_EQ(SemVer::parse("1.0.0-x-y+z-w")->preRelease, "x-y");
  EXPECT_EQ(SemVer::parse("1.0.0-x-y+z-w")->buildMetadata, "z-w");
}

TEST(SemVer, InvalidForms) {
  // Among these are leading zeros in the numbers and in a numeric pre-release identifier (01),
  // empty identifiers, surrounding blanks and characters outside the permitted set.
  // 18446744073709551616 is one past the 64-bit maximum and must be refused, not wrapped to zero.
  const char* invalid[] = {
      "",           "1",          "1.2",       "1.2.3.4",     "01.2.3",
      "1.02.3",     "1.2.03",     "v1.2.3",    " 1.2.3",      "1.2.3 ",
      "1.2.3-",     "1.2.3+",     "1.2.3-01",  "1.2.3-rc..1", "1.2.3-rc.",
      "1.2.3+b..5", "1.2.3-rc_1", "1.2.3+b@5", "-1.2.3",      "1.-2.3",
      "a.b.c",      "1..3",       ".1.2",      "1.2.",        "18446744073709551616.0.0",
      "1.2.3-α",    "+1.2.3",     "1.2.3-+",   "1.2.3++"};
  for (const char* text : invalid) EXPECT_FALSE(SemVer::parse(text)) << "'" << text << "'";
}

// Each separator belongs to its part, so an empty part leaves no stray hyphen or plus sign.
TEST(SemVer, ToStringOmitsEmptyParts) {
  EXPECT_EQ((SemVer{1, 0, 0, "", "b"}).toString(), "1.0.0+b");
  EXPECT_EQ((SemVer{1, 0, 0, "a", ""}).toString(), "1.0.0-a");
}

}  // namespace
}  // namespace orvela::host
