#pragma once
// The way from a load that found no connection to the offline page, and back. A back end maps
// its engine's load failure to a LoadFailure and tells the route what happens to a web view's
// top-level document; the route answers with the step to take. Engine-neutral.

#include <optional>
#include <string>
#include <string_view>

namespace orvela::host {

enum class LoadFailure {
  NameNotResolved,
  ConnectionRefused,
  ConnectionReset,
  TimedOut,
  NetworkUnreachable,
  Certificate,  // the server was reached, but its certificate was refused
  Cancelled,    // stopped, or replaced by another navigation
  Other,
};

// The failures that mean the server could not be reached at all.
bool isConnectionFailure(LoadFailure failure);

// One web view's route. While the offline page stands in for an address that could not be
// reached, the page's own reload (its timer and its button) becomes one attempt to load that
// address again.
class OfflineRoute {
 public:
  struct Step {
    enum class Kind {
      None,             // nothing to do: let the engine go on
      ShowOfflinePage,  // keep the engine's error page away and open the offline page
      LoadAddress,      // drop the navigation just asked for and open `address` instead
    };
    Kind kind = Kind::None;
    std::string address;
  };

  // offlinePage: the address the offline page has in the web view (the local origin's root).
  explicit OfflineRoute(std::string offlinePage) : offlinePage_(std::move(offlinePage)) {}

  // A top-level load failed. beforeCommit: nothing of the new document was shown yet.
  Step loadFailed(std::string_view address, LoadFailure failure, bool beforeCommit);
  // A navigation is about to start (not a redirect of one under way), at the top level or in a
  // frame: engines need not tell them apart.
  Step navigationRequested(std::string_view target);
  // A top-level document has been committed.
  void committed(std::string_view address);

  // The address the offline page stands in for, while it does.
  const std::optional<std::string>& failedAddress() const { return failed_; }

 private:
  enum class State {
    Idle,      // no failed address
    Opening,   // the offline page was asked for and is loading
    Shown,     // the offline page stands in for the failed address
    Retrying,  // the failed address is loading again
  };
  void reset();

  std::string offlinePage_;
  std::optional<std::string> failed_;
  State state_ = State::Idle;
};

}  // namespace orvela::host
