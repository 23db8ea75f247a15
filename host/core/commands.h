#pragma once
// The host's bridge commands: handlers by name. Engine-neutral: back ends add the handlers
// that need a toolkit.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/core/app.h"

namespace orvela::host {

namespace detail {
class WindowCore;
}

// One call as a handler sees it: who called and with what.
struct CommandRequest {
  const App& app;
  std::shared_ptr<detail::WindowCore> window;  // the calling web view's window
  std::string_view webviewLabel;
  const nlohmann::json& args;  // always an object
};

using CommandHandler = std::function<Result<nlohmann::json>(const CommandRequest&)>;

class CommandRegistry {
 public:
  void add(std::string name, CommandHandler handler) {
    handlers_[std::move(name)] = std::move(handler);
  }
  const CommandHandler* find(std::string_view name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
  }
  const std::map<std::string, CommandHandler, std::less<>>& all() const { return handlers_; }

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// The handlers every back end shares (application, paths, images, events, resources).
void addCoreCommands(CommandRegistry& registry);

}  // namespace orvela::host
