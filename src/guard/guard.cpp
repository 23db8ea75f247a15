#include "src/guard/guard.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "src/guard/instance.h"

namespace orvela::guard {

namespace {

// What the first instance keeps until the exit hook.
struct GuardState {
  std::unique_ptr<Holding> holding;
};

}  // namespace

host::Plugin createGuard(SecondLaunchHandler handler) {
  host::Plugin plugin;
  plugin.name = "single-instance";
  plugin.setup = [handler = std::move(handler)](const host::App& app) mutable -> host::Status {
    // Weak references: the state lives inside the application and must not keep it alive.
    std::weak_ptr<host::detail::AppCore> core = app.core();
    auto onHandOff = [core, handler = std::move(handler)](HandOff handOff) {
      if (auto alive = core.lock()) {
        const host::App running(std::move(alive));
        handler(running, std::move(handOff.args), std::move(handOff.workingDir));
        // A token the handler's focus call did not use is not kept for a later one.
        running.setActivationToken({});
      }
    };
    GuardOptions options;
    // The launch's token goes to the host before the handler runs, for its focus call.
    options.onActivationToken = [core](std::string token) {
      if (auto alive = core.lock())
        host::App(std::move(alive)).setActivationToken(std::move(token));
    };
    auto post = [core](std::function<void()> fn) {
      if (auto alive = core.lock()) host::App(std::move(alive)).post(std::move(fn));
    };
    // The handler moves into the endpoint; a launch that does not hold the lock drops it here.
    InstanceClaim claim =
        claimInstance(app.identifier(), currentHandOffPayload, std::move(onHandOff), post, options);
    switch (claim.role) {
      case Role::HandedOff:
        app.releaseResources();
        std::_Exit(0);
      case Role::Unguarded:
        return {};
      case Role::Holder:
        break;
    }
    if (claim.holding) app.manage(GuardState{std::move(claim.holding)});
    return {};
  };
  plugin.onEvent = [](const host::App& app, host::RunEvent event) {
    if (event != host::RunEvent::Exit) return;
    if (auto* state = app.state<GuardState>()) state->holding.reset();
  };
  return plugin;
}

}  // namespace orvela::guard
