#include "host/core/bridge_call.h"

#include <algorithm>

#include "host/access/catalogue.h"

namespace orvela::host {

namespace {

using nlohmann::json;

// Deepest nesting of arrays and objects in the text. Exact for valid JSON, which is all that
// matters: anything else fails to parse afterwards.
int nestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::string tooLargeRefusal() {
  return "bridge message is larger than " + std::to_string(kMaxBridgeMessageBytes) + " bytes";
}

std::string tooDeepRefusal() {
  return "bridge message nests deeper than " + std::to_string(kMaxBridgeNesting) + " levels";
}

Result<BridgeCall> parseBridgeMessage(std::string_view text) {
  if (text.size() > kMaxBridgeMessageBytes) return Error{tooLargeRefusal()};
  // The parser takes a NUL byte for the end of the text and would accept whatever follows it.
  // JSON never holds a raw NUL, inside strings or out.
  if (text.find('\0') != std::string_view::npos) return Error{std::string(kNulRefusal)};
  // Checked before parsing: the parsed value would be as deep as the text.
  if (nestingDepth(text) > kMaxBridgeNesting) return Error{tooDeepRefusal()};

  bool repeated = false;
  int commandKeys = 0;
  int argsKeys = 0;
  auto watchKeys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if ((key == "command" && ++commandKeys > 1) || (key == "args" && ++argsKeys > 1))
        repeated = true;
    }
    return true;
  };
  json message = json::parse(text.begin(), text.end(), watchKeys, false);
  if (message.is_discarded()) return Error{"bridge message is not valid JSON"};
  if (!message.is_object()) return Error{"bridge message must be a JSON object"};
  if (repeated) return Error{"bridge message repeats \"command\" or \"args\""};

  auto command = message.find("command");
  if (command == message.end()) return Error{"bridge message has no \"command\""};
  if (!command->is_string()) return Error{"bridge message \"command\" must be a string"};
  if (command->get_ref<const std::string&>().empty())
    return Error{"bridge message \"command\" is empty"};

  BridgeCall call{std::move(command->get_ref<std::string&>()), json::object()};
  if (auto args = message.find("args"); args != message.end()) {
    if (!args->is_object()) return Error{"bridge message \"args\" must be a JSON object"};
    call.args = std::move(*args);
  }
  return call;
}

Decision refuseCall(std::string_view command) {
  Decision decision;
  if (!isCatalogueCommand(command)) {
    decision.verdict = Decision::Verdict::NotFound;
    decision.message = "Command " + std::string(command) + " not found";
  } else {
    decision.verdict = Decision::Verdict::NotAllowed;
    decision.message = "Command " + std::string(command) + " not allowed by ACL";
  }
  return decision;
}

Decision decideCall(const AccessTable& table, std::string_view command, const CallSite& site) {
  if (!isCatalogueCommand(command)) return refuseCall(command);
  Decision decision;
  decision.grants = checkCall(table, command, site);
  if (decision.grants.empty()) return refuseCall(command);
  decision.verdict = Decision::Verdict::Allowed;
  return decision;
}

}  // namespace orvela::host
