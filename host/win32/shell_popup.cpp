// In-app windows for what a page opens (window.open, a link with a target) on WebView2: a
// window of ours with its web view on the same environment and profile, handed to the runtime
// through put_NewWindow while the request waits on its deferral. The runtime then loads the
// address in it, with window.opener kept.

#include "host/win32/win32_backend.h"

#include <shellapi.h>

#include <atomic>

#include "host/core/new_window.h"
#include "host/win32/open_outside.h"
#include "host/win32/user_presses.h"
#include "host/win32/utf16.h"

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
  popup->isPopup_ = true;
  popup->opener_ = hwnd();
  popup->popupArgs_ = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args);
  popup->popupDeferral_ = std::move(deferral);
  if (Win32WebviewSlot* s = popup->slot(attributes.label)) s->popupLoads = true;
  return true;
}

bool Win32Window::admitWindow(OpenIn where) {
  // WebView2 does not say which press a request follows: the host's own count of the user's
  // presses stands for it, as for another application's scheme. Only a press on this window's
  // page admits (a pop-up's leaving for the browser goes with its opener's press); one on a bar
  // of ours, or in another program, admits nothing.
  const UserPress press = lastUserPress();
  const bool pressed =
      press.number != 0 && press.page &&
      (press.window == hwnd() || (isPopup_ && press.window && press.window == opener_));
  if (where == OpenIn::CurrentView || where == OpenIn::Nowhere) return true;
  if (pressed && backend_.newWindows().admit(press.number, where)) return true;
  if (bars_ && !bars_->has(tooManyWindowsBar_)) {
    BarContent bar;
    bar.kind = BarKind::Information;
    bar.text = kTooManyWindowsNotice;
    bar.closable = true;
    tooManyWindowsBar_ = bars_->show(std::move(bar));
  }
  return false;
}

std::string Win32Window::platform() const {
  auto* held = static_cast<PlatformAddress*>(app().lookupState(typeid(PlatformAddress)));
  return held ? held->address : std::string();
}

bool Win32Window::leavesPlatform(Win32WebviewSlot& slot, const std::string& target) {
  if (!isPopup_ || slot.label() != label()) return false;
  if (!outsidePlatform(target, platform(), slot.committed)) return false;
  // The in-app window is the platform's: another site's page goes to the browser instead.
  if (admitWindow(OpenIn::DefaultBrowser)) openOutside(hwnd(), OpenIn::DefaultBrowser, target);
  closeWindow();
  return true;
}

void Win32Window::sayWhenOutsidePlatform(Win32WebviewSlot& slot, const std::string& address) {
  if (isPopup_ || slot.label() != label() || !bars_) return;
  const Connection connection =
      address.rfind("https:", 0) == 0 ? Connection::Secure : Connection::NotEncrypted;
  auto text = otherSiteNotice(address, platform(), connection);
  if (otherSiteBar_) bars_->remove(otherSiteBar_);
  otherSiteBar_ = 0;
  if (!text) return;
  BarContent bar;
  bar.kind = BarKind::Information;
  bar.text = *text;
  BarButton open;
  open.label = kOpenInBrowserLabel;
  open.keepsBar = true;
  HWND owner = hwnd();
  open.pressed = [owner, address] { openOutside(owner, OpenIn::DefaultBrowser, address); };
  bar.buttons.push_back(std::move(open));
  otherSiteBar_ = bars_->show(std::move(bar));
}

void Win32Window::popupReady(Win32WebviewSlot& slot) {
  auto args = std::move(popupArgs_);
  auto deferral = std::move(popupDeferral_);
  // Before its first navigation: the runtime navigates it to the opener's address. Its web
  // contents are new from here: "add_WebResourceRequested have to be called after setting
  // NewWindow".
  if (args) args->put_NewWindow(slot.core());
  const Status guarded = serveLocalOrigin(slot);
  if (deferral) deferral->Complete();
  if (!guarded) {
    webviewCreationFailed(slot.label(), guarded.error());
    return;
  }
  webviewReady(slot.label());
}

void Win32Window::popupFailed() {
  auto args = std::move(popupArgs_);
  auto deferral = std::move(popupDeferral_);
  if (args) args->put_Handled(TRUE);
  if (deferral) deferral->Complete();
}

}  // namespace orvela::host::win32
