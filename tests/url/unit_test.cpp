// Unit tests of the parser's parts that the WPT tables do not pin down on their own: invalid
// UTF-8 input, the component accessors, and a few host forms.
#include <gtest/gtest.h>

#include <string>

#include "host/url/url.h"
#include "tests/url/uts46_available.h"

using namespace orvela::host;
using orvela::test::uts46Available;

TEST(UrlParse, InvalidUtf8IsReplacedThenEncoded) {
  auto url = parseUrl("https://example.com/\xFF?\xE2\x82#\x80");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://example.com/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  // A tab inside a multi-byte sequence breaks it (decode happens before tab removal).
  url = parseUrl("https://example.com/\xE2\t\x82\xAC");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // In a host, invalid UTF-8 fails.
  EXPECT_FALSE(parseUrl("https://exa\xFFmple.com/"));
  EXPECT_FALSE(parseUrl("https://exa%FFmple.com/"));
}

TEST(UrlParse, Components) {
  auto url = parseUrl("HTTPS://us%65r:p%61ss@EXAMPLE.com:8443/a/./b/../c?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://us%65r:p%61ss@example.com:8443/a/c?q=1#frag");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->isSpecial());
  EXPECT_TRUE(url->includesCredentials());
  EXPECT_EQ(url->username(), "us%65r");
  EXPECT_EQ(url->password(), "p%61ss");
  EXPECT_EQ(url->hostKind(), UrlHostKind::Domain);
  EXPECT_EQ(url->serializedHost(), "example.com");
  EXPECT_EQ(url->host(), "example.com:8443");
  EXPECT_EQ(url->portNumber(), 8443);
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->pathSegments(), (std::vector<std::string_view>{"a", "c"}));
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_EQ(url->origin(), "https://example.com:8443");

  url = parseUrl("https://example.com:443/?#");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://example.com/?#");
  EXPECT_EQ(url->portNumber(), std::nullopt);
  EXPECT_EQ(url->query(), "");
  EXPECT_EQ(url->search(), "");
  EXPECT_EQ(url->fragment(), "");
  EXPECT_EQ(url->hash(), "");

  url = parseUrl("mailto:someone@example.com");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->hostKind(), UrlHostKind::None);
  EXPECT_EQ(url->serializedHost(), std::nullopt);
  EXPECT_TRUE(url->hasOpaquePath());
  EXPECT_EQ(url->opaquePath(), "someone@example.com");
  EXPECT_TRUE(url->pathSegments().empty());
}

TEST(UrlParse, RelativeAndBase) {
  auto base = parseUrl("https://app.orvela.com.br/a/b?x#y");
  ASSERT_TRUE(base);
  EXPECT_EQ(parseUrl("c", &*base)->href(), "https://app.orvela.com.br/a/c");
  EXPECT_EQ(parseUrl("", &*base)->href(), "https://app.orvela.com.br/a/b?x");
  EXPECT_EQ(parseUrl("#z", &*base)->href(), "https://app.orvela.com.br/a/b?x#z");
  EXPECT_EQ(parseUrl("?q", &*base)->href(), "https://app.orvela.com.br/a/b?q");
  EXPECT_EQ(parseUrl("//other/p", &*base)->href(), "https://other/p");
  EXPECT_EQ(parseUrl("../../../..", &*base)->href(), "https://app.orvela.com.br/");
  EXPECT_EQ(parseUrl("x", "not a base"), std::nullopt);
  EXPECT_EQ(parseUrl("x", "https://h/")->href(), "https://h/x");
}

TEST(UrlParse, NullHostPathKeepsDotPrefix) {
  auto url = parseUrl("web+demo:/.//not-a-host/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "web+demo:/.//not-a-host/");
  EXPECT_EQ(url->pathname(), "//not-a-host/");
  auto again = parseUrl(url->href());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), url->href());
}

TEST(UrlHostParse, Forms) {
  auto host = parseUrlHost("0x7f.1");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->kind, UrlHostKind::IPv4);
  EXPECT_EQ(host->serialized, "127.0.0.1");
  host = parseUrlHost("[0:0:0:0:0:ffff:192.168.0.1]");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->kind, UrlHostKind::IPv6);
  EXPECT_EQ(host->serialized, "[::ffff:c0a8:1]");
  host = parseUrlHost("EXAMPLE.com");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->serialized, "example.com");
  host = parseUrlHost("a b", /*isOpaque=*/true);
  EXPECT_FALSE(host);
  host = parseUrlHost("h\xC3\xA9", /*isOpaque=*/true);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->kind, UrlHostKind::Opaque);
  EXPECT_EQ(host->serialized, "h%C3%A9");
  EXPECT_FALSE(parseUrlHost("1.2.3.4.5"));
  EXPECT_FALSE(parseUrlHost("256.256.256.256"));
  // Without UTS #46 (Windows with no icu.dll) a non-ASCII domain fails.
  EXPECT_EQ(domainToAscii("B\xC3\xBC"
                          "cher.de"),
            uts46Available() ? std::optional<std::string>("xn--bcher-kva.de") : std::nullopt);
  EXPECT_EQ(domainToAscii("xn--a"), "xn--a");
  EXPECT_EQ(domainToAscii("xn--a", /*beStrict=*/true), std::nullopt);
  EXPECT_EQ(domainToAscii("-x", /*beStrict=*/true), std::nullopt);
}

TEST(PercentEncode, Sets) {
  EXPECT_EQ(utf8PercentEncode("Say what\xE2\x80\xBD", PercentEncodeSet::Userinfo),
            "Say%20what%E2%80%BD");
  EXPECT_EQ(utf8PercentEncode("1+1 \xE2\x89\xA1 2%20", PercentEncodeSet::FormUrlencoded),
            "1%2B1+%E2%89%A1+2%2520");
  EXPECT_EQ(utf8PercentEncode("a&b=c/d", PercentEncodeSet::Component), "a%26b%3Dc%2Fd");
  EXPECT_EQ(percentDecode("%25%s%1G"), "%%s%1G");
  EXPECT_EQ(percentDecode("\xE2\x80\xBD%25%2E"), "\xE2\x80\xBD%.");
}

// The URL Standard's own examples (the table at the start of its "URLs" section).
TEST(UrlParse, StandardExamples) {
  struct Example {
    const char* input;
    const char* base;
    const char* output;  // nullptr: failure
  };
  const Example examples[] = {
      {"https:example.org", nullptr, "https://example.org/"},
      {"https://////example.com///", nullptr, "https://example.com///"},
      {"https://example.com/././foo", nullptr, "https://example.com/foo"},
      {"hello:world", "https://example.com/", "hello:world"},
      {"https:example.org", "https://example.com/", "https://example.com/example.org"},
      {"\\example\\..\\demo/.\\", "https://example.com/", "https://example.com/demo/"},
      {"example", "https://example.com/demo", "https://example.com/example"},
      {"file:///C|/demo", nullptr, "file:///C:/demo"},
      {"..", "file:///C:/demo", "file:///C:/"},
      {"file://localhost/", nullptr, "file:///"},
      {"file://loc%61lhost/", nullptr, "file:///"},
      {"https://user:password@example.org/", nullptr, "https://user:password@example.org/"},
      {"https://example.org/foo bar", nullptr, "https://example.org/foo%20bar"},
      {"https://EXAMPLE.com/../x", nullptr, "https://example.com/x"},
      {"https://ex ample.org/", nullptr, nullptr},
      {"example", nullptr, nullptr},
      {"https://example.com:demo", nullptr, nullptr},
      {"http://[www.example.com]/", nullptr, nullptr},
      {"https://example.org//", nullptr, "https://example.org//"},
      {"https://example.com/[]?[]#[]", nullptr, "https://example.com/[]?[]#[]"},
      {"https://example/%?%#%", nullptr, "https://example/%?%#%"},
      {"https://example/%25?%25#%25", nullptr, "https://example/%25?%25#%25"},
      // Newer rules of the Standard that older parsers may not have yet.
      {"https://h/a^b", nullptr, "https://h/a%5Eb"},
      {"sc:a b ?c", nullptr, "sc:a b%20?c"},
      {"sc:a #c", nullptr, "sc:a%20#c"},
      {"sc:a b", nullptr, "sc:a b"},
      {"https://xn--/", nullptr, "https://xn--/"},
      {"sc://h/..", nullptr, "sc://h/"},
      {"file:///a:b/..", nullptr, "file:///"},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(std::string("input: ") + e.input +
                 (e.base ? std::string(" base: ") + e.base : ""));
    std::optional<Url> url =
        e.base ? parseUrl(e.input, std::string_view(e.base)) : parseUrl(e.input);
    if (e.output == nullptr) {
      EXPECT_FALSE(url.has_value());
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->href(), e.output);
    }
  }
}

TEST(UrlParse, Origins) {
  EXPECT_EQ(parseUrl("blob:https://whatwg.org/d0360e2f-caee-469f-9a2f-87d5b0456f6f")->origin(),
            "https://whatwg.org");
  EXPECT_EQ(parseUrl("blob:ftp://example.org/x")->origin(), "null");
  EXPECT_EQ(parseUrl("blob:file:///x")->origin(), "null");
  EXPECT_EQ(parseUrl("blob:not a url")->origin(), "null");
  EXPECT_EQ(parseUrl("file:///x")->origin(), "null");
  EXPECT_EQ(parseUrl("wss://u:p@h:444/")->origin(), "wss://h:444");
  EXPECT_EQ(parseUrl("ftp://[::1]:21/")->origin(), "ftp://[::1]");
}

TEST(UrlParse, ArbitraryBytesNeverCrash) {
  // Every single byte, every pair of a few interesting bytes, and some long inputs.
  std::string s;
  for (int b = 0; b < 256; ++b) {
    s.assign(1, static_cast<char>(b));
    (void)parseUrl(s);
    (void)parseUrl("https://h/" + s);
    (void)parseUrl("https://" + s + "/");
    (void)parseUrl("sc://" + s + "/");
  }
  (void)parseUrl(std::string(100000, '/'));
  (void)parseUrl("https://h/" + std::string(100000, '\xFF'));
  (void)parseUrl("https://" + std::string(70000, 'a') + "/");
  (void)parseUrl("https://" + std::string(70000, '\xC3') + "/");
  auto longUrl = parseUrl("https://h/" + std::string(200000, 'x'));
  ASSERT_TRUE(longUrl);
  EXPECT_EQ(longUrl->pathname().size(), 200001u);
}

TEST(UrlParse, DefaultConstructedUrlIsNoBase) {
  const Url empty;
  EXPECT_EQ(empty.href(), "");
  EXPECT_EQ(empty.origin(), "null");
  EXPECT_FALSE(parseUrl("x", &empty));
  auto url = parseUrl("https://a/b", &empty);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://a/b");
}

TEST(UrlHostParse, DecodedLabelMustNotStartWithXn) {
  // "xn--xn---epa" is the Punycode of "xn--\u00E9": UTS #46 (Unicode 15.1) rejects it when
  // CheckHyphens is false. An ASCII domain is passed through as it is (URL Standard).
  EXPECT_EQ(domainToAscii("\xC3\xBC.xn--xn---epa"), std::nullopt);
  EXPECT_EQ(domainToAscii("xn--xn---epa"), "xn--xn---epa");
  EXPECT_EQ(domainToAscii("\xC3\xBC.xn--zca"),
            uts46Available() ? std::optional<std::string>("xn--tda.xn--zca") : std::nullopt);
}

// UTS #46 (Unicode 15.1) on labels that start with "xn--": the rest must decode as Punycode, the
// decoded label must be neither empty nor all ASCII, and it must pass the validity criteria. The
// URL Standard applies this where it runs ToASCII: to strict domains and to domains that hold
// non-ASCII code points. A non-strict ASCII domain is only lowercased, whatever ToASCII would
// say, for web compatibility; such hosts keep parsing.
TEST(UrlHostParse, XnLabelsFollowUts46WhereTheStandardRunsIt) {
  struct Label {
    const char* label;
    bool valid;
    const char* why;
  };
  const Label labels[] = {
      {"xn--", false, "decodes to the empty label"},
      {"xn--a", false, "not Punycode"},
      {"xn--y", false, "not Punycode"},
      {"xn--ab-", false, "decodes to \"ab\", all ASCII"},
      {"xn--zn7c", false, "decodes to U+FFFD, disallowed"},
      {"xn--1ug", false, "decodes to a lone ZERO WIDTH JOINER (CheckJoiners)"},
      {"xn--8i7caa", false, "decodes to fullwidth letters, which are mapped, not valid"},
      {"xn--xn---epa", false, "decodes to \"xn--\\u00E9\", which starts with \"xn--\""},
      {"xn--fa-hia", true, "fa\\u00DF"},
      {"xn--zca", true, "\\u00DF"},
      {"xn--bcher-kva", true, "b\\u00FCcher"},
      {"xn--53h", true, "U+2615 HOT BEVERAGE"},
  };
  const std::string nonAscii = "\xC3\xBC.";  // "ü.", which ToASCII turns into "xn--tda."
  for (const auto& l : labels) {
    SCOPED_TRACE(std::string(l.label) + ": " + l.why);
    const std::string domain = std::string(l.label) + ".de";
    // Without UTS #46 (Windows without icu.dll) every domain that needs it fails.
    const bool valid = l.valid && uts46Available();
    EXPECT_EQ(domainToAscii(domain, /*beStrict=*/true).has_value(), valid);
    EXPECT_EQ(domainToAscii(nonAscii + l.label).has_value(), valid);
    EXPECT_EQ(parseUrl("http://" + nonAscii + l.label + "/").has_value(), valid);
    if (valid) {
      EXPECT_EQ(domainToAscii(nonAscii + l.label), "xn--tda." + std::string(l.label));
    }
    // ASCII and not strict: lowercased and kept.
    std::string upper = domain;
    upper.replace(0, 2, "XN");
    EXPECT_EQ(domainToAscii(upper), domain);
    auto url = parseUrl("http://" + upper + "/p");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "http://" + domain + "/p");
  }
}
