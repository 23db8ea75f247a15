#include "host/core/page_bridge.h"

#include "host/core/backend.h"
#include "host/core/bridge_call.h"

namespace orvela::host {

using nlohmann::json;

Result<json> handleBridgeMessage(const App& app, std::string_view text,
                                 const BridgeOrigin& origin) {
  auto call = parseBridgeMessage(text);
  if (!call) return call.error();
  const std::string& command = call.value().command;
  CallSite site;
  site.windowLabel = origin.window ? std::string_view(origin.window->label()) : std::string_view();
  site.webviewLabel = origin.webviewLabel;
  site.local = origin.local;
  site.url = origin.url;
  // A frame inside the page is judged by nobody's grants: it has none.
  Decision decision = origin.sender.topDocument
                          ? decideCall(app.context().access, command, site)
                          : refuseCall(command);
  if (!decision.allowed()) return Error{decision.message};
  const CommandHandler* handler = app.core()->commands().find(command);
  if (!handler) return Error{"Command " + command + " not found"};
  return (*handler)(CommandRequest{app, origin.window, origin.webviewLabel, call.value().args});
}

namespace bridge {

namespace {

bool isIdCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

std::string dumpText(const json& value, bool ascii) {
  return value.dump(-1, ' ', ascii, json::error_handler_t::replace);
}

}  // namespace

bool isLocalUrl(std::string_view url) {
  if (url.substr(0, kLocalOrigin.size()) != kLocalOrigin) return false;
  return url.size() == kLocalOrigin.size() || url[kLocalOrigin.size()] == '/' ||
         url[kLocalOrigin.size()] == '?' || url[kLocalOrigin.size()] == '#';
}

bool hasLocalScheme(std::string_view url) {
  // Schemes compare without case (URL Standard).
  if (url.size() <= kLocalScheme.size() || url[kLocalScheme.size()] != ':') return false;
  for (std::size_t i = 0; i < kLocalScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLocalScheme[i]) return false;
  }
  return true;
}

bool callerIsLocal(std::string_view committedUrl, const PageSender& sender) {
  return sender.topDocument && sender.origin == kLocalOrigin && isLocalUrl(committedUrl);
}

bool mayOpen(std::string_view committedUrl, bool hostNavigating, std::string_view target,
             bool redirect) {
  if (!hasLocalScheme(target)) return true;
  if (redirect) return false;
  return hostNavigating || isLocalUrl(committedUrl);
}

std::string firstPageUrl(const FirstPage& page) {
  if (page.kind == FirstPage::Kind::External) return page.location;
  // "index.html" is the root itself; other local pages keep their path.
  std::string_view path = page.location;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path == "index.html") path = {};
  return std::string(kLocalOrigin) + "/" + std::string(path);
}

std::size_t maxPostedLength() {
  return kMaxOriginLength + 1 + 64 + 1 + kMaxBridgeMessageBytes;
}

std::optional<Relayed> splitRelayed(std::string_view posted) {
  const std::size_t newline = posted.substr(0, kMaxOriginLength + 1).find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  return Relayed{posted.substr(0, newline), posted.substr(newline + 1)};
}

std::optional<Envelope> parseEnvelope(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 64) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!isIdCharacter(text[i])) return std::nullopt;
  return Envelope{text.substr(0, colon), text.substr(colon + 1)};
}

std::string replyMessage(std::string_view id, const Result<json>& result) {
  json reply = {{"reply", std::string(id)}, {"ok", result.ok()}};
  if (result) {
    reply["value"] = result.value();
  } else {
    reply["error"] = result.error().message;
  }
  return dumpText(reply, false);
}

std::string eventMessage(std::uint64_t handler, const json& event) {
  return dumpText(json{{"handler", handler}, {"event", event}}, false);
}

std::string deliveryScript(std::string_view text) {
  // ASCII-only JSON is also a valid JavaScript expression.
  return std::string("window.") + kChannelName + "._receive(" +
         dumpText(json(std::string(text)), true) + ")";
}

}  // namespace bridge
}  // namespace orvela::host
