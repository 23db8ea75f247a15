#include "host/win32/win32_backend.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/assets/asset_table.h"
#include "host/core/new_window.h"
#include "host/core/page_bridge.h"
#include "host/core/private_files.h"
#include "host/core/window_icon.h"
#include "host/url/url.h"
#include "host/win32/commands_win32.h"
#include "host/win32/data_folder.h"
#include "host/win32/open_outside.h"
#include "host/win32/system_error.h"
#include "host/win32/user_presses.h"
#include "host/win32/utf16.h"
#include "host/win32/webview2/body_stream.h"
#include "host/win32/webview2/com_object.h"
#include "host/win32/webview2/hresult.h"
#include "host/win32/webview2/strings.h"
#include "host/win32/window_icon.h"

namespace orvela::host::win32 {

using webview2::ComPtr;
using webview2::CoTaskString;
using webview2::hresultError;
using webview2::makeCallback;
using namespace webview2;  // the engine's interface names

namespace {

constexpr wchar_t kDispatchClass[] = L"orvela-dispatch";
constexpr UINT kRunPosted = WM_APP + 1;

// The origin of a document at url, serialised as the HTML Standard does. The local scheme is
// registered with an authority, so its documents have a tuple origin of their own (the URL
// Standard leaves origins of other non-special schemes opaque).
std::string documentOrigin(std::string_view url) {
  auto parsed = parseUrl(url);
  if (!parsed) return "null";
  if (parsed->isSpecial()) return parsed->origin();
  if (parsed->scheme() == bridge::kLocalScheme && parsed->serializedHost() &&
      !parsed->serializedHost()->empty()) {
    return std::string(parsed->scheme()) + "://" + std::string(parsed->host());
  }
  return "null";
}

std::string sourceOf(ICoreWebView2* view) {
  CoTaskString source;
  if (!view || FAILED(view->get_Source(source.put()))) return {};
  return source.utf8();
}

}  // namespace

Win32Window* WindowRef::get() const {
  auto core = app.lock();
  if (!core) return nullptr;
  return static_cast<Win32Window*>(core->sharedWindow(window).get());
}

WindowRef Win32Window::windowRef() {
  return WindowRef{app().shared_from_this(), this};
}

// --- Web view --------------------------------------------------------------------------------

Win32WebviewSlot::~Win32WebviewSlot() {
  if (stallTimer) KillTimer(nullptr, stallTimer);
  close();
}

Win32WindowCore& Win32WebviewSlot::window() const {
  return window_;
}

Status Win32WebviewSlot::setBounds(RECT bounds) {
  bounds_ = bounds;
  if (!controller_) return {};
  const HRESULT hr = controller_->put_Bounds(bounds);
  if (FAILED(hr)) return hresultError("the web view's bounds cannot be set", hr);
  return {};
}

void Win32WebviewSlot::attach(ComPtr<ICoreWebView2Controller> controller,
                              ComPtr<ICoreWebView2> view) {
  controller_ = std::move(controller);
  view_ = std::move(view);
}

void Win32WebviewSlot::close() {
  closed_ = true;
  // Taken out first: closing destroys the engine's window, and the focus it had comes back to
  // the parent (WM_SETFOCUS) while Close runs.
  ComPtr<ICoreWebView2Controller> controller = std::move(controller_);
  ComPtr<ICoreWebView2> view = std::move(view_);
  view = nullptr;
  if (controller) controller->Close();
}

void Win32WebviewSlot::detach() {
  ComPtr<ICoreWebView2Controller> controller = std::move(controller_);
  ComPtr<ICoreWebView2> view = std::move(view_);
  view = nullptr;
  if (controller) controller->Close();
}

// --- Window ----------------------------------------------------------------------------------

Win32Window::Win32Window(Win32Backend& backend, detail::AppCore& app, std::string label)
    : Win32WindowCore(app, std::move(label)), backend_(backend) {}

Win32Window::~Win32Window() {
  slots_.clear();
  window_.reset();
}

Status Win32Window::open(const WindowAttributes& attributes, const std::optional<Image>& icon) {
  WindowSetup setup;
  setup.title = toUtf16(attributes.title);
  setup.innerWidth = attributes.innerSize.width;
  setup.innerHeight = attributes.innerSize.height;
  if (attributes.minInnerSize) {
    setup.minInnerWidth = attributes.minInnerSize->width;
    setup.minInnerHeight = attributes.minInnerSize->height;
  }
  setup.icon = icon;
  TopLevelWindow::Callbacks callbacks;
  callbacks.resized = [this](int width, int height) { onResized(width, height); };
  callbacks.destroyed = [this] { onDestroyed(); };
  callbacks.focused = [this] { onFocused(); };
  callbacks.destroying = [this] { onDestroying(); };
  callbacks.command = [this](int command) { return appCommand(command); };
  callbacks.moved = [this] {
    for (const auto& s : slots_)
      if (s->controller()) s->controller()->NotifyParentWindowPositionChanged();
  };
  auto made = TopLevelWindow::create(std::move(setup), std::move(callbacks));
  if (!made) return made.error();
  window_ = std::move(made).value();
  bars_ = std::make_unique<BarStack>(
      window_->hwnd(), [this] { layoutPage(); }, [this](int reason) { focusPage(reason); });
  RECT client{};
  GetClientRect(window_->hwnd(), &client);
  client_ = {client.right - client.left, client.bottom - client.top};
  return {};
}

Win32WebviewSlot* Win32Window::slot(std::string_view webview) const {
  for (const auto& s : slots_)
    if (s->label() == webview) return s.get();
  return nullptr;
}

Win32Webview* Win32Window::findView(std::string_view webview) {
  return slot(webview);
}

double Win32Window::scaleFactor() const {
  return static_cast<double>(windowDpi(hwnd())) / USER_DEFAULT_SCREEN_DPI;
}

Status Win32Window::restoreIfMinimised() {
  return win32::restoreIfMinimised(hwnd());
}

Status Win32Window::setFocus() {
  return focusWindow(hwnd());
}

Result<std::string> Win32Window::title() const {
  if (!window_) return Error{"the window is closed"};
  auto text = window_->title();
  if (!text) return text.error();
  return toUtf8(text.value());
}

Status Win32Window::startWebview(std::string label, RECT bounds, bool follow) {
  if (!isOpen()) return Error{"the window is closed"};
  slots_.push_back(std::make_unique<Win32WebviewSlot>(*this, label, bounds, follow));
  webviewAdded(label);
  Status started = requestController(label);
  if (!started) {
    // Nothing of it stays: the caller reports the error itself.
    auto it = std::find_if(slots_.begin(), slots_.end(),
                           [&](const auto& s) { return s->label() == label; });
    if (it != slots_.end()) slots_.erase(it);
    webviewRemoved(label);
    return started.error();
  }
  return {};
}

Status Win32Window::requestController(const std::string& label) {
  WindowRef ref{app().shared_from_this(), this};
  return backend_.withEnvironment([ref, label](Result<ICoreWebView2Environment*> environment) {
    Win32Window* window = ref.get();
    if (!window || !window->slot(label)) return;
    if (!environment) {
      window->webviewCreationFailed(label, environment.error());
      return;
    }
    auto handler = makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [ref, label](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
          if (Win32Window* w = ref.get()) {
            w->controllerCompleted(label, result, controller);
          } else if (controller) {
            // The window went while the controller was being made.
            controller->Close();
          }
          return S_OK;
        });
    if (!handler) {
      window->webviewCreationFailed(label, Error{"out of memory"});
      return;
    }
    const HRESULT hr =
        environment.value()->CreateCoreWebView2Controller(window->hwnd(), handler.get());
    if (FAILED(hr)) {
      window->webviewCreationFailed(label,
                                    hresultError("the WebView2 controller cannot be made", hr));
    }
  });
}

void Win32Window::webviewCreationFailed(const std::string& label, Error error) {
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const auto& s) { return s->label() == label; });
  if (it == slots_.end()) return;
  if ((*it)->remaking) {
    // The page was there before: the window stays and says that it cannot show it again.
    remakeFailed(**it);
    return;
  }
  std::unique_ptr<Win32WebviewSlot> gone = std::move(*it);
  slots_.erase(it);
  gone.reset();
  webviewFailed(label, std::move(error));
}

void Win32Window::controllerCompleted(const std::string& label, HRESULT result,
                                      ICoreWebView2Controller* controller) {
  Win32WebviewSlot* s = slot(label);
  if (!s || !isOpen()) {
    if (controller) controller->Close();
    return;
  }
  if (FAILED(result) || !controller) {
    webviewCreationFailed(label, hresultError("the WebView2 controller cannot be made",
                                              FAILED(result) ? result : E_POINTER));
    return;
  }
  auto owned = ComPtr<ICoreWebView2Controller>::share(controller);
  ComPtr<ICoreWebView2> view;
  HRESULT hr = controller->get_CoreWebView2(view.put());
  if (FAILED(hr) || !view) {
    controller->Close();
    webviewCreationFailed(label, hresultError("the WebView2 web view cannot be reached",
                                              FAILED(hr) ? hr : E_POINTER));
    return;
  }
  s->attach(std::move(owned), std::move(view));
  (void)s->setBounds(s->bounds());
  controller->put_IsVisible(TRUE);
  if (Status configured = configure(*s); !configured) {
    webviewCreationFailed(label, configured.error());
    return;
  }
  // The window had the focus before its page did.
  if (GetFocus() == hwnd() && s == slots_.front().get()) {
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

Status Win32Window::serveLocalOrigin(Win32WebviewSlot& slot) {
  ICoreWebView2* view = slot.core();
  WindowRef ref{app().shared_from_this(), this};
  const std::string label = slot.label();
  auto withSlot = [ref, label](auto&& fn) {
    Win32Window* w = ref.get();
    Win32WebviewSlot* s = w ? w->slot(label) : nullptr;
    if (s && s->core()) fn(*w, *s);
  };
  Win32Backend* backend = &backend_;
  auto onResource = makeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
      [backend, withSlot](ICoreWebView2*,
                          ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        // Only the local origin's own pages, and the host's navigation to it, are answered.
        bool allowed = false;
        ComPtr<ICoreWebView2WebResourceRequest> request;
        CoTaskString uri;
        if (SUCCEEDED(args->get_Request(request.put())) && request &&
            SUCCEEDED(request->get_Uri(uri.put()))) {
          const std::string target = uri.utf8();
          withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
            allowed = w.mayOpen(s.label(), target, false);
          });
        }
        return backend->serveLocal(args, allowed);
      });
  if (!onResource) return Error{"out of memory"};
  const std::wstring filter = toUtf16(std::string(bridge::kLocalOrigin) + "/*");
  // A runtime that answers ICoreWebView2_22 raises the event for requests of cross-origin frames
  // and workers too; an older one (still at least kMinimumRuntimeVersion) only for the main frame
  // and its same-origin frames, which is what the fallback gets.
  auto localFilter = [&]() -> HRESULT {
    if (auto view22 = ComPtr<ICoreWebView2>::share(view).query<ICoreWebView2_22>()) {
      return view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
          static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(
              COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT |
              COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER |
              COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER));
    }
    return view->AddWebResourceRequestedFilter(filter.c_str(),
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  };
  EventRegistrationToken token;
  if (HRESULT hr = view->add_WebResourceRequested(onResource.get(), &token); FAILED(hr))
    return hresultError("the WebView2 web view refused WebResourceRequested", hr);
  if (HRESULT hr = localFilter(); FAILED(hr))
    return hresultError("the WebView2 web view refused the local origin's filter", hr);
  return {};
}

Status Win32Window::configure(Win32WebviewSlot& slot) {
  watchUserPresses();
  ICoreWebView2* view = slot.core();
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = view->get_Settings(settings.put());
  if (FAILED(hr) || !settings) return hresultError("the WebView2 settings cannot be read", hr);
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  settings->put_IsZoomControlEnabled(TRUE);
  settings->put_IsBuiltInErrorPageEnabled(TRUE);
  settings->put_AreHostObjectsAllowed(FALSE);
  // Dev tools open only through the command the access table may grant.
  settings->put_AreDevToolsEnabled(FALSE);
  if (auto settings3 = settings.query<ICoreWebView2Settings3>()) {
    settings3->put_AreBrowserAcceleratorKeysEnabled(TRUE);
  }

  WindowRef ref{app().shared_from_this(), this};
  const std::string label = slot.label();
  auto withSlot = [ref, label](auto&& fn) {
    Win32Window* w = ref.get();
    Win32WebviewSlot* s = w ? w->slot(label) : nullptr;
    if (s && s->core()) fn(*w, *s);
  };
  EventRegistrationToken token;

  // The web view's own message event carries only its top-level document's posts (frames post to
  // events of their own).
  auto onMessage = makeCallback<ICoreWebView2WebMessageReceivedEventHandler>(
      [withSlot](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        CoTaskString text;
        // Only texts carry calls; anything else was not posted by the page script.
        if (FAILED(args->TryGetWebMessageAsString(text.put())) || !text) return S_OK;
        CoTaskString source;
        args->get_Source(source.put());
        PageSender sender;
        sender.origin = documentOrigin(source.utf8());
        // The channel sits in the page's world: the bound is ours to keep. A UTF-16 unit is at
        // least one UTF-8 byte, so a text longer in units is too long in bytes as well.
        const std::size_t bound = bridge::maxPostedLength();
        const std::wstring_view whole = text.view();
        std::string message = webview2::toUtf8(whole.substr(0, bound + 1));
        const bool tooLarge = whole.size() > bound || message.size() > bound;
        withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
          // Only the top-level document posts to this event (frames post to ICoreWebView2Frame's,
          // which is never listened to); and it is still the top document only while its
          // origin is that of the address the web view shows: a replaced one may post late.
          sender.topDocument = sender.origin == documentOrigin(s.source);
          if (tooLarge) {
            w.pageMessageTooLarge(s.label(), std::string_view(message).substr(0, 128));
          } else {
            w.pageMessage(s.label(), sender, message);
          }
        });
        return S_OK;
      });
  auto onStarting = makeCallback<ICoreWebView2NavigationStartingEventHandler>(
      [withSlot](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        CoTaskString uri;
        args->get_Uri(uri.put());
        BOOL user = FALSE;
        args->get_IsUserInitiated(&user);
        BOOL redirect = FALSE;
        args->get_IsRedirected(&redirect);
        UINT64 id = 0;
        args->get_NavigationId(&id);
        const std::string target = uri.utf8();
        // Redirects too: a sign-in may end in an application's own scheme.
        const OpenIn where = decideNavigation(target, user != FALSE, bridge::kLocalScheme);
        if (where != OpenIn::CurrentView) {
          bool runtimeAsks = false;
          withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
            // A redirect keeps the id of the page's navigation, which the runtime then fails
            // (cancelled, or aborted after the launch): the page that shows stays.
            s.leftForApplication = id;
            if (where == OpenIn::Nowhere) w.refusedWithoutPress(s, target);
            if (where != OpenIn::SystemHandler) return;
            // Where the runtime raises LaunchingExternalUriScheme, it says which document
            // started the navigation: the decision waits for it (and cancels it there).
            runtimeAsks = w.launchWaitsForRuntime(s, target);
            if (!runtimeAsks) w.openWithSystem(s, target);
          });
          if (!runtimeAsks) args->put_Cancel(TRUE);
          return S_OK;
        }
        withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
          // The engine has no rule that keeps other origins from the local scheme: the core's.
          if (!w.mayOpen(s.label(), target, redirect != FALSE)) {
            args->put_Cancel(TRUE);
            return;
          }
          s.documentReported = false;
          w.navigationStarted(s, args, target, redirect != FALSE);
        });
        return S_OK;
      });
  auto onFrameStarting = makeCallback<ICoreWebView2NavigationStartingEventHandler>(
      [withSlot](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        CoTaskString uri;
        args->get_Uri(uri.put());
        BOOL redirect = FALSE;
        args->get_IsRedirected(&redirect);
        const std::string target = uri.utf8();
        // Another application's scheme from a frame: never (the runtime would ask with a dialog
        // of its own, none of these rules).
        if (decideNavigation(target, true, bridge::kLocalScheme) != OpenIn::CurrentView) {
          args->put_Cancel(TRUE);
          return S_OK;
        }
        withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
          if (!w.mayOpen(s.label(), target, redirect != FALSE)) args->put_Cancel(TRUE);
        });
        return S_OK;
      });
  auto onNewWindow = makeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
      [withSlot](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        CoTaskString uri;
        args->get_Uri(uri.put());
        BOOL user = FALSE;
        args->get_IsUserInitiated(&user);
        const std::string target = uri.utf8();
        const std::string opener = sourceOf(sender);
        // WebView2 does not tell a script's window.open from a link with a target: taken as a
        // script's, so that sign-in pop-ups stay in the app.
        NewWindowRequest request;
        request.target = target;
        request.opener = opener;
        request.by = OpenedBy::Script;
        request.userGesture = user != FALSE;
        request.hostScheme = bridge::kLocalScheme;
        std::string platform;
        withSlot([&](Win32Window& w, Win32WebviewSlot&) { platform = w.platform(); });
        request.platform = platform;
        const OpenIn where = decideNewWindow(request);
        // In the app: a window of ours (our handlers, our bridge rules, the same environment
        // and profile), never the runtime's own pop-up; it would open the local origin for a
        // page of another origin, so that stays shut.
        if (where == OpenIn::AppWindow) {
          bool opening = false;
          withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
            if (w.mayOpen(s.label(), target, false) && w.admitWindow(where)) {
              opening = w.openPopup(args);
              if (!opening) w.backend().newWindows().closed();
            }
          });
          if (!opening) args->put_Handled(TRUE);
          return S_OK;
        }
        args->put_Handled(TRUE);
        // The frame that asked, where the runtime says (a snapshot taken when it asked).
        std::string frame;
        if (auto args3 = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args)
                             .query<ICoreWebView2NewWindowRequestedEventArgs3>()) {
          ComPtr<ICoreWebView2FrameInfo> info;
          CoTaskString source;
          if (SUCCEEDED(args3->get_OriginalSourceFrameInfo(info.put())) && info &&
              SUCCEEDED(info->get_Source(source.put())))
            frame = source.utf8();
        }
        withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
          // Said in the window, not dropped unseen.
          if (where == OpenIn::Nowhere) return w.refusedWithoutPress(s, target);
          if (!w.admitWindow(where)) return;
          if (where != OpenIn::SystemHandler) {
            openOutside(w.hwnd(), where, target);
          } else if (frame.empty() || documentOrigin(frame) == documentOrigin(s.source)) {
            // Another application only for the top document (or its own origin's frames).
            w.openWithSystem(s, target);
          }
        });
        return S_OK;
      });
  auto onPermission = makeCallback<ICoreWebView2PermissionRequestedEventHandler>(
      [withSlot](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
        bool asked = false;
        withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
          asked = true;
          w.permissionRequested(s, args);
        });
        // Nothing is granted without the user.
        if (!asked) args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        return S_OK;
      });
  auto onProcessFailed = makeCallback<ICoreWebView2ProcessFailedEventHandler>(
      [withSlot](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        args->get_ProcessFailedKind(&kind);
        withSlot([&](Win32Window& w, Win32WebviewSlot& s) { w.processFailed(s, sender, kind); });
        return S_OK;
      });
  auto onSourceChanged = makeCallback<ICoreWebView2SourceChangedEventHandler>(
      [withSlot](ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args) -> HRESULT {
        BOOL newDocument = FALSE;
        args->get_IsNewDocument(&newDocument);
        withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
          if (newDocument) {
            w.reportSource(s, sender, false);
          } else {
            // The same document under another address (history API, fragment). A fragment's
            // navigation still completes (NavigationCompleted, no ContentLoading): its address is
            // the document's, not a new one to report.
            s.source = sourceOf(sender);
            s.committed = s.source;
            s.history.sameDocument(s.source);
          }
        });
        return S_OK;
      });
  auto onContentLoading = makeCallback<ICoreWebView2ContentLoadingEventHandler>(
      [withSlot](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
        withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
          w.contentLoading(s, sender, args);
          w.reportSource(s, sender, false);
        });
        return S_OK;
      });
  auto onCompleted = makeCallback<ICoreWebView2NavigationCompletedEventHandler>(
      [withSlot](ICoreWebView2* sender,
                 ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
          w.reportSource(s, sender, true);
          // The committed document may have closed the web view.
          if (w.slot(s.label()) == &s) w.navigationCompleted(s, args);
        });
        return S_OK;
      });
  if (!onMessage || !onStarting || !onFrameStarting || !onNewWindow || !onProcessFailed ||
      !onPermission || !onSourceChanged || !onContentLoading || !onCompleted)
    return Error{"out of memory"};

  struct Step {
    const char* what;
    HRESULT hr;
  };
  const Step steps[] = {
      {"WebMessageReceived", view->add_WebMessageReceived(onMessage.get(), &token)},
      {"NavigationStarting", view->add_NavigationStarting(onStarting.get(), &token)},
      {"FrameNavigationStarting", view->add_FrameNavigationStarting(onFrameStarting.get(), &token)},
      {"NewWindowRequested", view->add_NewWindowRequested(onNewWindow.get(), &token)},
      {"ProcessFailed", view->add_ProcessFailed(onProcessFailed.get(), &token)},
      {"PermissionRequested", view->add_PermissionRequested(onPermission.get(), &token)},
      {"SourceChanged", view->add_SourceChanged(onSourceChanged.get(), &token)},
      {"ContentLoading", view->add_ContentLoading(onContentLoading.get(), &token)},
      {"NavigationCompleted", view->add_NavigationCompleted(onCompleted.get(), &token)},
  };
  for (const Step& step : steps) {
    if (FAILED(step.hr))
      return hresultError(std::string("the WebView2 web view refused ") + step.what, step.hr);
  }
  // A pop-up's web contents are replaced when it is given to the runtime: its requests are
  // listened to from then on (popupReady).
  if (!popupArgs_) {
    if (Status guarded = serveLocalOrigin(slot); !guarded) return guarded;
  }
  if (Status keys = listenToKeys(slot); !keys) return keys;
  if (Status menu = offerSitePermissions(slot); !menu) return menu;
  // Another application's scheme: the runtime never launches one itself, nor shows its own
  // dialog; one the top document asked for goes to our rules. Frames never reach one.
  if (auto view18 = ComPtr<ICoreWebView2>::share(view).query<ICoreWebView2_18>()) {
    auto onLaunching = makeCallback<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
        [withSlot](ICoreWebView2*,
                   ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) -> HRESULT {
          args->put_Cancel(TRUE);
          CoTaskString uri, origin;
          args->get_Uri(uri.put());
          args->get_InitiatingOrigin(origin.put());
          BOOL user = FALSE;
          args->get_IsUserInitiated(&user);
          withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
            const std::string from = documentOrigin(origin.utf8());
            if (user && !from.empty() && from == documentOrigin(s.source))
              w.openWithSystem(s, uri.utf8());
          });
          return S_OK;
        });
    if (!onLaunching) return Error{"out of memory"};
    if (HRESULT added = view18->add_LaunchingExternalUriScheme(onLaunching.get(), &token);
        SUCCEEDED(added))
      slot.runtimeAsksToLaunch = true;
  }
  // Downloads come through ICoreWebView2_4; a runtime without it keeps its own.
  if (auto view4 = ComPtr<ICoreWebView2>::share(view).query<ICoreWebView2_4>()) {
    auto onDownload = makeCallback<ICoreWebView2DownloadStartingEventHandler>(
        [withSlot](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
          bool taken = false;
          withSlot([&](Win32Window& w, Win32WebviewSlot& s) {
            taken = true;
            w.downloadStarting(s, args);
          });
          if (!taken) args->put_Cancel(TRUE);
          return S_OK;
        });
    if (!onDownload) return Error{"out of memory"};
    if (HRESULT added = view4->add_DownloadStarting(onDownload.get(), &token); FAILED(added))
      return hresultError("the WebView2 web view refused DownloadStarting", added);
  }

  // Ready once the page script is in place for every document from the first one on.
  auto added = makeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [ref, label](HRESULT result, LPCWSTR) -> HRESULT {
        Win32Window* w = ref.get();
        if (!w || !w->slot(label)) return S_OK;
        if (FAILED(result)) {
          w->webviewCreationFailed(label,
                                   hresultError("the page script cannot be installed", result));
        } else if (w->slot(label)->remaking) {
          w->remade(*w->slot(label));
        } else if (w->popupArgs_) {
          w->popupReady(*w->slot(label));
        } else {
          w->webviewReady(label);
        }
        return S_OK;
      });
  if (!added) return Error{"out of memory"};
  hr =
      view->AddScriptToExecuteOnDocumentCreated(toUtf16(bridge::pageScript()).c_str(), added.get());
  if (FAILED(hr)) return hresultError("the page script cannot be installed", hr);
  return {};
}

void Win32Window::reportSource(Win32WebviewSlot& slot, ICoreWebView2* sender, bool ifChanged) {
  std::string url = sourceOf(sender);
  slot.source = url;
  if (ifChanged ? url == slot.committed : slot.documentReported) return;
  slot.documentReported = true;
  slot.committed = url;
  // May close the web view or the window: nothing of the slot is used after this.
  pageCommitted(slot.label(), std::move(url));
}

void Win32Window::loadUrl(std::string_view webview, const std::string& url) {
  Win32WebviewSlot* s = slot(webview);
  if (!s || !s->core()) return;
  // A pop-up's first page is the one its opener asked for, which the runtime loads itself.
  if (std::exchange(s->popupLoads, false)) return;
  // The host's own navigation: its origin is the platform's for the offline route.
  s->route.hostOpens(url);
  s->core()->Navigate(toUtf16(url).c_str());
}

void Win32Window::evaluateScript(std::string_view webview, const std::string& script) {
  Win32WebviewSlot* s = slot(webview);
  if (!s || !s->core()) return;
  // Nothing comes back; the handler only lets the call complete.
  auto done = makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  s->core()->ExecuteScript(toUtf16(script).c_str(), done.get());
}

void Win32Window::postText(std::string_view webview, const std::string& text) {
  Win32WebviewSlot* s = slot(webview);
  if (!s || !s->core()) return;
  s->core()->PostWebMessageAsString(toUtf16(text).c_str());
}

void Win32Window::closeWindow() {
  // Destroyed from the loop: the core may still be inside a call on this window.
  if (HWND h = hwnd()) PostMessageW(h, WM_CLOSE, 0, 0);
}

Status Win32Window::addWebview(std::string label, RECT bounds, std::string url) {
  if (!isOpen()) return Error{"the window is closed"};
  for (const Window& w : app().windows()) {
    if (w.core()->label() == label || w.core()->hasWebview(label))
      return Error{"a web view labelled " + label + " already exists"};
  }
  if (Status s = startWebview(label, bounds, false); !s) return s;
  navigate(label, std::move(url));
  return {};
}

Status Win32Window::removeWebview(std::string_view webview) {
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const auto& s) { return s->label() == webview; });
  if (it == slots_.end()) return Error{"no web view labelled \"" + std::string(webview) + "\""};
  if (slots_.size() == 1) {
    closeWindow();
    return {};
  }
  dropQuestions(**it);
  std::shared_ptr<Win32WebviewSlot> gone(std::move(*it));
  slots_.erase(it);
  webviewRemoved(gone->label());
  if (gone->controller()) gone->controller()->put_IsVisible(FALSE);
  // Closed from the loop: the call that removes it may have come from this very web view.
  backend_.post([gone] { gone->close(); });
  return {};
}

Status Win32Window::setMinInnerSize(std::optional<LogicalSize> size) {
  if (!isOpen()) return Error{"the window is closed"};
  if (size) {
    window_->setMinInnerSize(size->width, size->height);
  } else {
    window_->setMinInnerSize(std::nullopt, std::nullopt);
  }
  return {};
}

void Win32Window::onResized(int width, int height) {
  // Minimised: nothing to follow, and the proportions must survive it.
  if (width <= 0 || height <= 0) return;
  const SIZE before = client_;
  client_ = {width, height};
  if (before.cx <= 0 || before.cy <= 0) return;
  auto scale = [](LONG v, LONG from, LONG to) {
    return static_cast<LONG>(std::lround(static_cast<double>(v) * to / from));
  };
  layoutPage();
  for (const auto& s : slots_) {
    if (!s->follows() || s->label() == label()) continue;
    RECT b = s->bounds();
    (void)s->setBounds({scale(b.left, before.cx, width), scale(b.top, before.cy, height),
                        scale(b.right, before.cx, width), scale(b.bottom, before.cy, height)});
  }
}

void Win32Window::onFocused() {
  // The keyboard focus belongs to the page while the window has it.
  if (slots_.empty()) return;
  if (ICoreWebView2Controller* c = slots_.front()->controller())
    c->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Win32Window::onDestroying() {
  if (isPopup_) backend_.newWindows().closed();
  // An opener still waiting for this window gets none.
  popupFailed();
  // The engine's windows are children of this one and still exist: close them properly.
  for (auto& s : slots_) dropQuestions(*s);
  std::vector<std::unique_ptr<Win32WebviewSlot>> gone = std::move(slots_);
  slots_.clear();
  for (auto& s : gone) {
    s->close();
    webviewRemoved(s->label());
  }
}

void Win32Window::onDestroyed() {
  std::shared_ptr<detail::WindowCore> self = app().sharedWindow(this);
  app().windowClosed(this);
  // The Win32 window is still inside its window procedure: this object goes from the loop.
  if (self) backend_.post([self = std::move(self)] {});
}

// --- Back end --------------------------------------------------------------------------------

Win32Backend::Win32Backend() = default;
Win32Backend::~Win32Backend() {
  shutDown();
}

Status Win32Backend::init(detail::AppCore& app) {
  app_ = &app;
  // Before any window exists: the manifest declares no DPI awareness.
  enablePerMonitorDpiAwareness();
  auto apartment = webview2::Apartment::enter();
  if (!apartment) return apartment.error();
  apartment_.emplace(std::move(apartment).value());

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Win32Backend::dispatchProcedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kDispatchClass;
  RegisterClassExW(&wc);  // a failure shows as a window that cannot be created
  dispatch_ = CreateWindowExW(0, kDispatchClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, this);
  if (!dispatch_) {
    return Error{"the main loop's message window cannot be created: " +
                 systemErrorText(GetLastError())};
  }
  // The bridge commands that need Win32, after the core's own.
  addWin32Commands(app.commands());
  probes_ =
      std::make_unique<AddressProbes>([this](std::function<void()> fn) { post(std::move(fn)); });
  post([this] { watchNetwork(); });
  return {};
}

LRESULT CALLBACK Win32Backend::dispatchProcedure(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* backend =
        static_cast<Win32Backend*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend));
  } else if (message == kRunPosted) {
    if (auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      backend->runPosted();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32Backend::post(std::function<void()> fn) {
  HWND target = nullptr;
  {
    std::lock_guard<std::mutex> lock(postedLock_);
    if (postClosed_ || !dispatch_) return;
    posted_.push_back(std::move(fn));
    target = dispatch_;
  }
  // A window destroyed meanwhile refuses the message; what was queued is dropped with the loop.
  PostMessageW(target, kRunPosted, 0, 0);
}

void Win32Backend::runPosted() {
  // One message per post; each runs what is queued then, in order.
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(postedLock_);
      if (posted_.empty() || postClosed_) return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
  }
}

Status Win32Backend::run(std::function<void()> onReady) {
  post(std::move(onReady));
  if (quitRequested_) return {};
  looping_ = true;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (preTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  looping_ = false;
  shutDown();
  return {};
}

bool Win32Backend::preTranslate(MSG& message) {
  if (!app_ || !message.hwnd || message.message < WM_KEYFIRST || message.message > WM_KEYLAST)
    return false;
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  for (const Window& w : app_->windows()) {
    auto* window = static_cast<Win32Window*>(w.core().get());
    if (window->hwnd() == root) return window->preTranslate(message);
  }
  return false;
}

void Win32Backend::environmentLost(ICoreWebView2Environment* environment) {
  if (envState_ != EnvState::Ready || environment_.get() != environment) return;
  environment_ = nullptr;
  envState_ = EnvState::None;
}

void Win32Backend::quit() {
  quitRequested_ = true;
  if (looping_) PostQuitMessage(0);
}

void Win32Backend::shutDown() {
  stopWatchingUserPresses();
  // Before the loop's queue closes: a probe that ends later posts nothing.
  probes_.reset();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(postedLock_);
    postClosed_ = true;
    dropped.swap(posted_);
  }
  dropped.clear();
  envWaiting_.clear();
  network_.reset();
  environment_ = nullptr;
  options_ = nullptr;
  HWND dispatch = nullptr;
  {
    std::lock_guard<std::mutex> lock(postedLock_);
    dispatch = std::exchange(dispatch_, nullptr);
  }
  if (dispatch) DestroyWindow(dispatch);
}

void Win32Backend::releaseResources() {
  shutDown();
}

Status Win32Backend::withEnvironment(EnvironmentReady ready) {
  switch (envState_) {
    case EnvState::Ready:
      // From the loop, as while the environment is being made: the window that asks is not in
      // the application's list of windows until its creation has returned.
      post([this, ready = std::move(ready)] {
        if (environment_) {
          ready(environment_.get());
        } else {
          ready(Error{"the web engine has shut down"});
        }
      });
      return {};
    case EnvState::Failed:
      return *envError_;
    case EnvState::Pending:
      envWaiting_.push_back(std::move(ready));
      return {};
    case EnvState::None:
      break;
  }
  if (Status started = startEnvironment(); !started) return started;
  envWaiting_.push_back(std::move(ready));
  return {};
}

Status Win32Backend::startEnvironment() {
  if (envState_ == EnvState::Failed) return *envError_;
  if (envState_ != EnvState::None) return {};
  // Found and judged by its version before any window is made: without a usable runtime the
  // one-line error comes alone.
  auto engine = webview2::loadInstalledRuntime();
  if (!engine) return engine.error();
  // The profile's folder, made when the first web view is: the user's alone, and what the
  // engine makes there inherits that.
  if (auto path = userDataFolderPath(app_->context().config.identifier))
    if (Status made = files::makePrivateFolder(toUtf8(*path)); !made) return made;
  auto folder = prepareUserDataFolder(app_->context().config.identifier);
  if (!folder) return folder.error();
  const std::wstring origin = toUtf16(bridge::kLocalOrigin);
  options_ = makeEnvironmentOptions(
      {{toUtf16(bridge::kLocalScheme), /*treatAsSecure=*/true, /*hasAuthority=*/true, {origin}}});
  // From the loop, always: a runtime may complete before the creating call returns, while the
  // window that asked is not yet in the application's list.
  auto handler = makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        post([this, result, kept = ComPtr<ICoreWebView2Environment>::share(environment)] {
          environmentCompleted(result, kept.get());
        });
        return S_OK;
      });
  if (!options_ || !handler) return Error{"out of memory"};
  envState_ = EnvState::Pending;
  Status started =
      webview2::startEnvironment(engine.value(), folder.value() ? folder.value()->c_str() : nullptr,
                                 options_.get(), handler.get());
  if (!started) {
    envState_ = EnvState::None;
    options_ = nullptr;
    return started.error();
  }
  return {};
}

void Win32Backend::environmentCompleted(HRESULT result, ICoreWebView2Environment* environment) {
  std::optional<Error> failure;
  // Custom schemes were judged by the runtime's version before it was asked for anything.
  if (FAILED(result) || !environment) {
    failure = hresultError("the WebView2 environment cannot be created",
                           FAILED(result) ? result : E_POINTER);
  }
  options_ = nullptr;
  std::vector<EnvironmentReady> waiting = std::move(envWaiting_);
  envWaiting_.clear();
  if (failure) {
    envState_ = EnvState::Failed;
    envError_ = *failure;
    for (auto& ready : waiting) ready(*failure);
    return;
  }
  envState_ = EnvState::Ready;
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  for (auto& ready : waiting) ready(environment_.get());
}

HRESULT Win32Backend::serveLocal(ICoreWebView2WebResourceRequestedEventArgs* args, bool allowed) {
  if (!app_ || !environment_) return E_FAIL;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put())))
    return E_FAIL;
  const std::string url = uri.utf8();
  const Context& ctx = app_->context();
  LocalResponse answer;
  if (!allowed) {
    // Refused outright: nothing of the local origin reaches a document of another origin.
    answer.status = 403;
  } else if (bridge::isLocalUrl(url)) {
    answer = serveLocalRequest(ctx.assets, ctx.config.contentSecurityPolicy,
                               std::string_view(url).substr(bridge::kLocalOrigin.size()),
                               ctx.config.addHashSourcesToPolicy);
  }
  std::string headers;
  if (!answer.contentType.empty()) headers += "Content-Type: " + answer.contentType;
  if (answer.contentSecurityPolicy) {
    if (!headers.empty()) headers += "\r\n";
    headers += "Content-Security-Policy: " + *answer.contentSecurityPolicy;
  }
  // Agile: the runtime may read it from a thread of its own.
  ComPtr<IStream> content;
  if (!answer.body.empty()) {
    content = webview2::makeBodyStream(std::string(answer.body.begin(), answer.body.end()));
    if (!content) return E_OUTOFMEMORY;
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT hr =
      environment_->CreateWebResourceResponse(content.get(), answer.status,
                                              answer.status == 200   ? L"OK"
                                              : answer.status == 403 ? L"Forbidden"
                                                                     : L"Not Found",
                                              toUtf16(headers).c_str(), response.put());
  if (FAILED(hr)) return hr;
  return args->put_Response(response.get());
}

Result<std::shared_ptr<detail::WindowCore>> Win32Backend::createWindow(
    detail::AppCore& app, const WindowAttributes& attributes) {
  // The runtime first: no window shows before it is found, and none without it.
  if (Status started = startEnvironment(); !started) return started.error();
  auto window = std::make_shared<Win32Window>(*this, app, attributes.label);
  const std::optional<Image>& icon = attributes.icon ? attributes.icon : defaultWindowIcon(app);
  if (Status opened = window->open(attributes, icon); !opened) return opened.error();
  RECT client{};
  GetClientRect(window->hwnd(), &client);
  if (Status started = window->startWebview(attributes.label, client, true); !started) {
    // Nothing of a half-made window may stay; its end is not reported.
    window.reset();
    return started.error();
  }
  return std::shared_ptr<detail::WindowCore>(window);
}

}  // namespace orvela::host::win32

namespace orvela::host {

std::unique_ptr<detail::Backend> detail::makeDefaultBackend() {
  return std::make_unique<win32::Win32Backend>();
}

// On Windows the default icon is the executable's own icon group, which the system scales.
std::optional<Image> loadDefaultWindowIcon(std::span<const EncodedIcon>) {
  return win32::loadDefaultWindowIcon(GetModuleHandleW(nullptr));
}

}  // namespace orvela::host
