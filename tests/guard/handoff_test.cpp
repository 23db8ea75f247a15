/*
 * Checks the byte format that carries one launch's directory and arguments: pieces joined by bars
 * and ended by a NUL, an optional activation token after that NUL, and a fixed-size header. Tables
 * feed byte strings to the encoder, the decoder, the trimming and the token functions and compare
 * exact output, NULs included. What is encoded decodes to the same value as long as no argument
 * holds a bar and the text is valid UTF-8. Invalid bytes become U+FFFD on both the writing and the
 * reading side.
 */
#include "src/guard/handoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvela::guard {
namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::string text(const std::vector<std::uint8_t>& b) {
  return {b.begin(), b.end()};
}

// U+FFFD takes three bytes in UTF-8, so replacing a single bad byte makes the payload two bytes
// longer.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(HandOffPayload, Encodes) {
  struct Case {
    const char* name;
    std::string dir;
    std::vector<std::string> args;
    std::string expected;  // including the final NUL
  };
  // The s suffix matters here: it builds a std::string with its full length, while a plain literal
  // would end at the first NUL and drop the terminator the cases check. A bar inside an argument
  // is written unescaped, so the encoding cannot be reversed for such an argument.
  const Case cases[] = {
      {"example", "/home/ana", {"/usr/bin/orvela", "-x"}, "/home/ana|/usr/bin/orvela|-x\0"s},
      {"bar inside an argument kept", "/d", {"/p", "a|b"}, "/d|/p|a|b\0"s},
      {"empty directory", "", {"/p"}, "|/p\0"s},
      {"empty last argument", "/d", {"/p", ""}, "/d|/p|\0"s},
      {"empty middle argument", "/d", {"/p", "", "x"}, "/d|/p||x\0"s},
      {"no arguments at all", "/d", {}, "/d|\0"s},
      {"non-ASCII kept",
       "/home/jo\xC3\xA3o",
       {"\xF0\x9F\x98\x80"},
       "/home/jo\xC3\xA3o|\xF0\x9F\x98\x80\0"s},
      {"invalid directory byte", "/h\xFF", {"/p"}, "/h" + kFffd + "|/p\0"s},
      {"truncated sequence in an argument is one U+FFFD",
       "/d",
       {"/p", "\xE2\x82z"},
       "/d|/p|" + kFffd + "z\0"s},
      {"surrogate encoded in UTF-8", "/d", {"\xED\xA0\x80"}, "/d|" + kFffd + kFffd + kFffd + "\0"s},
  };
  for (const auto& c : cases) {
    const auto payload = encodePayload(c.dir, c.args);
    EXPECT_EQ(text(payload), c.expected) << c.name;
    EXPECT_EQ(payload.size(), c.expected.size()) << c.name;
  }
}

TEST(HandOffPayload, Decodes) {
  struct Case {
    const char* name;
    std::string buffer;
    std::size_t length;  // bytes of buffer given to the decoder
    std::string dir;
    std::vector<std::string> args;
  };
  // Length and buffer differ on purpose in some rows. In "/d|ab|c" with length 5 the decoder sees
  // only "/d|ab", so the result is one argument, "ab". A NUL inside the length ends the text as
  // well, whichever comes first.
  const Case cases[] = {
      {"example", "/home/ana|/usr/bin/orvela|-x\0"s, 29, "/home/ana", {"/usr/bin/orvela", "-x"}},
      {"no NUL within the length", "/d|a"s, 4, "/d", {"a"}},
      {"nothing beyond the length", "/d|ab|c\0"s, 5, "/d", {"ab"}},
      {"NUL in the middle ends the text", "/d|a\0|b\0"s, 8, "/d", {"a"}},
      {"NUL first", "\0/d|a"s, 5, "", {}},
      {"empty payload", ""s, 0, "", {}},
      {"no bar at all", "/just/dir\0"s, 10, "/just/dir", {}},
      {"trailing bar gives an empty last argument", "/d|a|\0"s, 6, "/d", {"a", ""}},
      {"only a bar", "|\0"s, 2, "", {""}},
      {"empty pieces are empty arguments", "/d|||x\0"s, 7, "/d", {"", "", "x"}},
      {"a bar inside an argument splits it", "/d|/p|a|b\0"s, 10, "/d", {"/p", "a", "b"}},
      {"invalid UTF-8 on both sides of a bar",
       "/d\xC0\xAF|\xED\xA0\x80x|\xF0\x9F\0"s,
       13,
       "/d" + kFffd + kFffd,
       {kFffd + kFffd + kFffd + "x", kFffd}},
      {"a truncated sequence does not swallow the bar", "/d\xE2\x82|a\0"s, 7, "/d" + kFffd, {"a"}},
  };
  for (const auto& c : cases) {
    // The span below is built from a raw pointer and c.length, so a wrong length in the table
    // would read past the vector; the assertion stops the test before that.
    ASSERT_LE(c.length, c.buffer.size()) << c.name;
    const auto b = bytes(c.buffer);
    const HandOff h = decodePayload(std::span(b.data(), c.length));
    EXPECT_EQ(h.workingDir, c.dir) << c.name;
    EXPECT_EQ(h.args, c.args) << c.name;
  }
}

TEST(HandOffPayload, DecodesWhatWasEncoded) {
  // Two empty arguments, one of them last, are the hard part of the round trip: the last survives
  // only because a trailing bar decodes to an empty argument.
  const std::vector<std::string> args = {"/usr/bin/orvela", "", "--flag=v\xC3\xA9", ""};
  const HandOff h = decodePayload(encodePayload("/tmp/x y", args));
  EXPECT_EQ(h, (HandOff{"/tmp/x y", args}));
}

TEST(HandOffPayload, TooLongIsCutAfterWholePieces) {
  struct Case {
    const char* name;
    std::string payload;
    std::size_t max;
    std::string expected;
  };
  // The bound counts the final NUL. "/d|/p|ab" needs 9 bytes with it; at 8 the whole "ab" goes
  // together with its bar, leaving 6 bytes. At 5 even "/d|/p" no longer fits, so only "/d" and the
  // NUL remain. At 0 there is no room for the NUL either, and the result is empty.
  const Case cases[] = {
      {"fits exactly", "/d|/p|ab\0"s, 9, "/d|/p|ab\0"s},
      {"last argument goes whole", "/d|/p|ab\0"s, 8, "/d|/p\0"s},
      {"cut inside the program path", "/d|/p|ab\0"s, 5, "/d\0"s},
      {"room for the directory and its bar only", "/d|/p\0"s, 4, "/d\0"s},
      {"an empty last argument goes too", "/d|/p|\0"s, 6, "/d|/p\0"s},
      {"directory longer than the bound", "/long/dir|/p\0"s, 5, "\0"s},
      {"nothing fits", "/d|/p\0"s, 0, ""s},
  };
  for (const auto& c : cases) {
    const auto cut = fitPayload(bytes(c.payload), c.max);
    EXPECT_EQ(text(cut), c.expected) << c.name;
    EXPECT_LE(cut.size(), c.max) << c.name;
  }
}

TEST(ActivationToken, FollowsTheTextUnseenByItsReaders) {
  auto payload = encodePayload("/d", std::vector<std::string>{"/p", "x"});
  appendActivationToken(payload, "gnome-shell/orvela/2-1-host_TIME42");
  EXPECT_EQ(text(payload), "/d|/p|x\0gnome-shell/orvela/2-1-host_TIME42\0"s);
  EXPECT_EQ(decodePayload(payload), (HandOff{"/d", {"/p", "x"}}));
  EXPECT_EQ(activationTokenOf(payload), "gnome-shell/orvela/2-1-host_TIME42");

  struct Case {
    const char* name;
    std::string payload;
    std::string token;  // what the reader takes
  };
  // A token runs from the first NUL to the next one or to the end of the data. One that is too
  // long or holds a character not allowed is dropped whole, never shortened to its valid
  // beginning.
  const Case cases[] = {
      {"none", "/d|/p\0"s, ""},
      {"no NUL at all", "/d|/p"s, ""},
      {"no final NUL", "/d|/p\0tok"s, "tok"},
      {"a space is not a token's", "/d\0to k\0"s, ""},
      {"a control character neither", "/d\0to\x01k\0"s, ""},
      {"non-ASCII neither", "/d\0t\xC3\xA9\0"s, ""},
      {"nothing after the second NUL counts", "/d\0a\0b\0"s, "a"},
      {"longest taken", "/d\0"s + std::string(kMaxActivationToken, 't') + "\0"s,
       std::string(kMaxActivationToken, 't')},
      {"longer refused", "/d\0"s + std::string(kMaxActivationToken + 1, 't') + "\0"s, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(activationTokenOf(bytes(c.payload)), c.token) << c.name;
  }
  // The writer adds nothing the reader would refuse.
  for (const std::string& bad : {""s, "a b"s, std::string(kMaxActivationToken + 1, 't')}) {
    auto p = encodePayload("/d", std::vector<std::string>{});
    const auto before = p;
    appendActivationToken(p, bad);
    EXPECT_EQ(p, before) << bad.size();
  }
}

// Maximal-subpart replacement, cases from the Unicode Standard's chapter 3 and the WHATWG
// decoder's edge cases.
TEST(Utf8Sanitising, ReplacesEachMaximalSubpart) {
  const std::string F = kFffd;
  struct Case {
    std::string in, out;
  };
  // In the second row F1 80 80, E1 80 and C2 are each a sequence cut short, so each gives one
  // U+FFFD before the "b"; the lone 80 and BF bytes after it give one each. The literal ending in
  // \x98 is split from "a" because a hex escape would otherwise take the "a" as another digit.
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + F + F + F + "b" + F + "c" + F + F + "d"},
      {"\xC0\x80", F + F},               // overlong two-byte lead
      {"\xC1\xBF", F + F},               // overlong two-byte lead
      {"\xE0\x80\x80", F + F + F},       // overlong three-byte
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},  // U+0800
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},  // U+D7FF
      {"\xED\xA0\x80", F + F + F},       // U+D800
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},  // U+FFFF
      {"\xF0\x8F\xBF\xBF", F + F + F + F},
      {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xF4\x90\x80\x80", F + F + F + F},       // beyond U+10FFFF
      {"\xF5\x80", F + F},
      {"\xFF", F},
      {"\xF0\x9F\x98", F},  // truncated at the end
      {"\xF0\x9F\x98"
       "a",
       F + "a"},
      {"\x80\x80", F + F},
      {"\xC3", F},
      {"a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitiseUtf8(c.in), c.out) << testing::PrintToString(c.in);
    // U+FFFD is itself valid UTF-8, so sanitising twice must change nothing; text cleaned by the
    // writer passes the reader unaltered.
    EXPECT_EQ(sanitiseUtf8(c.out), c.out) << "idempotent: " << testing::PrintToString(c.in);
  }
}

TEST(HandOffHeader, IsLittleEndianTagThenLength) {
  const auto h = encodeHeader({kHandOffTag, 5});
  const std::vector<std::uint8_t> expected = {0x06, 0x06, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(h.begin(), h.end()), expected);

  // Every byte of the tag and of the length differs, so a swapped or dropped byte shows up. The
  // lowest byte of the tag, 08, must come first, and the length starts at index 8 with D0.
  const Header wide{0x0102030405060708ull, 0xA0B0C0D0u};
  const auto w = encodeHeader(wide);
  EXPECT_EQ(w[0], 0x08);
  EXPECT_EQ(w[7], 0x01);
  EXPECT_EQ(w[8], 0xD0);
  EXPECT_EQ(w[11], 0xA0);
  const Header back = decodeHeader(w);
  EXPECT_EQ(back.tag, wide.tag);
  EXPECT_EQ(back.length, wide.length);
}

}  // namespace
}  // namespace orvela::guard
