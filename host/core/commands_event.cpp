// Bridge commands of the "event" family: pages emit events to each other's listeners.

#include <algorithm>

#include "host/core/backend.h"
#include "host/core/commands_support.h"

namespace orvela::host::commands {

namespace {

Result<std::string> eventArg(const json& args) {
  auto event = stringArg(args, "event");
  if (!event) return event.error();
  if (auto s = validEventName(event.value()); !s) return s.error();
  return event;
}

json payloadArg(const json& args) {
  auto it = args.find("payload");
  return it == args.end() ? json() : *it;
}

// The web views a target label names: the web view itself, or every web view of the window.
std::vector<std::string> targetWebviews(const App& app, std::string_view target) {
  std::vector<std::string> out;
  for (const auto& w : app.windows()) {
    auto labels = w.core()->webviewLabels();
    if (w.label() == target) {
      out.insert(out.end(), labels.begin(), labels.end());
    } else if (std::find(labels.begin(), labels.end(), target) != labels.end()) {
      out.emplace_back(target);
    }
  }
  return out;
}

}  // namespace

void addEventCommands(CommandRegistry& r) {
  r.add("event|listen", [](const CommandRequest& q) -> Result<json> {
    auto event = eventArg(q.args);
    if (!event) return event.error();
    auto handler = idArg(q.args, "handler");
    if (!handler) return handler.error();
    auto id = events(q.app).listen(std::string(q.webviewLabel), std::move(event.value()),
                                   handler.value(), false);
    if (!id) return id.error();
    return json(id.value());
  });
  r.add("event|unlisten", [](const CommandRequest& q) -> Result<json> {
    auto id = idArg(q.args, "id");
    if (!id) return id.error();
    if (auto s = events(q.app).unlisten(q.webviewLabel, id.value(), false); !s) return s.error();
    return json();
  });
  r.add("event|emit", [](const CommandRequest& q) -> Result<json> {
    auto event = eventArg(q.args);
    if (!event) return event.error();
    deliver(q.app, events(q.app).matching(event.value(), false), payloadArg(q.args));
    return json();
  });
  r.add("event|emit_to", [](const CommandRequest& q) -> Result<json> {
    auto target = stringArg(q.args, "target");
    if (!target) return target.error();
    auto event = eventArg(q.args);
    if (!event) return event.error();
    // An absent target is not an error: events to a page that is not there are lost.
    auto webviews = targetWebviews(q.app, target.value());
    deliver(q.app, events(q.app).matching(event.value(), false, &webviews), payloadArg(q.args));
    return json();
  });
}

}  // namespace orvela::host::commands
