// In-app windows for what a page opens (window.open, a link with a target) on WebView2: a
// window of ours with its web view on the same environment and profile, handed to the runtime
// through put_NewWindow while the request waits on its deferral. The runtime then loads the
// address in it, with window.opener kept.

#include <atomic>

#include "host/win32/win32_backend.h"

namespace orvela::host::win32 {

using namespace webview2;

bool Win32Window::openPopup(ICoreWebView2NewWindowRequestedEventArgs* args) {
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return false;
  static std::atomic<unsigned> count{0};
  WindowAttributes attributes;
  attributes.label = "popup-" + std::to_string(++count);
  attributes.title = "Orvela";
  auto made = app().createWindow(attributes);
  if (!made) {
    deferral->Complete();
    return false;
  }
  auto* popup = static_cast<Win32Window*>(made.value().core().get());
  popup->popupArgs_ = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args);
  popup->popupDeferral_ = std::move(deferral);
  if (Win32WebviewSlot* s = popup->slot(attributes.label)) s->popupLoads = true;
  return true;
}

void Win32Window::popupReady(Win32WebviewSlot& slot) {
  auto args = std::move(popupArgs_);
  auto deferral = std::move(popupDeferral_);
  // Before its first navigation: the runtime navigates it to the opener's address.
  if (args) args->put_NewWindow(slot.core());
  if (deferral) deferral->Complete();
  webviewReady(slot.label());
}

void Win32Window::popupFailed() {
  auto args = std::move(popupArgs_);
  auto deferral = std::move(popupDeferral_);
  if (args) args->put_Handled(TRUE);
  if (deferral) deferral->Complete();
}

}  // namespace orvela::host::win32
