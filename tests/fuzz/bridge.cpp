// Bridge messages from a hostile page: parsing never crashes, what parses keeps its promises,
// and deciding on it stays consistent. Call sites and a small wildcard table come from the
// message itself so that the pattern matcher sees fuzzed labels and URLs too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/capabilities/generated_access.h"
#include "host/access/catalogue.h"
#include "host/core/bridge_call.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AccessTable generatedTable = orvela::generated::accessTable();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parseBridgeMessage(text);
  if (!parsed) {
    require(!parsed.error().message.empty());
    return 0;
  }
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
