/*
 * Checks the two steps of a bridge call: parseBridgeMessage turns raw text into a command and its
 * arguments or an error, and decideCall weighs a command and its call site against an access
 * table. The message tests probe both sides of the nesting and size limits with texts from nested
 * and ofSize. The decision tests use the generated table, except the last, which fills its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/capabilities/generated_access.h"
#include "host/access/catalogue.h"
#include "host/core/bridge_call.h"

namespace orvela::host {
namespace {

using nlohmann::json;

// The count includes the outer object, so levels must be at least 2; with 1 no value would follow
// "args" and the text would fail as JSON, not for its depth.
std::string nested(int levels) {
  // {"command":"a","args": + (levels - 1) objects deep in total.
  std::string text = R"({"command":"a","args":)";
  // The innermost object stays empty and the ones around it use the key "k": for 3 levels the
  // result is {"command":"a","args":{"k":{}}}.
  for (int i = 1; i < levels; ++i) text += i + 1 < levels ? R"({"k":)" : "{";
  for (int i = 1; i < levels; ++i) text += "}";
  return text + "}";
}

// The head takes 40 bytes and the tail 3, so size must be at least 43 or the unsigned subtraction
// wraps; ofSize(50) pads with 7 letters.
std::string ofSize(std::size_t size) {
  const std::string head = R"({"command":"app|version","args":{"pad":")";
  const std::string tail = R"("}})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(BridgeMessage, MalformedMessagesAreRefused) {
  struct Case {
    std::string text;
    const char* says;
  };
  // The texts with a NUL carry explicit lengths, 16 and 17, since construction from a plain
  // literal would stop at the NUL. The 100000 brackets are never closed, yet the depth must be
  // reported rather than the broken syntax. The texts from nested and ofSize are otherwise well
  // formed, so only the limit can refuse them.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{", "not valid JSON"},
      {R"({"command":"a"} x)", "not valid JSON"},
      {R"({"command":"a",})", "not valid JSON"},
      {"{\"command\":\"\xff\"}", "not valid JSON"},
      {R"({"command":"\ud800"})", "not valid JSON"},
      {std::string("{\"command\":\"a\"}\0", 16), "NUL character"},
      {std::string("{\"command\":\"a\0b\"}", 17), "NUL character"},
      {"null", "must be a JSON object"},
      {"[]", "must be a JSON object"},
      {R"("window|title")", "must be a JSON object"},
      {"42", "must be a JSON object"},
      {"{}", "no \"command\""},
      {R"({"args":{}})", "no \"command\""},
      {R"({"Command":"a"})", "no \"command\""},
      {R"({"command":1})", "\"command\" must be a string"},
      {R"({"command":null})", "\"command\" must be a string"},
      {R"({"command":["a"]})", "\"command\" must be a string"},
      {R"({"command":{"name":"a"}})", "\"command\" must be a string"},
      {R"({"command":""})", "\"command\" is empty"},
      {R"({"command":"a","args":[]})", "\"args\" must be a JSON object"},
      {R"({"command":"a","args":null})", "\"args\" must be a JSON object"},
      {R"({"command":"a","args":"{}"})", "\"args\" must be a JSON object"},
      {R"({"command":"a","command":"b"})", "repeats"},
      {R"({"command":"a","args":{},"args":{"x":1}})", "repeats"},
      {nested(kMaxBridgeNesting + 1), "nests deeper"},
      {std::string(100000, '['), "nests deeper"},
      {ofSize(kMaxBridgeMessageBytes + 1), "larger than"},
  };
  for (const auto& c : cases) {
    auto parsed = parseBridgeMessage(c.text);
    // error() is read next, so an accepted message has to end the test here; the cut to 80
    // characters keeps the huge texts out of the report.
    ASSERT_FALSE(parsed.ok()) << c.text.substr(0, 80);
    EXPECT_NE(parsed.error().message.find(c.says), std::string::npos)
        << c.text.substr(0, 80) << " -> " << parsed.error().message;
  }
}

TEST(BridgeMessage, WellFormedMessagesGiveCommandAndArguments) {
  struct Case {
    std::string text;
    const char* command;
    json args;
  };
  // Absent args become an empty object, and unknown keys are passed over. A second "command"
  // inside args or extra is no repeat, because it sits in another object. Unbalanced brackets and
  // an escaped quote inside a string are plain text.
  const Case cases[] = {
      {R"({"command":"app|version"})", "app|version", json::object()},
      {" \n{ \"args\" : {\"title\":\"Ol\\u00e1\"}, \"command\" : \"window|set_title\" }\t",
       "window|set_title",
       {{"title", "Olá"}}},
      {R"({"command":"a","args":{"command":"b","args":[1]}})",
       "a",
       {{"command", "b"}, {"args", {1}}}},
      {R"({"command":"a","id":7,"extra":{"command":1}})", "a", json::object()},
      {R"({"command":"a","args":{"s":"[[[[{{{{\"]]]"}})", "a", {{"s", "[[[[{{{{\"]]]"}}},
  };
  for (const auto& c : cases) {
    auto parsed = parseBridgeMessage(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << " -> " << parsed.error().message;
    EXPECT_EQ(parsed.value().command, c.command);
    EXPECT_EQ(parsed.value().args, c.args) << c.text;
  }
}

TEST(BridgeMessage, LimitsAreInclusive) {
  const std::string deepest = nested(kMaxBridgeNesting);
  auto deep = parseBridgeMessage(deepest);
  EXPECT_TRUE(deep.ok()) << deep.error().message;

  const std::string largest = ofSize(kMaxBridgeMessageBytes);
  // Were the padding miscounted, the parse below could pass without touching the limit.
  ASSERT_EQ(largest.size(), kMaxBridgeMessageBytes);
  auto large = parseBridgeMessage(largest);
  ASSERT_TRUE(large.ok()) << large.error().message;
  EXPECT_EQ(large.value().command, "app|version");
}

TEST(BridgeDecision, RefusalsCarryTheExactTexts) {
  const AccessTable table = generated::accessTable();
  const CallSite mainLocal{"main", "main", true, "orvela://localhost/index.html"};
  struct Case {
    const char* command;
    CallSite site;
    Decision::Verdict verdict;
    const char* message;
  };
  // A catalogued command without a matching grant is NotAllowed; a name outside the catalogue,
  // such as one with different case or an added prefix, is NotFound. The local page of main may
  // call window|title, but another window or a remote page may not.
  const Case cases[] = {
      {"app|version", mainLocal, Decision::Verdict::Allowed, ""},
      {"window|title", mainLocal, Decision::Verdict::Allowed, ""},
      {"window|set_title", mainLocal, Decision::Verdict::NotAllowed,
       "Command window|set_title not allowed by ACL"},
      {"app|exit", mainLocal, Decision::Verdict::NotAllowed, "Command app|exit not allowed by ACL"},
      {"window|title",
       {"other", "other", true, ""},
       Decision::Verdict::NotAllowed,
       "Command window|title not allowed by ACL"},
      {"window|title",
       {"main", "main", false, "https://app.orvela.com.br/inicio"},
       Decision::Verdict::NotAllowed,
       "Command window|title not allowed by ACL"},
      {"nope", mainLocal, Decision::Verdict::NotFound, "Command nope not found"},
      {"plugin:window|title", mainLocal, Decision::Verdict::NotFound,
       "Command plugin:window|title not found"},
      {"window|Title", mainLocal, Decision::Verdict::NotFound, "Command window|Title not found"},
  };
  for (const auto& c : cases) {
    const Decision d = decideCall(table, c.command, c.site);
    EXPECT_EQ(d.verdict, c.verdict) << c.command;
    EXPECT_EQ(d.message, c.message) << c.command;
    EXPECT_EQ(d.allowed(), !d.grants.empty()) << c.command;
  }
}

TEST(BridgeDecision, MainWindowMayCallExactlyTheDefaultCommands) {
  const AccessTable table = generated::accessTable();
  const CallSite mainLocal{"main", "main", true, "orvela://localhost/"};
  const auto defaults = defaultCommands();
  for (std::string_view command : catalogueCommands()) {
    // binary_search needs defaults in ascending order; otherwise a default command could be missed
    // and the expectation turned round.
    const bool inDefault = std::ranges::binary_search(defaults, command);
    const Decision d = decideCall(table, command, mainLocal);
    EXPECT_EQ(d.allowed(), inDefault) << command;
    if (!inDefault) {
      EXPECT_EQ(d.message, "Command " + std::string(command) + " not allowed by ACL");
    }
  }
}

TEST(BridgeDecision, OnlyCataloguedCommandsAreLookedUp) {
  // A table that would allow a command the host does not have changes nothing.
  AccessTable table;
  // The grant fits any local window, so NotFound shows that a table entry alone does not make a
  // command exist.
  table.allowed["custom|thing"] = {{{"*"}, {}, GrantOrigin{true, ""}, std::nullopt}};
  const Decision d = decideCall(table, "custom|thing", {"main", "main", true, ""});
  EXPECT_EQ(d.verdict, Decision::Verdict::NotFound);
  EXPECT_EQ(d.message, "Command custom|thing not found");
}

}  // namespace
}  // namespace orvela::host
