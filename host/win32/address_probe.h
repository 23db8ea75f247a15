#pragma once
// The host's own try of an address before a retry navigates the web view to it. WebView2 commits
// its error page for every load that fails, so a retry that would fail is not started: the
// address is asked for first, off the loop, and only a server that answers gets the navigation.
//
// WinHTTP rather than WinINet: it is the system's HTTP client for programs that show nothing of
// its own (no dialogs, no cache, no cookies of the user's unless given), and with
// WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY it finds the proxy the way the user's settings say (their
// proxy, or their automatic configuration script), which is what the engine's own network stack
// follows on Windows.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orvela::host::win32 {

enum class ProbeOutcome {
  Reached,          // the server answered (any status, a redirect unfollowed), or refused a
                    // certificate: the engine's own load decides from there
  NameNotResolved,  // the host name did not resolve
  CannotConnect,    // the connection was refused or could not be made
  ConnectionReset,  // the connection was cut before an answer
  NoAnswer,         // connected, and nothing came within the limit
  Untried,          // nothing the probe can judge (another scheme, no session): the engine tries
};

const char* probeOutcomeName(ProbeOutcome outcome);

// Asks for address (http or https) with a HEAD request, follows no redirect, reads no body, and
// says how it went. Blocks; each of resolving, connecting, sending and waiting for the answer
// is bounded by limit.
ProbeOutcome probeAddress(const std::string& address, std::chrono::milliseconds limit);

// Probes, each on a thread of its own. A thread that blocks in the network keeps nothing
// alive: it is not waited for, and once close() has returned no result is handed on.
class AddressProbes {
 public:
  // post hands a function to the loop's thread; it is called from the probes' threads.
  using Post = std::function<void(std::function<void()>)>;
  explicit AddressProbes(Post post);
  ~AddressProbes();
  AddressProbes(const AddressProbes&) = delete;
  AddressProbes& operator=(const AddressProbes&) = delete;

  // Starts probing address; done runs through post with the outcome. False when no thread
  // could be started (done is then never called).
  bool start(std::string address, std::chrono::milliseconds limit,
             std::function<void(ProbeOutcome)> done);
  // From here on, nothing is posted; a probe under way ends on its own.
  void close();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvela::host::win32
