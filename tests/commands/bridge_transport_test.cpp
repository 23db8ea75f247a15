// The bridge's rules in the core (who calls as the local origin, who may open it, how the relay's
// texts are framed), and the WebKitGTK transport's reading of posted texts, on real JavaScript
// values of a JavaScriptCore context in this process. No display is needed.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "host/core/bridge_call.h"
#include "host/core/page_bridge.h"
#include "host/gtk/page_channel.h"

namespace orvela::host {
namespace {

using bridge::kLocalOrigin;

TEST(BridgeRules, ACallIsLocalOnlyWhenTheCommittedUrlAndTheCallerAgree) {
  struct Case {
    std::string committed;
    PageSender sender;
    bool local;
  };
  const Case cases[] = {
      {"orvela://localhost/", {true, "orvela://localhost"}, true},
      {"orvela://localhost/index.html?x#y", {true, "orvela://localhost"}, true},
      // The engine's error page at a local address: its own origin is opaque.
      {"orvela://localhost/x", {true, "null"}, false},
      // A remote document still posting after the local page committed, and the reverse.
      {"orvela://localhost/", {true, "http://127.0.0.1:8000"}, false},
      {"http://127.0.0.1:8000/", {true, "orvela://localhost"}, false},
      // A frame inside the page, whatever it says.
      {"orvela://localhost/", {false, "orvela://localhost"}, false},
      {"orvela://localhost/", {true, "orvela://localhost:1"}, false},
      {"orvela://localhost/", {true, "ORVELA://localhost"}, false},
      {"orvela://localhost/", {true, ""}, false},
      {"", {true, "orvela://localhost"}, false},
      {"orvela://localhostx/", {true, "orvela://localhost"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge::callerIsLocal(c.committed, c.sender), c.local)
        << c.committed << " " << c.sender.topDocument << " " << c.sender.origin;
  }
}

TEST(BridgeRules, OnlyTheLocalOriginAndTheHostMayOpenIt) {
  struct Case {
    std::string committed;
    bool hostNavigating;
    std::string target;
    bool redirect;
    bool allowed;
  };
  const Case cases[] = {
      // Other origins are not this rule's business.
      {"http://a.test/", false, "https://b.test/", false, true},
      {"http://a.test/", false, "https://b.test/", true, true},
      {"orvela://localhost/", false, "http://a.test/", false, true},
      // A remote document opens nothing of the local scheme, whatever the host name or case.
      {"http://a.test/", false, "orvela://localhost/", false, false},
      {"http://a.test/", false, "orvela://other/", false, false},
      {"http://a.test/", false, "ORVELA://localhost/", false, false},
      {"http://a.test/", false, "Orvela:x", false, false},
      {"orvela://localhost/x", false, "orvela://localhost/", true, false},
      {"", false, "orvela://localhost/", false, false},
      // The local pages open their own origin; the host opens it from anywhere.
      {"orvela://localhost/", false, "orvela://localhost/", false, true},
      {"orvela://localhost/", false, "orvela://localhost/offline.js", false, true},
      {"http://a.test/", true, "orvela://localhost/", false, true},
      {"", true, "orvela://localhost/", false, true},
      // No redirect leads there, not even during the host's own navigation.
      {"http://a.test/", true, "orvela://localhost/", true, false},
      {"orvela://localhost/", false, "orvela://localhost/", true, false},
      // Not the local scheme.
      {"http://a.test/", false, "orvelax://localhost/", false, true},
      {"http://a.test/", false, "orvela", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge::mayOpen(c.committed, c.hostNavigating, c.target, c.redirect), c.allowed)
        << c.committed << " " << c.hostNavigating << " " << c.target << " " << c.redirect;
  }
}

TEST(BridgeRules, TheRelaysOriginLineComesFirst) {
  auto plain = bridge::splitRelayed("orvela://localhost\nab1:{\"command\":\"x\"}\nmore");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->origin, "orvela://localhost");
  EXPECT_EQ(plain->text, "ab1:{\"command\":\"x\"}\nmore");
  // The page's text cannot put an origin in front of the relay's.
  auto empty = bridge::splitRelayed("\norvela://localhost\nab1:x");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->origin, "");
  EXPECT_FALSE(bridge::splitRelayed("ab1:{}"));
  EXPECT_FALSE(bridge::splitRelayed(std::string(bridge::kMaxOriginLength + 1, 'o') + "\nab1:x"));
  EXPECT_TRUE(bridge::splitRelayed(std::string(bridge::kMaxOriginLength, 'o') + "\nab1:x"));
}

TEST(BridgeRules, OnlyTheViewsOwnSealOpensItsChannel) {
  const std::string seal = bridge::newSeal();
  ASSERT_EQ(seal.size(), bridge::kSealLength);
  EXPECT_EQ(seal.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(bridge::newSeal(), seal);
  const std::string posted = seal + "\norvela://localhost\nab1:{}";
  EXPECT_EQ(bridge::unseal(posted, seal), "orvela://localhost\nab1:{}");
  // Another view's seal, none (a relay that was never sealed posts "null"), or a seal cut short.
  const std::string other = bridge::newSeal();
  EXPECT_FALSE(bridge::unseal(posted, other));
  EXPECT_FALSE(bridge::unseal("null\norvela://localhost\nab1:{}", seal));
  EXPECT_FALSE(bridge::unseal(seal.substr(1) + "\nx\nab1:{}", seal));
  EXPECT_FALSE(bridge::unseal(seal, seal));
  EXPECT_FALSE(bridge::unseal(posted, ""));
  // The relay posts nothing unsealed: it keeps the calls until the host's seal comes.
  EXPECT_NE(bridge::relayScript().find("_seal"), std::string::npos);
  EXPECT_EQ(bridge::sealScript(seal), "window.__orvela_host__._seal(\"" + seal + "\")");
}

TEST(BridgeRules, FramesGetTheUsualRefusals) {
  EXPECT_EQ(refuseCall("window|title").message, "Command window|title not allowed by ACL");
  EXPECT_EQ(refuseCall("app|nothing").message, "Command app|nothing not found");
  EXPECT_FALSE(refuseCall("window|title").allowed());
}

// --- Reading what the relay posts -----------------------------------------------------------

long residentKib() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long pages = 0, resident = 0;
  const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return read == 2 ? resident * 4 : -1;
}

class PostedTexts : public ::testing::Test {
 protected:
  void SetUp() override { context_.reset(jsc_context_new()); }
  gtk::GObjectPtr<JSCValue> eval(const char* code) {
    return gtk::GObjectPtr<JSCValue>(jsc_context_evaluate(context_.get(), code, -1));
  }
  gtk::GObjectPtr<JSCContext> context_;
};

TEST_F(PostedTexts, TextsComeWholeWithTheirNulsAndLoneSurrogatesReplaced) {
  struct Case {
    const char* js;
    std::string utf8;
  };
  const Case cases[] = {
      {"'ab1:{}'", "ab1:{}"},
      {"''", ""},
      // A C string would end at the NUL.
      {"'{\"command\":\"window|title\"}\\u0000garbage'",
       std::string("{\"command\":\"window|title\"}\0garbage", 34)},
      // The engine's UTF-8 conversion would end at the lone surrogate.
      {"'{\"command\":\"window|title\"}\\ud800garbage'",
       "{\"command\":\"window|title\"}\xEF\xBF\xBDgarbage"},
      {"'\\udc00'", "\xEF\xBF\xBD"},
      {"'\\u00e7\\u20ac\\ud83d\\ude00'", "\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    auto value = eval(c.js);
    auto posted = gtk::readPostedText(value.get(), 100);
    ASSERT_TRUE(posted) << c.js;
    EXPECT_TRUE(posted->whole) << c.js;
    EXPECT_EQ(posted->text, c.utf8) << c.js;
  }
  for (const char* js : {"42", "({})", "null", "undefined", "['a']", "(function () {})"}) {
    auto value = eval(js);
    EXPECT_FALSE(gtk::readPostedText(value.get(), 100)) << js;
  }
}

TEST_F(PostedTexts, TheBoundCountsUtf16UnitsAndOnlyTheStartOfALongerTextIsRead) {
  // The seal, the origin line and the call id.
  const std::size_t keep = bridge::kSealLength + 1 + bridge::kMaxOriginLength + 2 + 64;
  auto atBound = eval("'x'.repeat(2000)");
  auto posted = gtk::readPostedText(atBound.get(), 2000);
  ASSERT_TRUE(posted);
  EXPECT_TRUE(posted->whole);
  EXPECT_EQ(posted->text.size(), 2000u);
  posted = gtk::readPostedText(atBound.get(), 1999);
  ASSERT_TRUE(posted);
  EXPECT_FALSE(posted->whole);
  EXPECT_EQ(posted->text, std::string(keep, 'x'));
  // Three bytes of UTF-8 for each unit: the bound is on what the page posted.
  auto wide = eval("'\\u20ac'.repeat(10)");
  posted = gtk::readPostedText(wide.get(), 10);
  ASSERT_TRUE(posted && posted->whole);
  EXPECT_EQ(posted->text.size(), 30u);
}

// A text of 100 million characters, read with the bridge's bound, costs the program next to
// nothing; converted, it would cost 100 MB at least.
TEST_F(PostedTexts, AHugeTextIsNotCopied) {
  auto huge = eval("const s = 'x'.repeat(100 * 1000 * 1000); s.indexOf('y'); s");
  ASSERT_TRUE(huge && jsc_value_is_string(huge.get()));
  const long before = residentKib();
  auto posted = gtk::readPostedText(huge.get(), bridge::maxPostedLength());
  const long after = residentKib();
  ASSERT_TRUE(posted);
  EXPECT_FALSE(posted->whole);
  EXPECT_EQ(posted->text.size(), bridge::kSealLength + 1 + bridge::kMaxOriginLength + 2 + 64);
  EXPECT_LT(after - before, 16 * 1024) << before << " -> " << after << " KiB";
}

}  // namespace
}  // namespace orvela::host
