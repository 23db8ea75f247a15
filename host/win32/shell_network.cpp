// The network's return on WebView2: the system's report (NetworkWatch) gives every web view
// whose offline page shows one attempt at once at the address it stands in for, as the route
// decides; the page's own timer goes on beside it. The attempt is the host's own try first
// (retryAddress), so one that fails leaves the offline page untouched.

#include "host/win32/network_watch.h"
#include "host/win32/win32_backend.h"

namespace orvela::host::win32 {

void Win32Backend::watchNetwork() {
  // Off the start: the first window does not wait for the system's network service.
  auto watch = NetworkWatch::start([this] {
    // The system may call from a thread of its own; the routes live on the loop's.
    post([this] {
      for (const Window& window : app_->windows())
        static_cast<Win32Window*>(window.core().get())->networkBack();
    });
  });
  // Without the manager the offline page's own timer is the only retry.
  if (watch) network_ = std::move(watch).value();
}

void Win32Window::networkBack() {
  for (const auto& slot : slots_) {
    if (!slot->core()) continue;
    auto step = slot->route.networkBack();
    if (step.kind == OfflineRoute::Step::Kind::LoadAddress) retryAddress(*slot, step.address);
  }
}

}  // namespace orvela::host::win32
