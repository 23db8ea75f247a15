// The window's keys and mouse buttons on WebView2: the runtime hands the host its browser keys
// (AcceleratorKeyPressed) before it acts on them; the ones the core maps are ours, and the
// runtime's own action is kept away (Handled). The mouse's side buttons and the keyboard's
// browser keys reach the window as WM_APPCOMMAND. Tab past the page's last element
// (MoveFocusRequested) and F6 lead into the bars.

#include "host/win32/data_folder.h"
#include "host/win32/utf16.h"
#include "host/win32/webview2/com_object.h"
#include "host/win32/webview2/hresult.h"
#include "host/win32/webview2/strings.h"
#include "host/win32/win32_backend.h"

namespace orvela::host::win32 {

using namespace webview2;

namespace {

std::optional<KeyStroke> strokeOf(UINT key) {
  KeyStroke press;
  press.ctrl = GetKeyState(VK_CONTROL) < 0;
  press.shift = GetKeyState(VK_SHIFT) < 0;
  press.alt = GetKeyState(VK_MENU) < 0;
  if (key >= 'A' && key <= 'Z') {
    press.key = Key::Character;
    press.character = static_cast<char32_t>(key - 'A' + 'a');
  } else if (key >= '0' && key <= '9') {
    press.key = Key::Character;
    press.character = static_cast<char32_t>(key);
  } else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
    press.key = Key::Character;
    press.character = static_cast<char32_t>('0' + (key - VK_NUMPAD0));
  } else if (key == VK_OEM_PLUS || key == VK_ADD) {
    // The key with "=" and "+" on US layouts, and the keypad's plus.
    press.key = Key::Character;
    press.character = key == VK_ADD ? U'+' : (press.shift ? U'+' : U'=');
  } else if (key == VK_OEM_MINUS || key == VK_SUBTRACT) {
    press.key = Key::Character;
    press.character = U'-';
  } else if (key == VK_F5) {
    press.key = Key::F5;
  } else if (key == VK_LEFT) {
    press.key = Key::Left;
  } else if (key == VK_RIGHT) {
    press.key = Key::Right;
  } else if (key == VK_ESCAPE) {
    press.key = Key::Escape;
  } else if (key == VK_BROWSER_BACK) {
    press.key = Key::BrowserBack;
  } else if (key == VK_BROWSER_FORWARD) {
    press.key = Key::BrowserForward;
  } else if (key == VK_BROWSER_REFRESH) {
    press.key = Key::BrowserRefresh;
  } else {
    return std::nullopt;
  }
  return press;
}

constexpr const char* kZoomFile = "zoom.json";

// The windows whose zoom text is showing, by their timer.
std::map<UINT_PTR, WindowRef>& zoomTimers() {
  static std::map<UINT_PTR, WindowRef> all;
  return all;
}

}  // namespace

SiteZoom& Win32Backend::siteZoom() {
  if (!siteZoom_) {
    std::string path;
    // Beside the permissions; without a profile folder the levels are this run's only.
    if (auto folder = userDataFolderPath(app_->context().config.identifier))
      path = toUtf8(*folder) + "\\" + kZoomFile;
    siteZoom_ = std::make_unique<SiteZoom>(SiteZoom::load(path));
  }
  return *siteZoom_;
}

void Win32Window::flashZoom(double level) {
  if (!bars_) return;
  const std::string text = zoomText(level);
  if (zoomBar_ && bars_->has(zoomBar_)) {
    bars_->setText(zoomBar_, text);
  } else {
    BarContent bar;
    bar.kind = BarKind::Information;
    bar.text = text;
    zoomBar_ = bars_->show(std::move(bar));
  }
  // Shown for a while after the last change.
  if (zoomTimer_) {
    KillTimer(nullptr, zoomTimer_);
    zoomTimers().erase(zoomTimer_);
  }
  zoomTimer_ = SetTimer(nullptr, 0, static_cast<UINT>(kZoomTextShown.count()), &zoomTextDone);
  if (zoomTimer_) zoomTimers().emplace(zoomTimer_, windowRef());
}

void CALLBACK Win32Window::zoomTextDone(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto it = zoomTimers().find(timer);
  if (it == zoomTimers().end()) return;
  Win32Window* w = it->second.get();
  zoomTimers().erase(it);
  if (!w || w->zoomTimer_ != timer) return;
  w->zoomTimer_ = 0;
  if (w->bars_ && w->zoomBar_) w->bars_->remove(w->zoomBar_);
  w->zoomBar_ = 0;
}

Status Win32Window::listenToKeys(Win32WebviewSlot& slot) {
  WindowRef ref = windowRef();
  const std::string label = slot.label();
  auto onKey = makeCallback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      [ref, label](ICoreWebView2Controller*,
                   ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT key = 0;
        args->get_KeyEventKind(&kind);
        args->get_VirtualKey(&key);
        const bool down = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
                          kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
        Win32Window* w = ref.get();
        Win32WebviewSlot* s = w ? w->slot(label) : nullptr;
        if (s && s->core() && w->acceleratorKey(*s, key, down)) args->put_Handled(TRUE);
        return S_OK;
      });
  auto onMoveFocus = makeCallback<ICoreWebView2MoveFocusRequestedEventHandler>(
      [ref, label](ICoreWebView2Controller*,
                   ICoreWebView2MoveFocusRequestedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_MOVE_FOCUS_REASON reason{};
        args->get_Reason(&reason);
        Win32Window* w = ref.get();
        // Tab past the page's last element (or Shift+Tab past its first): into the find bar
        // and the bars, from their top going forward, from their bottom going back.
        const bool forward = reason != COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS;
        if (w && label == w->label() && w->focusBarsFromPage(forward)) args->put_Handled(TRUE);
        return S_OK;
      });
  if (!onKey || !onMoveFocus) return Error{"out of memory"};
  EventRegistrationToken token;
  HRESULT hr = slot.controller()->add_AcceleratorKeyPressed(onKey.get(), &token);
  if (SUCCEEDED(hr)) hr = slot.controller()->add_MoveFocusRequested(onMoveFocus.get(), &token);
  if (FAILED(hr)) return hresultError("the WebView2 controller refused its key events", hr);
  return {};
}

bool Win32Window::acceleratorKey(Win32WebviewSlot& slot, UINT key, bool down) {
  if (key == VK_F6) {
    // From the page to the find bar and the bars (Shift+F6: the last of them).
    if (down && slot.label() == label()) return focusBarsFromPage(GetKeyState(VK_SHIFT) >= 0, true);
    return false;
  }
  auto press = strokeOf(key);
  if (!press) return false;
  auto action = actionForKey(*press);
  if (!action) return false;
  // Printing is the runtime's print dialog, opened by us; a runtime without it keeps the key.
  if (action->action == ShellAction::Print) {
    auto printing = ComPtr<ICoreWebView2>::share(slot.core()).query<ICoreWebView2_16>();
    if (!printing) return false;
    if (down) printing->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM);
    return true;
  }
  // Our find bar; Escape in the page closes it, and is the page's when it is not open.
  if (action->action == ShellAction::Find) {
    if (down) openFind();
    return true;
  }
  if (action->action == ShellAction::CloseFind) return down && closeFind();
  // The release of a key we took is ours too.
  if (down) perform(action->action, slot);
  return true;
}

bool Win32Window::focusBarsFromPage(bool forward, bool byBar) {
  if (forward && find_ && find_->focus(true)) return true;
  if (bars_ && bars_->focusBars(forward, byBar)) return true;
  return !forward && find_ && find_->focus(byBar);
}

bool Win32Window::appCommand(int command) {
  Win32WebviewSlot* main = slot(label());
  if (!main || !main->core()) return false;
  switch (command) {
    case APPCOMMAND_BROWSER_BACKWARD:
      perform(actionForMouseButton(MouseButton::Back), *main);
      return true;
    case APPCOMMAND_BROWSER_FORWARD:
      perform(actionForMouseButton(MouseButton::Forward), *main);
      return true;
    default:
      return false;
  }
}

void Win32Window::perform(ShellAction action, Win32WebviewSlot& slot) {
  ICoreWebView2* view = slot.core();
  ICoreWebView2Controller* controller = slot.controller();
  if (!view || !controller) return;
  auto zoom = [&](double level) {
    controller->put_ZoomFactor(level);
    // Kept per site, across runs too: the site's next page opens at the same zoom.
    (void)backend_.siteZoom().set(slot.committed, level);
    flashZoom(level);
  };
  double level = 1.0;
  controller->get_ZoomFactor(&level);
  switch (action) {
    case ShellAction::Reload:
    case ShellAction::ReloadBypassingCache:
      view->Reload();
      return;
    case ShellAction::ZoomIn:
      zoom(zoomedIn(level));
      return;
    case ShellAction::ZoomOut:
      zoom(zoomedOut(level));
      return;
    case ShellAction::ZoomReset:
      zoom(1.0);
      return;
    case ShellAction::Back:
      goThroughHistory(slot, -1);
      return;
    case ShellAction::Forward:
      goThroughHistory(slot, 1);
      return;
    case ShellAction::CloseWindow:
      // In-app windows only, closed as their close button would (posted: the key's event is
      // still on this window's stack); the main window closes as the app does.
      if (isPopup_) closeWindow();
      return;
    case ShellAction::Print:
    case ShellAction::Find:
    case ShellAction::CloseFind:
      return;
  }
}

void Win32Window::siteCommitted(Win32WebviewSlot& slot, const std::string& address) {
  ICoreWebView2Controller* controller = slot.controller();
  if (!controller) return;
  const double level = backend_.siteZoom().levelFor(address);
  double now = 1.0;
  controller->get_ZoomFactor(&now);
  if (now != level) controller->put_ZoomFactor(level);
}

}  // namespace orvela::host::win32
