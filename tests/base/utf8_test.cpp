// The Encoding Standard's UTF-8 decode with replacement: one U+FFFD per maximal subpart of an
// ill-formed sequence (Unicode's "U+FFFD substitution of maximal subparts"), byte values by hand.

#include <gtest/gtest.h>

#include <string>

#include "host/base/utf8.h"

namespace orvela {
namespace {

TEST(Utf8Decode, MaximalSubpartReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(utf8::decodeReplacing("a\x80z"), "a" + fffd + "z");
  // Truncated three-byte sequence: one U+FFFD for the maximal subpart.
  EXPECT_EQ(utf8::decodeReplacing("\xE2\x82z"), fffd + "z");
  // Surrogates (ED A0..BF) are ill-formed from the second byte: one U+FFFD per byte.
  EXPECT_EQ(utf8::decodeReplacing("\xED\xA0\x80"), fffd + fffd + fffd);
  // Overlong and out-of-range lead bytes.
  EXPECT_EQ(utf8::decodeReplacing("\xC0\xAF"), fffd + fffd);
  EXPECT_EQ(utf8::decodeReplacing("\xF4\x90\x80\x80"), fffd + fffd + fffd + fffd);
  EXPECT_EQ(utf8::decodeReplacing("\xF0\x9F\x98"), fffd);
  EXPECT_EQ(utf8::decodeReplacing("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8::decodeReplacing("\xFF"), fffd);
}

}  // namespace
}  // namespace orvela
