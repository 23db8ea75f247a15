/*
 * Carries a page's message from text to handler result: it is parsed, judged against the access
 * table by where it came from, and only then dispatched; the first step that fails ends the call
 * with its error.
 */
#include "host/core/commands.h"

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
  Decision decision = decideCall(app.context().access, command, site);
  if (!decision.allowed()) return Error{decision.message};
  const CommandHandler* handler = app.core()->commands().find(command);
  if (!handler) return Error{"Command " + command + " not found"};
  // args refers into call, so a handler must copy what it keeps after returning.
  return (*handler)(CommandRequest{app, origin.window, origin.webviewLabel, call.value().args});
}

}  // namespace orvela::host
