#include "src/guard/guard.h"

#include <unistd.h>

#include <memory>
#include <utility>

#include "src/guard/instance_posix.h"

namespace orvela::guard {

namespace {

// What the first instance keeps until the exit hook.
struct GuardState {
  InstanceLock lock;
  std::unique_ptr<Receiver> receiver;
  host::FdWatch watch;

  GuardState() = default;
  GuardState(GuardState&&) = default;
  GuardState& operator=(GuardState&&) = default;
  ~GuardState() { shutDown(); }

  // The endpoint goes before the lock: once the socket file is unlinked no new launch can reach
  // this instance, and only then may one take the lock and open its own. The other order would
  // leave a moment in which a launch connects to a socket that nobody will serve again.
  void shutDown() {
    watch.reset();
    receiver.reset();
    lock.release();
  }
};

}  // namespace

host::Plugin createGuard(SecondLaunchHandler handler) {
  host::Plugin plugin;
  plugin.name = "single-instance";
  plugin.setup = [handler = std::move(handler)](const host::App& app) mutable -> host::Status {
    // A weak reference: the state lives inside the application and must not keep it alive.
    std::weak_ptr<host::detail::AppCore> core = app.core();
    auto onHandOff = [core, handler = std::move(handler)](HandOff handOff) {
      if (auto alive = core.lock()) {
        handler(host::App(std::move(alive)), std::move(handOff.args),
                std::move(handOff.workingDir));
      }
    };
    // The handler moves into the receiver; a launch that does not hold the lock drops it here.
    Startup start = startInstance(app.identifier(), currentHandOffPayload, std::move(onHandOff));
    switch (start.role) {
      case Role::HandedOff:
        app.releaseResources();
        _exit(0);
      case Role::Unguarded:
        return {};
      case Role::Holder:
        break;
    }
    GuardState state;
    state.lock = std::move(start.lock);
    state.receiver = std::move(start.receiver);
    if (state.receiver) {
      Receiver* receiver = state.receiver.get();
      state.watch = app.watchReadable(receiver->fd(), [receiver] { receiver->dispatch(); });
    }
    if (state.lock.held() || state.receiver) app.manage<GuardState>(std::move(state));
    return {};
  };
  plugin.onEvent = [](const host::App& app, host::RunEvent event) {
    if (event != host::RunEvent::Exit) return;
    if (auto* state = app.state<GuardState>()) state->shutDown();
  };
  return plugin;
}

}  // namespace orvela::guard
