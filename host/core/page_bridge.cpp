/*
 * Runs the command a page's text asks for and builds the texts that go back to the page. A message
 * passes through parsing, the access decision and the handler lookup in that order, and the first
 * step that fails supplies the error. The outcome has the Result shape that replyMessage turns
 * into JSON.
 */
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
  // Without a window the label is empty, so the access decision still gets a complete site to
  // judge.
  site.windowLabel = origin.window ? std::string_view(origin.window->label()) : std::string_view();
  site.webviewLabel = origin.webviewLabel;
  site.local = origin.local;
  site.url = origin.url;
  // A frame inside the page is judged by nobody's grants: it has none.
  Decision decision = origin.sender.topDocument ? decideCall(app.context().access, command, site)
                                                : refuseCall(command);
  // The refusal comes before the lookup, so a caller without access gets the decision's message
  // whether or not a handler exists.
  if (!decision.allowed()) return Error{decision.message};
  const CommandHandler* handler = app.core()->commands().find(command);
  if (!handler) return Error{"Command " + command + " not found"};
  return (*handler)(CommandRequest{app, origin.window, origin.webviewLabel, call.value().args});
}

namespace bridge {

namespace {

std::string dumpText(const json& value, bool ascii) {
  // Indent -1 keeps the JSON on one line, and the replace handler swaps invalid UTF-8 for U+FFFD
  // instead of throwing.
  return value.dump(-1, ' ', ascii, json::error_handler_t::replace);
}

}  // namespace

std::string firstPageUrl(const FirstPage& page) {
  if (page.kind == FirstPage::Kind::External) return page.location;
  // "index.html" is the root itself; other local pages keep their path.
  std::string_view path = page.location;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path == "index.html") path = {};
  return std::string(kLocalOrigin) + "/" + std::string(path);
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

// The handler stays a number in the JSON: the page script tells an event from a reply by that
// type.
std::string eventMessage(std::uint64_t handler, const json& event) {
  return dumpText(json{{"handler", handler}, {"event", event}}, false);
}

// The text is encoded once more, as a JSON string, so quotes and line breaks in it cannot end the
// argument early: {"a":1} arrives as "{\"a\":1}".
std::string deliveryScript(std::string_view text) {
  // ASCII-only JSON is also a valid JavaScript expression.
  return std::string("window.") + kChannelName + "._receive(" +
         dumpText(json(std::string(text)), true) + ")";
}

}  // namespace bridge
}  // namespace orvela::host
