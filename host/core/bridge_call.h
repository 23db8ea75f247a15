#pragma once
// Calls pages make over the bridge: the message a page posts, and whether the call may run.
// Engine-neutral: the web-view back end hands over the text and where it came from.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/access/access_table.h"
#include "host/base/result.h"

namespace orvela::host {

// Bounds on what a page may post. Nesting is bounded so that code walking the arguments
// recursively cannot run out of stack.
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t{1} << 20;
inline constexpr int kMaxBridgeNesting = 64;

// What a refused message is answered with; the page script refuses with the same texts.
std::string tooLargeRefusal();  // "bridge message is larger than <n> bytes"
std::string tooDeepRefusal();   // "bridge message nests deeper than <n> levels"
inline constexpr std::string_view kNulRefusal = "bridge message holds a NUL character";

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // always an object
};

// The text {"command": "<family>|<command>", "args": {...}}; "args" may be left out. Other
// top-level keys are ignored; a repeated "command" or "args" is refused as ambiguous.
Result<BridgeCall> parseBridgeMessage(std::string_view text);

struct Decision {
  enum class Verdict { Allowed, NotFound, NotAllowed };
  Verdict verdict = Verdict::NotFound;
  std::string message;                      // the refusal the page sees; empty when allowed
  std::vector<const CommandGrant*> grants;  // what lets the call run; into the table
  bool allowed() const { return verdict == Verdict::Allowed; }
};

// Commands outside the host's catalogue are not found (the program adds no commands of its own);
// catalogued ones run only when the table lets this call site use them.
Decision decideCall(const AccessTable& table, std::string_view command, const CallSite& site);
// The refusal of a call that no grant can cover (a frame inside a page): the texts decideCall
// gives, without looking at the table.
Decision refuseCall(std::string_view command);

}  // namespace orvela::host
