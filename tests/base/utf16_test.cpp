// UTF-16 to and from UTF-8. Expected bytes are written out by hand from the Unicode code charts
// and the encoding forms' definitions, not produced by the code under test.

#include <gtest/gtest.h>

#include <string>

#include "host/base/result.h"
#include "host/base/utf16.h"

namespace orvela {
namespace {

// Runs tables of cases through both conversions, then checks ORVELA_TRY with two small functions.
// Neither conversion reports failure: an ill-formed piece becomes U+FFFD, whose UTF-8 bytes are
// this constant, and isValid tells real input errors from a U+FFFD that was already in the text.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf16, ToUtf8ReplacesLoneSurrogatesOnly) {
  struct Case {
    const char* name;
    std::u16string in;
    std::string out;
    bool valid;
  };
  const Case cases[] = {
      {"empty", u"", "", true},
      {"ASCII", u"C:\\Dados|-x", "C:\\Dados|-x", true},
      {"two-byte", u"S\u00E3o", "S\xC3\xA3o", true},
      {"three-byte", u"\u20AC\uFFFD", "\xE2\x82\xAC\xEF\xBF\xBD", true},
      {"non-BMP pair", u"\U0001F600", "\xF0\x9F\x98\x80", true},
      {"last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF", true},
      {"lone high", std::u16string{u'a', char16_t(0xD800), u'b'}, "a" + kFffd + "b", false},
      {"lone low", std::u16string{char16_t(0xDC00)}, kFffd, false},
      {"high at the end", std::u16string{u'x', char16_t(0xDBFF)}, "x" + kFffd, false},
      {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, kFffd + kFffd, false},
      {"two highs then a low", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
       kFffd + "\xF0\x9F\x98\x80", false},
      {"NUL kept", std::u16string(1, u'\0'), std::string(1, '\0'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16::toUtf8(c.in), c.out);
    EXPECT_EQ(utf16::isValid(c.in), c.valid);
  }
}

TEST(Utf16, FromUtf8ReplacesEachMaximalSubpart) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  };
  // E2 82 could still begin a character, so it becomes one U+FFFD. ED A0 and F4 90 already fail at
  // the second byte, so there each byte is replaced separately.
  const Case cases[] = {
      {"empty", "", u""},
      {"ASCII", "inicio", u"inicio"},
      {"two-byte", "S\xC3\xA3o", u"S\u00E3o"},
      {"non-BMP", "\xF0\x9F\x98\x80!", std::u16string{char16_t(0xD83D), char16_t(0xDE00), u'!'}},
      {"last code point", "\xF4\x8F\xBF\xBF", std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}},
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated three-byte", "\xE2\x82z", u"\uFFFDz"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16::fromUtf8(c.in), c.out);
  }
}

host::Status failsWhen(bool fail) {
  if (fail) return host::Error{"failed"};
  return {};
}

// The write through reached shows whether control got past the first ORVELA_TRY, which on an error
// returns from this function with that error.
host::Result<int> twoSteps(bool failFirst, int* reached) {
  ORVELA_TRY(failsWhen(failFirst));
  *reached = 1;
  ORVELA_TRY(failsWhen(false));
  return 7;
}

TEST(Result, TryReturnsTheFirstErrorAndGoesOnOtherwise) {
  int reached = 0;
  auto failed = twoSteps(true, &reached);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "failed");
  // Still 0, so the error left twoSteps before the assignment.
  EXPECT_EQ(reached, 0);
  auto passed = twoSteps(false, &reached);
  ASSERT_TRUE(passed.ok());
  EXPECT_EQ(passed.value(), 7);
  EXPECT_EQ(reached, 1);
}

}  // namespace
}  // namespace orvela
