#include "host/core/offline_route.h"

namespace orvela::host {

bool isConnectionFailure(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::NameNotResolved:
    case LoadFailure::ConnectionRefused:
    case LoadFailure::ConnectionReset:
    case LoadFailure::TimedOut:
    case LoadFailure::NetworkUnreachable:
      return true;
    case LoadFailure::Certificate:
    case LoadFailure::Cancelled:
    case LoadFailure::Other:
      return false;
  }
  return false;
}

void OfflineRoute::reset() {
  failed_.reset();
  state_ = State::Idle;
}

OfflineRoute::Step OfflineRoute::loadFailed(std::string_view address, LoadFailure failure,
                                            bool beforeCommit) {
  // The offline page failing itself must not lead to it again.
  if (address == offlinePage_) return {};
  // A retry cut short leaves the offline page where it was; its next reload tries again.
  if (failure == LoadFailure::Cancelled && state_ != State::Idle) return {};
  // A server that answered (an HTTP error, a refused certificate) or a document that had begun
  // to show is the engine's to report.
  if (!beforeCommit || !isConnectionFailure(failure)) {
    reset();
    return {};
  }
  // A retry that fails again keeps the address first asked for, not a redirect's target.
  if (state_ != State::Retrying || !failed_) failed_ = std::string(address);
  state_ = State::Opening;
  return {Step::Kind::ShowOfflinePage, offlinePage_};
}

OfflineRoute::Step OfflineRoute::navigationRequested(std::string_view target) {
  // The offline page reloading itself: one attempt at the failed address per reload. Anything
  // else goes ahead; the route ends when another document commits (or fails otherwise), so a
  // frame's navigation, which some engines do not tell apart, cannot end it.
  if ((state_ == State::Shown || state_ == State::Retrying) && target == offlinePage_) {
    state_ = State::Retrying;
    return {Step::Kind::LoadAddress, *failed_};
  }
  return {};
}

void OfflineRoute::committed(std::string_view address) {
  if (address == offlinePage_) {
    if (state_ == State::Opening) state_ = State::Shown;
    return;
  }
  // Another document: the failed address loaded, or the window went elsewhere.
  reset();
}

}  // namespace orvela::host
