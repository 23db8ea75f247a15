// Bridge messages from a hostile page: parsing never crashes, what parses keeps its promises,
// and deciding on it stays consistent. Call sites and a small wildcard table come from the
// message itself so that the pattern matcher sees fuzzed labels and URLs too. A custom mutator
// changes the fields of messages that parse, so that most inputs reach the decision.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "config/capabilities/generated_access.h"
#include "host/access/catalogue.h"
#include "host/core/bridge_call.h"
#ifdef ORVELA_FUZZ_RELAY
#include "host/core/page_bridge.h"
#endif

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using namespace orvela::host;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

std::string_view field(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

void checkDecision(const AccessTable& table, const BridgeCall& call, const CallSite& site) {
  const Decision d = decideCall(table, call.command, site);
  switch (d.verdict) {
    case Decision::Verdict::Allowed:
      require(!d.grants.empty() && d.message.empty());
      require(isCatalogueCommand(call.command));
      for (const CommandGrant* g : d.grants) require(g->origin.local == site.local);
      break;
    case Decision::Verdict::NotFound:
      require(d.grants.empty() && d.message == "Command " + call.command + " not found");
      break;
    case Decision::Verdict::NotAllowed:
      require(d.grants.empty() && d.message == "Command " + call.command + " not allowed by ACL");
      break;
  }
}

// The fields the decision reads; "command" is top-level, the others are arguments.
constexpr const char* kFields[] = {"command", "window", "webview", "url", "pattern", "deny"};

// One change to a message that parses: a field is removed, replaced by a catalogued command or
// the window label, or its text is mutated by libFuzzer. False when the message does not parse
// (or has no object for its arguments): the bytes are then mutated as bytes.
bool mutateMessage(nlohmann::json& message, std::minstd_rand& random) {
  using nlohmann::json;
  if (!message.is_object()) return false;
  if (!message.contains("args")) message["args"] = json::object();
  json& args = message["args"];
  if (!args.is_object()) return false;
  const std::string key = kFields[random() % std::size(kFields)];
  json& holder = key == "command" ? message : args;
  json& field = holder[key];
  switch (random() % 8) {
    case 0:
      holder.erase(key);
      return true;
    case 1: {
      const auto commands = orvela::host::catalogueCommands();
      field = std::string(commands[random() % commands.size()]);
      return true;
    }
    case 2:
      field = args.value("window", json("main"));
      return true;
    default: {
      std::string text = field.is_string() ? field.get<std::string>() : "";
      const std::size_t size = text.size();
      text.resize(size + 16);
      text.resize(
          LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(text.data()), size, text.size()));
      field = text;
      return true;
    }
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  std::minstd_rand random(seed);
  // Now and then the bytes themselves, so that the parser's refusals stay covered too.
  if (random() % 8 != 0) {
    nlohmann::json message = nlohmann::json::parse(data, data + size, nullptr, false);
    if (!message.is_discarded() && mutateMessage(message, random)) {
      const std::string out =
          message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      if (out.size() <= maxSize) {
        std::memcpy(data, out.data(), out.size());
        return out.size();
      }
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AccessTable generatedTable = orvela::generated::accessTable();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
#ifdef ORVELA_FUZZ_RELAY
  // The relay's framing: the origin line is the relay's, never the page's text.
  if (auto relayed = bridge::splitRelayed(text)) {
    require(relayed->origin.size() <= bridge::kMaxOriginLength);
    require(relayed->origin.find('\n') == std::string_view::npos);
    require(relayed->origin.size() + 1 + relayed->text.size() == text.size());
  }
#endif
  auto parsed = parseBridgeMessage(text);
  if (!parsed) {
    require(!parsed.error().message.empty());
    return 0;
  }
  // What is accepted is bounded, and whole: no NUL that a C string would end at.
  require(text.size() <= kMaxBridgeMessageBytes);
  require(text.find('\0') == std::string_view::npos);
  const BridgeCall& call = parsed.value();
  require(!call.command.empty() && call.args.is_object());
  // Whatever was accepted can be written back out (bounded depth, valid UTF-8).
  (void)call.args.dump();

  const CallSite site{field(call.args, "window"), field(call.args, "webview"),
                      !call.args.contains("url"), field(call.args, "url")};
  checkDecision(generatedTable, call, site);

  AccessTable wild;
  const std::string pattern(field(call.args, "pattern"));
  wild.allowed[call.command] = {{{pattern}, {pattern}, GrantOrigin{true, ""}, std::nullopt},
                                {{"*"}, {}, GrantOrigin{false, pattern}, std::nullopt}};
  wild.denied[call.command] = {
      {{std::string(field(call.args, "deny"))}, {}, GrantOrigin{true, ""}, std::nullopt}};
  checkDecision(wild, call, site);
  const bool matched = labelPatternMatches(pattern, site.windowLabel);
  // A literal pattern matches only itself.
  if (pattern.find_first_of("*?[") == std::string::npos)
    require(matched == (pattern == site.windowLabel));
  return 0;
}
