#pragma once
// One running instance per session: the platform-neutral interface of the guard's platform
// layer. guard.cpp (the plug-in) uses only this header; each platform implements it in its own
// file:
// - instance_posix.cpp (Linux): an flock()ed lock file and a Unix socket in a folder of the
//   user's, one pair per graphical session (login session and display);
// - instance_win32.cpp (Windows): a named mutex and a hidden hand-off window (WM_COPYDATA).
// Nothing here knows the host. The hand-off payload's format is in handoff.h.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/guard/handoff.h"

namespace orvela::guard {

// Runs a function on the main thread; may be called from any thread.
using PostToMain = std::function<void(std::function<void()>)>;
// Called on the main thread, once per hand-off the first instance receives.
using OnHandOff = std::function<void(HandOff)>;
// Called on the main thread right before OnHandOff with the activation token (XDG activation,
// X11 startup notification) the launch sent, when it sent one.
using OnActivationToken = std::function<void(std::string)>;

// Limits on what the hand-off endpoint accepts.
struct ReceiverOptions {
  std::size_t maxPayload = kMaxHandOffPayload;
  // A connection that has not delivered a whole message by then is dropped.
  std::chrono::milliseconds connectionTimeout{5000};
  // Connections being read at once; a new one beyond it pushes out the oldest.
  std::size_t maxConnections = 32;
};

struct GuardOptions {
  // How long a later launch waits for the running instance to take its hand-off.
  std::chrono::milliseconds handOffTimeout{10000};
  ReceiverOptions receiver;
  // Tests: keep the lock and the endpoint in this folder instead of the user's runtime folder
  // (POSIX); platforms whose objects live in no folder ignore it.
  std::optional<std::string> runtimeDir;
  // Where the hand-off carries the launch's activation token (POSIX); others ignore it.
  OnActivationToken onActivationToken;
};

enum class Role {
  Holder,     // first instance; serves the endpoint when it could open one
  HandedOff,  // a later launch that delivered (or tried to deliver) its message
  Unguarded,  // the lock is taken but no endpoint answers: runs on its own
};

// What the first instance holds until it ends: the instance lock and the hand-off endpoint,
// whichever it could make. Destroying it releases the lock first and then takes the endpoint
// down: a launch meanwhile becomes the new holder instead of handing off to an instance on its
// way out.
class Holding {
 public:
  virtual ~Holding() = default;
  virtual bool holdsLock() const = 0;
  virtual bool servesEndpoint() const = 0;
};

// The start-up record: this launch's role and, for the holder, what it holds.
struct InstanceClaim {
  Role role = Role::Unguarded;
  std::unique_ptr<Holding> holding;  // null unless role is Holder and something is held
};

// The guard's decision at start-up. A later launch sends payload() (formed only then) to the
// holder and waits for its answer up to options.handOffTimeout; the caller then ends it. The
// holder's endpoint calls onHandOff on the main thread, reaching it through post: the platform
// layer owns whatever it watches to receive hand-offs.
InstanceClaim claimInstance(std::string_view identifier,
                            const std::function<std::vector<std::uint8_t>()>& payload,
                            OnHandOff onHandOff, PostToMain post, const GuardOptions& options = {});

// This process's hand-off payload: its working directory and its arguments, program path first.
std::vector<std::uint8_t> currentHandOffPayload();

}  // namespace orvela::guard
