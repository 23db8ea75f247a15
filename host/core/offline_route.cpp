#include "host/core/offline_route.h"

#include "host/url/url.h"

namespace orvela::host {

bool isConnectionFailure(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::NameNotResolved:
    case LoadFailure::ConnectionRefused:
    case LoadFailure::ConnectionReset:
    case LoadFailure::TimedOut:
    case LoadFailure::NetworkUnreachable:
      return true;
    case LoadFailure::Truncated:
    case LoadFailure::Certificate:
    case LoadFailure::Cancelled:
    case LoadFailure::Other:
      return false;
  }
  return false;
}

std::string originOf(std::string_view address) {
  auto url = parseUrl(address);
  return url ? url->origin() : std::string("null");
}

void OfflineRoute::reset() {
  failed_.reset();
  state_ = State::Idle;
  pageSpent_ = byNetwork_ = false;
}

void OfflineRoute::hostOpens(std::string_view address) {
  if (address == offlinePage_) return;
  std::string origin = originOf(address);
  // An opaque origin is equal to nothing, itself included.
  platform_ = origin == "null" ? std::string() : std::move(origin);
}

bool OfflineRoute::isPlatform(std::string_view address) const {
  return !platform_.empty() && originOf(address) == platform_;
}

OfflineRoute::Step OfflineRoute::failed(std::string_view address) {
  // Only the platform: any page could otherwise keep the window retrying an address of its
  // choosing. A retry of the platform's address counts wherever it was redirected.
  if (state_ != State::Retrying && !isPlatform(address)) {
    reset();
    return {};
  }
  if (state_ == State::Retrying && !pageSpent_ && failed_) {
    // The offline page never went away, its timer still armed: nothing the user sees changes.
    state_ = State::Shown;
    byNetwork_ = false;
    return {Step::Kind::KeepOfflinePage, offlinePage_};
  }
  // A retry that fails again keeps the address first asked for, not a redirect's target.
  if (state_ != State::Retrying || !failed_) failed_ = std::string(address);
  state_ = State::Opening;
  pageSpent_ = byNetwork_ = false;
  return {Step::Kind::ShowOfflinePage, offlinePage_};
}

OfflineRoute::Step OfflineRoute::loadFailed(std::string_view address, LoadFailure failure,
                                            bool beforeCommit) {
  // The offline page failing itself must not lead to it again.
  if (address == offlinePage_) return {};
  // A retry cut short leaves the offline page where it was; its next reload tries again.
  if (failure == LoadFailure::Cancelled && state_ != State::Idle) return {};
  // An answer cut short: nothing usable came, and the next attempt may bring it all.
  if (failure == LoadFailure::Truncated) return failed(address);
  // A server that answered (an HTTP error, a refused certificate) or a document that had begun
  // to show is the engine's to report.
  if (!beforeCommit || !isConnectionFailure(failure)) {
    reset();
    return {};
  }
  return failed(address);
}

OfflineRoute::Step OfflineRoute::stalled(std::string_view address) {
  if (address == offlinePage_) return {};
  return failed(address);
}

OfflineRoute::Step OfflineRoute::incompleteDocument(std::string_view address) {
  if (address == offlinePage_) return {};
  return failed(address);
}

OfflineRoute::Step OfflineRoute::navigationRequested(std::string_view target) {
  // The offline page reloading itself: one attempt at the failed address per reload. Anything
  // else goes ahead; the route ends when another document commits (or fails otherwise), so a
  // frame's navigation, which some engines do not tell apart, cannot end it.
  if ((state_ == State::Shown || state_ == State::Retrying) && target == offlinePage_) {
    state_ = State::Retrying;
    pageSpent_ = true;
    byNetwork_ = false;
    return {Step::Kind::LoadAddress, *failed_};
  }
  return {};
}

OfflineRoute::Step OfflineRoute::networkBack() {
  // One attempt at once. One of the page's own may be waiting on a connection made before the
  // network came back: a fresh one takes its place. One of the network's is enough.
  if (!failed_ || byNetwork_ || (state_ != State::Shown && state_ != State::Retrying)) return {};
  state_ = State::Retrying;
  byNetwork_ = true;
  return {Step::Kind::LoadAddress, *failed_};
}

void OfflineRoute::committed(std::string_view address) {
  if (address == offlinePage_) {
    if (state_ == State::Opening) state_ = State::Shown;
    pageSpent_ = byNetwork_ = false;
    return;
  }
  // Another document: the failed address loaded, or the window went elsewhere.
  reset();
}

std::size_t historySteps(const std::vector<std::string>& entries, std::string_view offlinePage) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] != offlinePage) return i + 1;
  }
  return 0;
}

// --- LoadSigns ---------------------------------------------------------------------------------

void LoadSigns::started(Clock::time_point now) {
  loading_ = true;
  answered_ = committed_ = painted_ = stallSaid_ = false;
  start_ = waitingSince_ = now;
}

void LoadSigns::answered(Clock::time_point now) {
  if (!loading_ || answered_) return;
  answered_ = true;
  stallSaid_ = false;
  waitingSince_ = now;
}

void LoadSigns::committed(Clock::time_point now) {
  if (!loading_) return;
  // An engine may commit without saying that the answer came first.
  answered_ = committed_ = true;
  waitingSince_ = now;
}

void LoadSigns::painted() {
  // Only the new document's paint: the old one's may still come in before the commit.
  if (loading_ && committed_) painted_ = true;
}

void LoadSigns::ended() {
  loading_ = false;
}

bool LoadSigns::showsProgress(Clock::time_point now) const {
  return loading_ && !painted_ && now - start_ >= kProgressDelay;
}

bool LoadSigns::stalled(Clock::time_point now) {
  if (!loading_ || committed_ || stallSaid_ || now - waitingSince_ < kNoAnswerLimit) return false;
  stallSaid_ = true;
  return true;
}

std::optional<LoadSigns::Clock::time_point> LoadSigns::nextCheck(Clock::time_point now) const {
  if (!loading_) return std::nullopt;
  std::optional<Clock::time_point> next;
  if (!painted_ && now - start_ < kProgressDelay) next = start_ + kProgressDelay;
  if (!committed_ && !stallSaid_) {
    const Clock::time_point stall = waitingSince_ + kNoAnswerLimit;
    if (!next || stall < *next) next = stall;
  }
  return next;
}

}  // namespace orvela::host
