// Bridge commands of the "app" family that need no toolkit.

#include "host/core/backend.h"
#include "host/core/commands.h"

namespace orvela::host {

using nlohmann::json;

void addAppCommands(CommandRegistry& r) {
  r.add("app|name",
        [](const CommandRequest& q) -> Result<json> { return json(q.app.context().package.name); });
  r.add("app|version", [](const CommandRequest& q) -> Result<json> {
    return json(q.app.context().package.version.toString());
  });
  r.add("app|identifier",
        [](const CommandRequest& q) -> Result<json> { return json(q.app.identifier()); });
}

void addWindowQueryCommands(CommandRegistry& r) {
  r.add("window|title", [](const CommandRequest& q) -> Result<json> {
    if (!q.window || !q.window->isOpen()) return Error{"the window is closed"};
    auto title = q.window->title();
    if (!title) return title.error();
    return json(title.value());
  });
}

void addCoreCommands(CommandRegistry& registry) {
  addAppCommands(registry);
  addWindowQueryCommands(registry);
}

}  // namespace orvela::host
