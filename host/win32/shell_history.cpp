// Back and forward on WebView2 over the entries the offline route left: the offline page and
// the runtime's error pages it replaced stood in for an address, and the core's historySteps
// passes over them, as on Linux.

#include "host/win32/utf16.h"
#include "host/win32/win32_backend.h"

namespace orvela::host::win32 {

void Win32Window::goThroughHistory(Win32WebviewSlot& slot, int direction) {
  ICoreWebView2* view = slot.core();
  if (!view) return;
  BOOL can = FALSE;
  const HRESULT hr = direction < 0 ? view->get_CanGoBack(&can) : view->get_CanGoForward(&can);
  if (FAILED(hr) || !can) return;
  const auto entries = slot.history.entries(direction, slot.route.offlinePage());
  // An engine that knows of entries this host did not see: its own next one.
  const std::size_t steps = entries.empty() ? 1 : historySteps(entries, slot.route.offlinePage());
  if (steps == 0) return;
  const int delta = direction * static_cast<int>(steps);
  slot.history.traversing(delta);
  if (steps == 1) {
    if (direction < 0) {
      view->GoBack();
    } else {
      view->GoForward();
    }
    return;
  }
  // WebView2 goes one entry at a time; the page's History interface goes any number at once
  // (HTML Standard, history.go(delta)), without loading the entries in between.
  view->ExecuteScript(toUtf16("history.go(" + std::to_string(delta) + ")").c_str(), nullptr);
}

}  // namespace orvela::host::win32
