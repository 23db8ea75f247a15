#pragma once
// The system's report that the network is up: Windows' network list manager
// (INetworkListManager) and its connectivity events (INetworkListManagerEvents), received
// through the manager's COM connection point. Chosen over NotifyNetworkConnectivityHintChange,
// which only Windows 10 2004 and later have, and over NotifyIpInterfaceChange, which reports
// every interface's change rather than whether a network can be reached.

#include <functional>
#include <memory>

#include "host/base/result.h"

namespace orvela::host::win32 {

// Whether the connectivity the manager reports (NLM_CONNECTIVITY flags) holds a network the
// platform may be reached on: a subnet, a local network or the internet, over IPv4 or IPv6.
// "No traffic" alone is not one.
bool networkUsable(unsigned connectivity);

class NetworkWatch {
 public:
  // Listens from the calling thread's apartment. onUp runs, on whichever thread the system
  // calls from, each time the connectivity changes to one that is usable.
  static Result<std::unique_ptr<NetworkWatch>> start(std::function<void()> onUp);
  // Ends the subscription (Unadvise) and releases the manager.
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  struct Parts;

 private:
  explicit NetworkWatch(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace orvela::host::win32
