#pragma once
// The Win32 + WebView2 back end. Internal to host/win32: the commands see only win32_window.h.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/backend.h"
#include "host/core/crash_recovery.h"
#include "host/core/new_window.h"
#include "host/core/offline_route.h"
#include "host/core/page_bridge.h"
#include "host/core/permissions.h"
#include "host/core/schemes.h"
#include "host/core/session_history.h"
#include "host/core/shell_keys.h"
#include "host/core/site_zoom.h"
#include "host/win32/address_probe.h"
#include "host/win32/network_watch.h"
#include "host/win32/shell_bars.h"
#include "host/win32/shell_find.h"
#include "host/win32/webview2/com_ptr.h"
#include "host/win32/webview2/environment_options.h"
#include "host/win32/webview2/loader.h"
#include "host/win32/webview2/webview2.h"
#include "host/win32/win32_window.h"
#include "host/win32/window.h"

namespace orvela::host::win32 {

using webview2::COREWEBVIEW2_PROCESS_FAILED_KIND;
using webview2::ICoreWebView2ContentLoadingEventArgs;
using webview2::ICoreWebView2Environment;
using webview2::ICoreWebView2NavigationCompletedEventArgs;
using webview2::ICoreWebView2NavigationStartingEventArgs;
using webview2::ICoreWebView2WebResourceRequestedEventArgs;

class Win32Backend;
class Win32Window;

// The window core a handler belongs to, when the window is still there.
struct WindowRef {
  std::weak_ptr<detail::AppCore> app;
  const Win32Window* window;
  Win32Window* get() const;
};

// One web view of a window: pending until its controller has arrived and the page script is in
// place, then ready.
class Win32WebviewSlot final : public Win32Webview {
 public:
  Win32WebviewSlot(Win32Window& window, std::string label, RECT bounds, bool follow)
      : window_(window), label_(std::move(label)), bounds_(bounds), follow_(follow) {}
  ~Win32WebviewSlot() override;

  const std::string& label() const override { return label_; }
  Win32WindowCore& window() const override;
  ICoreWebView2Controller* controller() const override { return controller_.get(); }
  ICoreWebView2* core() const override { return view_.get(); }
  RECT bounds() const override { return bounds_; }
  Status setBounds(RECT bounds) override;
  void setAutoResize(bool follow) override { follow_ = follow; }

  bool follows() const { return follow_; }
  Win32Window& owner() const { return window_; }
  // Takes the engine's objects over once the controller has come.
  void attach(webview2::ComPtr<ICoreWebView2Controller> controller,
              webview2::ComPtr<ICoreWebView2> view);
  // Closes the controller (it drops every handler we registered); the slot keeps its label.
  void close();
  // The engine's objects went with its browser process: closed, to be made again.
  void detach();
  bool closed() const { return closed_; }

  // The address of the document last reported to the core as committed (followed through its
  // same-document changes), and whether the navigation under way has reported its document yet.
  std::string committed;
  bool documentReported = false;
  // The address the web view shows now (also after a same-document change).
  std::string source;
  // Whether the page's process went and the web view loads again by itself.
  CrashRecovery crash;
  // The offline page standing in for an address that could not be reached.
  OfflineRoute route{std::string(bridge::kLocalOrigin) + "/"};
  // The host brings the offline page back after the runtime's error page replaced it: not the
  // page's own reload.
  bool restoringOffline = false;
  // The entries of the web view's history, and whether the navigation under way committed the
  // runtime's error page (shell_history.cpp).
  SessionHistory history;
  bool errorPageShown = false;
  // The navigation under way, and whether a document of its own (not an error page) showed.
  UINT64 navigationId = 0;
  bool navigationShowed = false;
  // The signs of the top-level load under way: a platform that does not answer.
  LoadSigns signs;
  UINT_PTR stallTimer = 0;
  // The host's own try of the failed address before a retry navigates (shell_window.cpp): the
  // number of the one under way, 0 for none.
  std::uint64_t probe = 0;
  // A reload after the page's process went, and the bar that says so.
  bool reloadingAfterCrash = false;
  BarStack::Id crashBar = 0;
  // A new controller is on its way after the browser process went; the page to load in it.
  bool remaking = false;
  std::string remakeAddress;
  // The address of the navigation under way.
  std::string navigationUri;
  // A pop-up's web view: the runtime loads the opener's address in it, not the core.
  bool popupLoads = false;
  // Permission requests waiting for the user, each on its bar.
  struct Question {
    webview2::ComPtr<webview2::ICoreWebView2PermissionRequestedEventArgs> args;
    // A download's question instead: cancel settles it as refused.
    webview2::ComPtr<webview2::ICoreWebView2DownloadStartingEventArgs> downloadArgs;
    std::function<void()> cancel;
    webview2::ComPtr<webview2::ICoreWebView2Deferral> deferral;
    BarStack::Id bar = 0;
    void settle(webview2::COREWEBVIEW2_PERMISSION_STATE state);
  };
  std::vector<std::shared_ptr<Question>> questions;
  std::size_t downloadQuestions = 0;
  // Another application's scheme (shell_schemes.cpp): the one question shown, and the gate that
  // lets one start (or question) through per press of the user's into this web view.
  std::weak_ptr<Question> schemeQuestion;
  schemes::GestureGate gesture;
  // The runtime raises LaunchingExternalUriScheme (ICoreWebView2_18) for this web view.
  bool runtimeAsksToLaunch = false;
  // The last navigation that went (by a redirect too) to another application's scheme: the
  // runtime ends it failed, which is no failed load of the page that stays.
  std::optional<UINT64> leftForApplication;
  // The notice of the last address asked for with no press of the user's.
  BarStack::Id withoutPressBar = 0;
  // Downloads under way (shell_downloads.cpp).
  struct Download;
  std::vector<std::shared_ptr<Download>> downloads;

 private:
  Win32Window& window_;
  std::string label_;
  RECT bounds_;
  bool follow_;
  bool closed_ = false;
  webview2::ComPtr<ICoreWebView2Controller> controller_;
  webview2::ComPtr<ICoreWebView2> view_;
};

class Win32Window final : public Win32WindowCore {
 public:
  Win32Window(Win32Backend& backend, detail::AppCore& app, std::string label);
  ~Win32Window() override;

  // --- WindowCore ---
  bool isOpen() const override { return window_ && window_->isOpen(); }
  Status restoreIfMinimised() override;
  Status setFocus() override;
  Result<std::string> title() const override;

  // --- Win32WindowCore ---
  HWND hwnd() const override { return window_ ? window_->hwnd() : nullptr; }
  double scaleFactor() const override;
  Win32Webview* findView(std::string_view webview) override;
  Status addWebview(std::string label, RECT bounds, std::string url) override;
  Status removeWebview(std::string_view webview) override;
  // The smallest client area in logical pixels at the window's DPI; nothing lifts the bound.
  Status setMinInnerSize(std::optional<LogicalSize> size) override;

  Win32Backend& backend() const { return backend_; }
  Win32WebviewSlot* slot(std::string_view webview) const;
  BarStack* bars() const { return bars_.get(); }
  FindBar* findBar() const { return find_.get(); }
  // The bars' keyboard, for a message on its way to this window or its children.
  bool preTranslate(MSG& message);
  const std::vector<std::unique_ptr<Win32WebviewSlot>>& slots() const { return slots_; }

  // The system says the network is up: one attempt at once where the offline page shows
  // (shell_network.cpp).
  void networkBack();

  // Makes the Win32 window; the first web view is added by the back end.
  Status open(const WindowAttributes& attributes, const std::optional<Image>& icon);
  // Starts making a web view; it reports through webviewAdded now and webviewReady or
  // webviewFailed later.
  Status startWebview(std::string label, RECT bounds, bool follow);
  // The controller for a slot arrived (or failed).
  void controllerCompleted(const std::string& label, HRESULT result,
                           ICoreWebView2Controller* controller);
  void webviewCreationFailed(const std::string& label, Error error);

 private:
  void loadUrl(std::string_view webview, const std::string& url) override;
  void evaluateScript(std::string_view webview, const std::string& script) override;
  void postText(std::string_view webview, const std::string& text) override;
  void closeWindow() override;

  void onResized(int width, int height);
  void onFocused();
  void onDestroying();
  void onDestroyed();
  // Registers the handlers and settings of a new web view, then injects the page script.
  Status configure(Win32WebviewSlot& slot);
  // A new document may show in the web view: reports it once per navigation.
  // ifChanged: only when the address differs from the last one reported.
  void reportSource(Win32WebviewSlot& slot, ICoreWebView2* sender, bool ifChanged);

  // --- The shell's decisions (shell_window.cpp) ---
  // Bounds of the window's own web view: the client area below the bars.
  void layoutPage();
  void focusPage(int reason);
  void navigationStarted(Win32WebviewSlot& slot, ICoreWebView2NavigationStartingEventArgs* args,
                         const std::string& target, bool redirect);
  void contentLoading(Win32WebviewSlot& slot, ICoreWebView2* sender,
                      ICoreWebView2ContentLoadingEventArgs* args);
  void navigationCompleted(Win32WebviewSlot& slot, ICoreWebView2NavigationCompletedEventArgs* args);
  void processFailed(Win32WebviewSlot& slot, ICoreWebView2* sender,
                     COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void showCrashBar(Win32WebviewSlot& slot, bool offerReload, const char* detail);
  // Asks the load's signs again when they may change; a stalled platform load gives way to the
  // offline page.
  void watchLoad(Win32WebviewSlot& slot);
  void checkLoad(const std::string& label);
  // A retry the offline route asked for: the address is tried off the loop first, and the web
  // view navigates only when its server answered; one try at once per web view.
  void retryAddress(Win32WebviewSlot& slot, const std::string& address);
  void probeEnded(const std::string& label, std::uint64_t probe, ProbeOutcome outcome);
  // Another navigation wins over the try under way: its result is dropped.
  void dropProbe(Win32WebviewSlot& slot);
  // New windows (shell_popup.cpp): a window of ours for the request, handed to the runtime with
  // put_NewWindow once its web view is ready. False when none can be made.
  bool openPopup(webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
  // The platform's address (the first page the program opened), empty for a local one.
  std::string platform() const;
  // The main window names another site's page in a bar; an in-app window hands it to the
  // browser and closes. True when the navigation is to go no further.
  bool leavesPlatform(Win32WebviewSlot& slot, const std::string& target);
  void sayWhenOutsidePlatform(Win32WebviewSlot& slot, const std::string& address);
  BarStack::Id otherSiteBar_ = 0;
  bool isPopup_ = false;
  HWND opener_ = nullptr;  // a pop-up's: the window whose page opened it
  // The per-press and open-window bounds; says so in a bar when a window is refused.
  bool admitWindow(OpenIn where);
  BarStack::Id tooManyWindowsBar_ = 0;  // said once while it shows, however many were refused
  // The local origin's requests: answered for the slot's own pages, refused to others.
  Status serveLocalOrigin(Win32WebviewSlot& slot);
  void popupReady(Win32WebviewSlot& slot);
  void popupFailed();
  webview2::ComPtr<webview2::ICoreWebView2NewWindowRequestedEventArgs> popupArgs_;
  webview2::ComPtr<webview2::ICoreWebView2Deferral> popupDeferral_;

  // Permission questions (shell_permissions.cpp); a question belongs to the document that asked.
  void permissionRequested(Win32WebviewSlot& slot,
                           webview2::ICoreWebView2PermissionRequestedEventArgs* args);
  void dropQuestions(Win32WebviewSlot& slot);
  // "Permissões deste site…" in the page's context menu, and what it shows
  // (shell_site_permissions.cpp).
  Status offerSitePermissions(Win32WebviewSlot& slot);
  void addSitePermissionsItem(Win32WebviewSlot& slot,
                              webview2::ICoreWebView2ContextMenuRequestedEventArgs* args);
  void showSitePermissions(const std::string& address);
  std::vector<BarStack::Id> sitePermissionBars_;
  // Addresses for another application (shell_schemes.cpp): mail, telephone and messages at
  // once, another registered scheme after a question naming its application, paths never; one
  // per press of the user's in this web view.
  void openWithSystem(Win32WebviewSlot& slot, const std::string& uri);
  // Whether a navigation to uri may go on until the runtime's LaunchingExternalUriScheme, which
  // names the document that started it: only a scheme Windows has an application for.
  bool launchWaitsForRuntime(Win32WebviewSlot& slot, const std::string& uri) const;
  // The page asked for another application with no press of the user's: nothing opens, and the
  // window says so (one such notice at a time).
  void refusedWithoutPress(Win32WebviewSlot& slot, const std::string& uri);
  // Downloads (shell_downloads.cpp).
  void downloadStarting(Win32WebviewSlot& slot,
                        webview2::ICoreWebView2DownloadStartingEventArgs* args);
  bool startDownload(Win32WebviewSlot& slot, webview2::ICoreWebView2DownloadStartingEventArgs* args,
                     webview2::ComPtr<webview2::ICoreWebView2DownloadOperation> operation,
                     const std::string& name, const std::string& folder);
  void downloadEnded(Win32WebviewSlot::Download& download, bool completed);

  // The find bar and the search in the page (shell_find.cpp); closeFind: false when not open.
  void openFind();
  bool closeFind();
  void searchPage(const std::string& text, int wanted);
  std::unique_ptr<FindBar> find_;
  unsigned findSequence_ = 0;

  // The window's keys and mouse buttons (shell_keys.cpp).
  Status listenToKeys(Win32WebviewSlot& slot);
  WindowRef windowRef();
  // A document of address committed: the zoom its site was left at.
  void siteCommitted(Win32WebviewSlot& slot, const std::string& address);
  bool acceleratorKey(Win32WebviewSlot& slot, UINT key, bool down);
  // F6 (byBar) or Tab out of the page: the find bar, then the bars (backward: from the last).
  bool focusBarsFromPage(bool forward, bool byBar = false);
  bool appCommand(int command);
  void perform(ShellAction action, Win32WebviewSlot& slot);
  // Back (-1) or forward (1) past the entries the offline route left (shell_history.cpp).
  void goThroughHistory(Win32WebviewSlot& slot, int direction);
  // The zoom the user chose, said for a moment in a bar of its own.
  void flashZoom(double level);
  static void CALLBACK zoomTextDone(HWND, UINT, UINT_PTR timer, DWORD);
  BarStack::Id zoomBar_ = 0;
  UINT_PTR zoomTimer_ = 0;
  // The browser process went: a new controller for the slot, and its page loaded again.
  void remakeWebview(const std::string& label);
  void remade(Win32WebviewSlot& slot);
  void remakeFailed(Win32WebviewSlot& slot);
  // Asks the environment for a controller for the slot; it arrives at controllerCompleted.
  Status requestController(const std::string& label);

  Win32Backend& backend_;
  std::unique_ptr<TopLevelWindow> window_;
  std::vector<std::unique_ptr<Win32WebviewSlot>> slots_;
  std::unique_ptr<BarStack> bars_;
  SIZE client_{0, 0};
};

class Win32Backend final : public detail::Backend {
 public:
  Win32Backend();
  ~Win32Backend() override;

  Status init(detail::AppCore& app) override;
  Status run(std::function<void()> onReady) override;
  void quit() override;
  Result<std::shared_ptr<detail::WindowCore>> createWindow(
      detail::AppCore& app, const WindowAttributes& attributes) override;
  void post(std::function<void()> fn) override;
  void releaseResources() override;

  detail::AppCore* app() const { return app_; }
  // The one environment every web view shares: made on first use; requests wait until it is.
  using EnvironmentReady = std::function<void(Result<ICoreWebView2Environment*>)>;
  Status withEnvironment(EnvironmentReady ready);
  ICoreWebView2Environment* environment() const { return environment_.get(); }
  NewWindowBudget& newWindows() { return newWindows_; }
  // The host's own tries of addresses (address_probe.h); null once the back end has ended.
  AddressProbes* probes() const { return probes_.get(); }
  // The answers to permission questions, kept in the profile folder.
  PermissionStore& permissions();
  // The zoom the user left each site at, kept in the profile folder (shell_keys.cpp).
  SiteZoom& siteZoom();
  // The browser process behind environment went: the next web view makes a new environment.
  void environmentLost(ICoreWebView2Environment* environment);

  // Serves one request on the local origin; one the asking web view may not open gets 403.
  HRESULT serveLocal(ICoreWebView2WebResourceRequestedEventArgs* args, bool allowed);

 private:
  // Keys on their way to a window of ours that its bars take.
  bool preTranslate(MSG& message);
  static LRESULT CALLBACK dispatchProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void runPosted();
  void environmentCompleted(HRESULT result, ICoreWebView2Environment* environment);
  // Finds the runtime and starts making the environment unless that is under way or done.
  Status startEnvironment();
  void shutDown();
  // Listens for the network's return (shell_network.cpp).
  void watchNetwork();

  detail::AppCore* app_ = nullptr;
  std::optional<webview2::Apartment> apartment_;
  HWND dispatch_ = nullptr;  // message-only window that runs what post() queued
  std::mutex postedLock_;
  std::deque<std::function<void()>> posted_;
  bool postClosed_ = false;
  bool looping_ = false;
  bool quitRequested_ = false;

  // Environment: not started, under way (requests wait), made, or failed.
  enum class EnvState { None, Pending, Ready, Failed };
  EnvState envState_ = EnvState::None;
  std::optional<Error> envError_;
  std::vector<EnvironmentReady> envWaiting_;
  webview2::ComPtr<webview2::EnvironmentOptions> options_;
  webview2::ComPtr<ICoreWebView2Environment> environment_;
  std::unique_ptr<PermissionStore> permissions_;
  std::unique_ptr<SiteZoom> siteZoom_;
  NewWindowBudget newWindows_;
  std::unique_ptr<NetworkWatch> network_;
  std::unique_ptr<AddressProbes> probes_;
};

}  // namespace orvela::host::win32
