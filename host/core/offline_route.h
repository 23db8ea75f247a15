#pragma once
// The way from a load that found no connection to the offline page, and back, and what the
// window shows while its main document loads. A back end maps its engine's load events to these
// calls; the route answers with the step to take. Engine-neutral.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvela::host {

// How long a load of the platform may go without answering before it counts as no connection.
// Left to themselves the engines wait far longer: on an accepted connection that never answers,
// WebKitGTK 2.50 had not given up after seven minutes, nor Chromium 156's network stack
// (WebView2's) after five and a half, whose documentation gives no figure for its time-out. A
// user who sees nothing for 15 s has long taken the program for broken, while a platform that is
// merely slow starts to answer well within.
inline constexpr std::chrono::seconds kNoAnswerLimit{15};
// How long a load may show nothing of its own before the window says that it is loading: short
// loads never flash a sign.
inline constexpr std::chrono::milliseconds kProgressDelay{400};

enum class LoadFailure {
  NameNotResolved,
  ConnectionRefused,
  ConnectionReset,
  TimedOut,
  NetworkUnreachable,
  Truncated,    // the server's answer ended before the length it announced
  Certificate,  // the server was reached, but its certificate was refused
  Cancelled,    // stopped, or replaced by another navigation
  Other,
};

// The failures that mean the server could not be reached at all.
bool isConnectionFailure(LoadFailure failure);

// The origin of an absolute address (URL Standard), "null" for opaque ones and for text that is
// not an address.
std::string originOf(std::string_view address);

// One web view's route. The offline page stands in only for addresses of the platform's own
// origin: the origin of the last page the host itself sent the web view to. While it stands in,
// the page's own reload (its timer and its button) becomes one attempt to load that address
// again, and so does the system's report that the network is back.
class OfflineRoute {
 public:
  struct Step {
    enum class Kind {
      None,             // nothing to do: let the engine go on
      ShowOfflinePage,  // stop what loads, keep the engine's error page away, open the offline page
      KeepOfflinePage,  // keep the engine's error page away; the offline page shows already
      LoadAddress,      // drop the navigation just asked for and open `address` instead
    };
    Kind kind = Kind::None;
    std::string address;
  };

  // offlinePage: the address the offline page has in the web view (the local origin's root).
  explicit OfflineRoute(std::string offlinePage) : offlinePage_(std::move(offlinePage)) {}

  // The host itself sends the web view to address (its first page, for one): that address's
  // origin is the platform's from now on. The offline page itself changes nothing.
  void hostOpens(std::string_view address);
  // Whether address belongs to the platform's origin.
  bool isPlatform(std::string_view address) const;

  // A top-level load failed. beforeCommit: nothing of the new document was shown yet.
  Step loadFailed(std::string_view address, LoadFailure failure, bool beforeCommit);
  // A top-level load of address went without an answer for kNoAnswerLimit (see LoadSigns).
  Step stalled(std::string_view address);
  // A top-level load ended with a document that came empty or shorter than announced: nothing
  // usable came, and the next attempt may bring it all.
  Step incompleteDocument(std::string_view address);
  // A navigation is about to start (not a redirect of one under way), at the top level or in a
  // frame: engines need not tell them apart.
  Step navigationRequested(std::string_view target);
  // The system reports that the network is (back) up.
  Step networkBack();
  // A top-level document has been committed.
  void committed(std::string_view address);

  // The address the offline page stands in for, while it does.
  const std::optional<std::string>& failedAddress() const { return failed_; }
  const std::string& offlinePage() const { return offlinePage_; }

 private:
  enum class State {
    Idle,      // no failed address
    Opening,   // the offline page was asked for and is loading
    Shown,     // the offline page stands in for the failed address
    Retrying,  // the failed address is loading again
  };
  void reset();
  Step failed(std::string_view address);

  std::string offlinePage_;
  std::string platform_;  // the platform's origin; empty until the host opens an address
  std::optional<std::string> failed_;
  State state_ = State::Idle;
  // A reload of the offline page was spent on an attempt since it last loaded: its timer is
  // gone, so a failure opens it again; otherwise a failure leaves it as it is.
  bool pageSpent_ = false;
  // The attempt under way is the network's return's: more reports wait for its end.
  bool byNetwork_ = false;
};

// Back and forward pass over the offline page: it only stood in for an address, which is the
// next entry when the platform came back. entries are the addresses in the direction of travel,
// nearest first; the answer is how many entries to go (1: the nearest), 0 to stay.
std::size_t historySteps(const std::vector<std::string>& entries, std::string_view offlinePage);

// The signs of one web view's top-level load: the progress line while nothing of the new
// document is painted yet, and the stall of a document that does not answer. The back end
// reports the load's stages and asks again at nextCheck().
class LoadSigns {
 public:
  using Clock = std::chrono::steady_clock;

  void started(Clock::time_point now);    // a top-level load starts
  void answered(Clock::time_point now);   // its response headers came
  void committed(Clock::time_point now);  // the first bytes of its document came
  void painted();                         // something of the new document is on screen
  void ended();                           // finished, failed or stopped

  bool loading() const { return loading_; }
  // The progress line shows.
  bool showsProgress(Clock::time_point now) const;
  // The load went without an answer for kNoAnswerLimit: true once per load.
  bool stalled(Clock::time_point now);
  // When one of the two answers above may change on its own; nothing when neither will.
  std::optional<Clock::time_point> nextCheck(Clock::time_point now) const;

 private:
  bool loading_ = false;
  bool answered_ = false;
  bool committed_ = false;
  bool painted_ = false;
  bool stallSaid_ = false;
  Clock::time_point start_{};
  Clock::time_point waitingSince_{};  // the start, then the answer: the stall is counted from it
};

}  // namespace orvela::host
