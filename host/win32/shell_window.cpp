// The shell's decisions of host/core/ on WebView2: the offline route, a page whose process or
// whose whole engine went, and the bars that say so.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "host/win32/webview2/strings.h"
#include "host/win32/win32_backend.h"

namespace orvela::host::win32 {

using namespace webview2;

namespace {

LoadFailure failureOf(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadFailure::NameNotResolved;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return LoadFailure::ConnectionRefused;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
      return LoadFailure::ConnectionReset;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return LoadFailure::TimedOut;
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return LoadFailure::NetworkUnreachable;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return LoadFailure::Certificate;
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return LoadFailure::Cancelled;
    default:
      return LoadFailure::Other;
  }
}

// Thread timers of the main loop, each running its callback once.
std::map<UINT_PTR, std::function<void()>>& timers() {
  static std::map<UINT_PTR, std::function<void()>> all;
  return all;
}

void CALLBACK timerFired(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto it = timers().find(id);
  if (it == timers().end()) return;
  auto fn = std::move(it->second);
  timers().erase(it);
  fn();
}

UINT_PTR after(std::chrono::milliseconds delay, std::function<void()> fn) {
  const UINT_PTR id =
      SetTimer(nullptr, 0, static_cast<UINT>(std::max<long long>(delay.count(), 1)), &timerFired);
  if (id) timers()[id] = std::move(fn);
  return id;
}

void cancelTimer(UINT_PTR& id) {
  if (!id) return;
  KillTimer(nullptr, id);
  timers().erase(id);
  id = 0;
}

std::string sourceOf(ICoreWebView2* view) {
  CoTaskString source;
  if (!view || FAILED(view->get_Source(source.put()))) return {};
  return source.utf8();
}

}  // namespace

// --- Bars and the page's room ----------------------------------------------------------------

void Win32Window::layoutPage() {
  if (!window_ || !window_->hwnd()) return;
  RECT client{};
  GetClientRect(hwnd(), &client);
  if (client.right <= 0 || client.bottom <= 0) return;  // minimised
  // The find bar first, then the other bars, then the page.
  RECT below = client;
  below.top += find_ ? find_->layout(client) : 0;
  const int taken = below.top - client.top + (bars_ ? bars_->layout(below) : 0);
  if (Win32WebviewSlot* main = slot(label())) {
    RECT page = client;
    page.top = std::min<LONG>(page.bottom, page.top + taken);
    (void)main->setBounds(page);
  }
}

void Win32Window::focusPage(int reason) {
  Win32WebviewSlot* main = slot(label());
  if (main && main->controller()) {
    main->controller()->MoveFocus(static_cast<COREWEBVIEW2_MOVE_FOCUS_REASON>(reason));
  } else if (HWND h = hwnd()) {
    SetFocus(h);
  }
}

bool Win32Window::preTranslate(MSG& message) {
  if (find_ && find_->preTranslate(message)) return true;
  // Back out of the first bar (Shift+F6, or Shift+Tab past its first button): the find bar
  // above it when it is open, as going forward reached the bars from there.
  if (find_ && find_->isOpen() && bars_ && bars_->focusInFirst() && message.message == WM_KEYDOWN &&
      GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) >= 0 &&
      (message.wParam == VK_F6 || (message.wParam == VK_TAB && bars_->focusOnFirstStop())))
    return find_->focus(message.wParam == VK_TAB ? false : true);
  return bars_ && bars_->preTranslate(message);
}

// --- The offline route -----------------------------------------------------------------------

void Win32Window::navigationStarted(Win32WebviewSlot& slot,
                                    ICoreWebView2NavigationStartingEventArgs* args,
                                    const std::string& target, bool redirect) {
  UINT64 id = 0;
  args->get_NavigationId(&id);
  if (leavesPlatform(slot, target)) {
    args->put_Cancel(TRUE);
    return;
  }
  if (redirect) return;
  slot.navigationId = id;
  slot.navigationUri = target;
  slot.navigationShowed = false;
  slot.errorPageShown = false;
  slot.history.started(target);
  slot.signs.started(LoadSigns::Clock::now());
  watchLoad(slot);
  auto step = std::exchange(slot.restoringOffline, false) && target == slot.route.offlinePage()
                  ? OfflineRoute::Step{}
                  : slot.route.navigationRequested(target);
  if (step.kind != OfflineRoute::Step::Kind::LoadAddress) {
    // Any other navigation, the user's or the host's, wins over a try under way.
    dropProbe(slot);
    return;
  }
  // The offline page reloading itself: one attempt at the address it stands in for. The page
  // stays while the address is tried.
  args->put_Cancel(TRUE);
  retryAddress(slot, step.address);
}

void Win32Window::contentLoading(Win32WebviewSlot& slot, ICoreWebView2* sender,
                                 ICoreWebView2ContentLoadingEventArgs* args) {
  UINT64 id = 0;
  BOOL errorPage = FALSE;
  args->get_NavigationId(&id);
  args->get_IsErrorPage(&errorPage);
  if (id != slot.navigationId) return;
  if (errorPage) {
    // An entry of the history too, at the failed address.
    slot.errorPageShown = true;
    slot.history.committed(sourceOf(sender));
    return;
  }
  slot.navigationShowed = true;
  // The first bytes of the document came: it answered.
  slot.signs.committed(LoadSigns::Clock::now());
  watchLoad(slot);
  dropQuestions(slot);
  const std::string address = sourceOf(sender);
  slot.history.committed(address);
  slot.route.committed(address);
  siteCommitted(slot, address);
  sayWhenOutsidePlatform(slot, address);
}

void Win32Window::navigationCompleted(Win32WebviewSlot& slot,
                                      ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_NavigationId(&id);
  args->get_IsSuccess(&success);
  args->get_WebErrorStatus(&status);
  // A navigation that another replaced: the one under way decides.
  if (id != slot.navigationId) return;
  slot.signs.ended();
  watchLoad(slot);
  if (success) {
    // The find bar's count follows the page it shows.
    if (find_ && slot.label() == label()) find_->refresh();
    if (slot.reloadingAfterCrash) {
      slot.reloadingAfterCrash = false;
      if (bars_ && slot.crashBar) bars_->remove(slot.crashBar);
      slot.crashBar = 0;
      if (bars_) {
        BarContent notice;
        notice.kind = BarKind::Completion;
        notice.text = kPageReloadedNotice;
        notice.closable = true;
        slot.crashBar = bars_->show(std::move(notice));
      }
    }
    return;
  }
  // Gone to another application: nothing of the page's own failed.
  if (slot.leftForApplication == id) return;
  auto step = slot.route.loadFailed(slot.navigationUri, failureOf(status), !slot.navigationShowed);
  // The engine has left the offline page for its error page either way: it comes back.
  if (step.kind != OfflineRoute::Step::Kind::ShowOfflinePage &&
      step.kind != OfflineRoute::Step::Kind::KeepOfflinePage)
    return;
  // Instead of the engine's error page; the host's own navigation, the one way a window that
  // shows a remote page may reach the local origin. WebView2 commits its error page for every
  // failed load, so even a page the route keeps has to come back.
  slot.restoringOffline = step.kind == OfflineRoute::Step::Kind::KeepOfflinePage;
  if (slot.errorPageShown) slot.history.standIn();
  navigate(slot.label(), step.address);
}

void Win32Window::watchLoad(Win32WebviewSlot& slot) {
  cancelTimer(slot.stallTimer);
  auto next = slot.signs.nextCheck(LoadSigns::Clock::now());
  if (!next) return;
  WindowRef ref = windowRef();
  const std::string label = slot.label();
  const auto delay =
      std::chrono::duration_cast<std::chrono::milliseconds>(*next - LoadSigns::Clock::now()) +
      std::chrono::milliseconds(1);
  slot.stallTimer = after(delay, [ref, label] {
    if (Win32Window* w = ref.get()) w->checkLoad(label);
  });
}

void Win32Window::checkLoad(const std::string& label) {
  Win32WebviewSlot* s = slot(label);
  if (!s || !s->core()) return;
  s->stallTimer = 0;
  if (s->signs.stalled(LoadSigns::Clock::now())) {
    auto step = s->route.stalled(s->navigationUri);
    if (step.kind == OfflineRoute::Step::Kind::ShowOfflinePage ||
        step.kind == OfflineRoute::Step::Kind::KeepOfflinePage) {
      // A platform that does not answer: what loads stops, and the offline page stands in. A
      // load stopped before its commit leaves the page that showed, so an offline page the
      // route keeps is there still.
      s->core()->Stop();
      if (step.kind == OfflineRoute::Step::Kind::ShowOfflinePage) navigate(label, step.address);
      return;
    }
  }
  watchLoad(*s);
}

namespace {

LoadFailure failureOf(ProbeOutcome outcome) {
  switch (outcome) {
    case ProbeOutcome::NameNotResolved:
      return LoadFailure::NameNotResolved;
    case ProbeOutcome::CannotConnect:
      return LoadFailure::ConnectionRefused;
    case ProbeOutcome::ConnectionReset:
      return LoadFailure::ConnectionReset;
    case ProbeOutcome::NoAnswer:
      return LoadFailure::TimedOut;
    case ProbeOutcome::Reached:
    case ProbeOutcome::Untried:
      break;
  }
  return LoadFailure::Other;
}

// Numbers the tries of every web view, so that a late result never passes for a newer try's.
std::uint64_t probesStarted = 0;

}  // namespace

void Win32Window::retryAddress(Win32WebviewSlot& slot, const std::string& address) {
  // A try under way already: this retry (the page's timer, another report of the network's)
  // waits for its result.
  if (slot.probe) return;
  AddressProbes* probes = backend_.probes();
  const std::uint64_t probe = ++probesStarted;
  WindowRef ref = windowRef();
  const std::string label = slot.label();
  // Bounded as a load is: a server that takes the connection and never answers is no answer at
  // the limit, as a load that stalled.
  if (!probes || !probes->start(address, kNoAnswerLimit, [ref, label, probe](ProbeOutcome o) {
        if (Win32Window* w = ref.get()) w->probeEnded(label, probe, o);
      })) {
    // Without a thread to try it on, the engine's load is the try.
    navigate(label, address);
    return;
  }
  slot.probe = probe;
}

void Win32Window::dropProbe(Win32WebviewSlot& slot) {
  slot.probe = 0;
}

void Win32Window::probeEnded(const std::string& label, std::uint64_t probe, ProbeOutcome outcome) {
  Win32WebviewSlot* s = slot(label);
  // Another navigation came first, or the web view went.
  if (!s || s->probe != probe) return;
  dropProbe(*s);
  const std::optional<std::string> address = s->route.failedAddress();
  if (!s->core() || !address) return;
  if (outcome == ProbeOutcome::Reached || outcome == ProbeOutcome::Untried) {
    // The engine's own load of it now, with its rules.
    navigate(label, *address);
    return;
  }
  // Failed as a load that never reached its commit, without a navigation: the route decides
  // whether the offline page stays as it is or opens again (its timer was spent on this).
  auto step = outcome == ProbeOutcome::NoAnswer
                  ? s->route.stalled(*address)
                  : s->route.loadFailed(*address, failureOf(outcome), true);
  if (step.kind == OfflineRoute::Step::Kind::ShowOfflinePage) navigate(label, step.address);
}

// --- A page whose process went ---------------------------------------------------------------

void Win32Window::showCrashBar(Win32WebviewSlot& slot, bool offerReload, const char* detail) {
  if (!bars_) return;
  if (slot.crashBar) bars_->remove(slot.crashBar);
  BarContent bar;
  bar.kind = offerReload ? BarKind::Failure : BarKind::Information;
  bar.text = std::string(kPageGoneTitle) + " " + detail;
  if (offerReload) {
    BarButton reload;
    reload.label = kPageGoneReloadButton;
    const std::string label = slot.label();
    reload.pressed = [this, label] {
      Win32WebviewSlot* s = this->slot(label);
      if (!s) return;
      s->crashBar = 0;
      if (!s->core()) {
        remakeWebview(label);
        return;
      }
      showCrashBar(*s, false, kPageGoneReloading);
      s->reloadingAfterCrash = true;
      s->core()->Reload();
    };
    bar.buttons.push_back(std::move(reload));
  }
  slot.crashBar = bars_->show(std::move(bar));
}

void Win32Window::processFailed(Win32WebviewSlot& slot, ICoreWebView2* sender,
                                COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const bool browserGone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  // Only the page's own process, or the whole engine, take the page with them.
  if (!browserGone && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
  if (browserGone) {
    // The controller ends with its browser process, and with it the environment.
    backend_.environmentLost(backend_.environment());
  }
  switch (slot.crash.processGone(CrashRecovery::Clock::now())) {
    case CrashRecovery::Step::ReloadNow:
      showCrashBar(slot, false, kPageGoneReloading);
      slot.reloadingAfterCrash = true;
      if (browserGone) {
        remakeWebview(slot.label());
      } else {
        sender->Reload();
      }
      return;
    case CrashRecovery::Step::OfferReload:
      slot.reloadingAfterCrash = false;
      if (browserGone) {
        slot.remakeAddress = slot.committed;
        slot.detach();
      }
      showCrashBar(slot, true, kPageGoneAgain);
      return;
  }
}

void Win32Window::remakeWebview(const std::string& label) {
  Win32WebviewSlot* s = slot(label);
  if (!s) return;
  if (s->core()) s->remakeAddress = s->committed;
  s->detach();
  s->remaking = true;
  s->reloadingAfterCrash = true;
  if (Status started = requestController(label); !started) remakeFailed(*s);
}

void Win32Window::remade(Win32WebviewSlot& slot) {
  slot.remaking = false;
  slot.documentReported = false;
  const std::string address = std::exchange(slot.remakeAddress, std::string());
  layoutPage();
  if (!address.empty() && slot.core()) {
    slot.core()->Navigate(toUtf16(address).c_str());
  } else {
    navigate(slot.label(), std::string(bridge::kLocalOrigin) + "/");
  }
}

void Win32Window::remakeFailed(Win32WebviewSlot& slot) {
  slot.remaking = false;
  slot.reloadingAfterCrash = false;
  slot.detach();
  showCrashBar(slot, true, kPageCannotReload);
}

}  // namespace orvela::host::win32
