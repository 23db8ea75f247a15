// One web view's side of the shell: failed loads and the offline page, navigations and new
// windows, the mouse, a page whose process died, permission requests and the context menu.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "host/access/access_table.h"
#include "host/core/crash_recovery.h"
#include "host/core/new_window.h"
#include "host/core/offline_route.h"
#include "host/core/page_bridge.h"
#include "host/core/site_zoom.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/shell.h"
#include "host/gtk/shell_load.h"

namespace orvela::host::gtk {

namespace {

constexpr const char* kShellViewKey = "orvela-shell-view";
constexpr const char* kDevToolsCommand = "webview|internal_toggle_devtools";
constexpr const char* kReloadedNotice = kPageReloadedNotice;
constexpr const char* kTooManyWindows = kTooManyWindowsNotice;

// WebKitGTK reports the network library's own errors (GIO, its resolver and TLS) as they are.
LoadFailure failureOf(const GError* error) {
  if (!error) return LoadFailure::Other;
  if (error->domain == G_RESOLVER_ERROR) {
    return error->code == G_RESOLVER_ERROR_INTERNAL ? LoadFailure::Other
                                                    : LoadFailure::NameNotResolved;
  }
  if (error->domain == G_TLS_ERROR) {
    return error->code == G_TLS_ERROR_BAD_CERTIFICATE ? LoadFailure::Certificate
                                                      : LoadFailure::Other;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailure::NameNotResolved;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailure::ConnectionRefused;
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
        return LoadFailure::ConnectionReset;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailure::TimedOut;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailure::NetworkUnreachable;
      case G_IO_ERROR_CANCELLED:
        return LoadFailure::Cancelled;
      case G_IO_ERROR_PARTIAL_INPUT:
        return LoadFailure::Truncated;
      default:
        return LoadFailure::Other;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    return LoadFailure::Cancelled;
  }
  return LoadFailure::Other;
}

// The zoom kept per site, in the data folder the engine keeps its profile in.
struct ShellZoom {
  std::shared_ptr<SiteZoom> levels;
};

SiteZoom& zoomOf(GtkBackend& backend) {
  App app(backend.app()->shared_from_this());
  if (auto* held = app.state<ShellZoom>()) return *held->levels;
  std::string path;
  if (auto context = backend.webContext()) {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context.value());
    const char* folder = data ? webkit_website_data_manager_get_base_data_directory(data) : nullptr;
    if (folder && *folder) path = std::string(folder) + "/zoom.json";
  }
  app.manage(ShellZoom{std::make_shared<SiteZoom>(SiteZoom::load(path))});
  return *app.state<ShellZoom>()->levels;
}

class ShellView {
 public:
  ShellView(GtkBackend& backend, WebKitWebView* view, std::shared_ptr<ShellWindow> shell,
            ShellIdentity identity)
      : backend_(backend),
        view_(view),
        shell_(std::move(shell)),
        identity_(std::move(identity)),
        route_(std::string(bridge::kLocalOrigin) + "/") {}

  ~ShellView() {
    if (signsTimer_) g_source_remove(signsTimer_);
    if (network_) g_signal_handlers_disconnect_by_data(network_, this);
    if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  }
  ShellView(const ShellView&) = delete;
  ShellView& operator=(const ShellView&) = delete;

  void connect() {
    if (auto shell = shell_.lock()) line_.emplace(shell->overlay());
    if (WebKitUserContentManager* content = watchFirstPaint(view_, &ShellView::onPainted, this)) {
      content_.reset(G_OBJECT(g_object_ref(content)));
    }
    network_ = g_network_monitor_get_default();
    g_signal_connect(network_, "network-changed", G_CALLBACK(&ShellView::onNetworkChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&ShellView::onLoadFailed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&ShellView::onLoadChanged), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&ShellView::onDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&ShellView::onCreate), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&ShellView::onProcessGone), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&ShellView::onPermission), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&ShellView::onContextMenu), this);
    g_signal_connect(view_, "focus-in-event", G_CALLBACK(&ShellView::onFocusIn), this);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(&ShellView::onScroll), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&ShellView::onButton), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(&ShellView::onKeyPress), this);
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(&ShellView::onZoomChanged), this);
    g_signal_connect(view_, "destroy", G_CALLBACK(&ShellView::onDestroy), this);
  }

  // The host itself sends the view to uri.
  void hostOpens(const std::string& uri) { route_.hostOpens(uri); }

 private:
  // --- Loads: the progress line, a platform that does not answer, the network's return -------

  static LoadSigns::Clock::time_point now() { return LoadSigns::Clock::now(); }

  // Shows what the load's stage calls for, and looks again when that may change by itself.
  void updateSigns() {
    if (signsTimer_) {
      g_source_remove(signsTimer_);
      signsTimer_ = 0;
    }
    const auto at = now();
    if (signs_.stalled(at)) {
      const char* uri = webkit_web_view_get_uri(view_);
      auto step = route_.stalled(uri ? uri : "");
#ifdef ORVELA_TEST_BUILD
      testReport(backend_, "stalled", testLabel(), uri ? uri : "", "");
#endif
      if (step.kind == OfflineRoute::Step::Kind::ShowOfflinePage ||
          step.kind == OfflineRoute::Step::Kind::KeepOfflinePage) {
        // Stopping reports the load as cancelled, which the route leaves alone.
        webkit_web_view_stop_loading(view_);
        signs_.ended();
        if (step.kind == OfflineRoute::Step::Kind::ShowOfflinePage)
          navigateAsHost(view_, step.address);
        return;
      }
    }
    showProgress(signs_.showsProgress(at));
    if (auto next = signs_.nextCheck(at)) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - at).count();
      signsTimer_ = g_timeout_add(
          static_cast<guint>(std::max<decltype(wait)>(wait, 1)),
          [](gpointer data) -> gboolean {
            auto* self = static_cast<ShellView*>(data);
            self->signsTimer_ = 0;
            self->updateSigns();
            return G_SOURCE_REMOVE;
          },
          this);
    }
  }

  void showProgress(bool shown) {
    if (!line_ || line_->shown() == shown) return;
    line_->show(shown);
#ifdef ORVELA_TEST_BUILD
    const char* uri = webkit_web_view_get_uri(view_);
    testReport(backend_, shown ? "progress-shown" : "progress-hidden", testLabel(), uri ? uri : "",
               "");
#endif
  }

  static void onPainted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
#ifdef ORVELA_TEST_BUILD
    const char* uri = webkit_web_view_get_uri(self->view_);
    testReport(self->backend_, "painted", self->testLabel(), uri ? uri : "", "");
#endif
    self->signs_.painted();
    self->updateSigns();
  }

  static void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    if (!available) return;
    auto step = self->route_.networkBack();
#ifdef ORVELA_TEST_BUILD
    testReport(self->backend_, "network-back", self->testLabel(), step.address,
               step.kind == OfflineRoute::Step::Kind::LoadAddress ? "retry" : "");
#endif
    if (step.kind != OfflineRoute::Step::Kind::LoadAddress) return;
    webkit_web_view_load_uri(self->view_, step.address.c_str());
  }

  // A document the server sent empty, or shorter than it said: nothing the engine could show,
  // and the engine reports the load as finished all the same.
  void checkDocumentWhole() {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
    if (!resource) return;
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    const char* uri = webkit_web_view_get_uri(view_);
    if (!response || !uri || !route_.isPlatform(uri)) return;
    const guint status = webkit_uri_response_get_status_code(response);
    if (status < 200 || status >= 300) return;
    // A coded body's announced length is that of the coded bytes, not of what is shown.
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const bool coded = headers && soup_message_headers_get_one(headers, "Content-Encoding");
    const guint64 announced = coded ? 0 : webkit_uri_response_get_content_length(response);
    struct Check {
      GObjectPtr<GObject> view;
      guint64 announced;
    };
    webkit_web_resource_get_data(
        resource, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Check> check(static_cast<Check*>(data));
          gsize length = 0;
          GError* error = nullptr;
          guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result,
                                                              &length, &error);
          // The engine hands an empty document over as one NUL.
          const bool empty = length == 0 || (length == 1 && bytes && bytes[0] == 0);
          g_free(bytes);
          if (error) {
            g_error_free(error);
            return;
          }
          if (!empty && (check->announced == 0 || length >= check->announced)) return;
          // The view may be gone, or elsewhere, by now.
          auto* self = static_cast<ShellView*>(g_object_get_data(check->view.get(), kShellViewKey));
          if (!self ||
              webkit_web_view_get_main_resource(self->view_) != WEBKIT_WEB_RESOURCE(source)) {
            return;
          }
          const char* at = webkit_web_view_get_uri(self->view_);
          auto step = self->route_.incompleteDocument(at ? at : "");
#ifdef ORVELA_TEST_BUILD
          testReport(self->backend_, "incomplete-document", self->testLabel(), at ? at : "",
                     std::to_string(length) + "/" + std::to_string(check->announced));
#endif
          if (step.kind == OfflineRoute::Step::Kind::ShowOfflinePage) {
            self->navigateAsHost(self->view_, step.address);
          }
        },
        new Check{GObjectPtr<GObject>(G_OBJECT(g_object_ref(view_))), announced});
  }

  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                               GError* error, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    const LoadFailure failure = failureOf(error);
    self->loadFailed_ = true;
    // A cancelled load may have been replaced by one under way already.
    if (failure != LoadFailure::Cancelled || !webkit_web_view_is_loading(view)) {
      self->signs_.ended();
      self->updateSigns();
    }
    auto step = self->route_.loadFailed(uri ? uri : "", failure, event != WEBKIT_LOAD_COMMITTED);
#ifdef ORVELA_TEST_BUILD
    testReport(self->backend_, "load-failed", self->testLabel(), uri ? uri : "",
               error ? error->message : "");
#endif
    if (step.kind == OfflineRoute::Step::Kind::KeepOfflinePage) return TRUE;
    if (step.kind != OfflineRoute::Step::Kind::ShowOfflinePage) return FALSE;
    // Instead of the engine's error page; the host's own navigation, the one way a window that
    // shows a remote page may reach the local origin.
    self->navigateAsHost(view, step.address);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    // (Where another document navigates this one, the address shows first when it commits.)
    if ((event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED ||
         event == WEBKIT_LOAD_COMMITTED) &&
        self->identity_.windowLabel.empty() && self->keepPopupOnPlatform(view)) {
      return;
    }
#ifdef ORVELA_TEST_BUILD
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
      const char* at = webkit_web_view_get_uri(view);
      testReport(self->backend_, event == WEBKIT_LOAD_STARTED ? "load-started" : "committed",
                 self->testLabel(), at ? at : "", "");
    }
#endif
    if (event == WEBKIT_LOAD_STARTED) {
      self->loadFailed_ = false;
      self->signs_.started(now());
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      const char* uri = webkit_web_view_get_uri(view);
      self->committedUri_ = uri ? uri : "";
      self->route_.committed(self->committedUri_);
      self->signs_.committed(now());
      // A question belongs to the document that asked it.
      if (auto shell = self->shell_.lock()) shell->dropQuestions(view);
      self->sayWhenOutsidePlatform(view);
      self->applySiteZoom(view);
    } else if (event == WEBKIT_LOAD_FINISHED) {
      self->signs_.ended();
      if (!self->loadFailed_) self->checkDocumentWhole();
      if (self->reloadingAfterCrash_) {
        self->reloadingAfterCrash_ = false;
        self->hidePanel();
        if (auto shell = self->shell_.lock()) shell->notify(kReloadedNotice);
      }
    }
    self->updateSigns();
  }

  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // The top document's answer has come: it is no longer a platform that does not answer.
      if (webkit_response_policy_decision_is_main_frame_main_resource(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
#ifdef ORVELA_TEST_BUILD
        const char* at = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(
            WEBKIT_RESPONSE_POLICY_DECISION(decision)));
        testReport(self->backend_, "answered", self->testLabel(), at ? at : "", "");
#endif
        self->signs_.answered(now());
        self->updateSigns();
        // The engine would drop a top document it cannot show without a word; a browser offers
        // it as a download (and the download's own rules ask where they must).
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
          webkit_policy_decision_download(decision);
          return TRUE;
        }
      }
      return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = target ? target : "";
    const bool gesture = webkit_navigation_action_is_user_gesture(action);

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      OpenIn where = self->decideWindow(uri, action);
      if (where == OpenIn::AppWindow) return FALSE;  // the engine goes on to "create"
      webkit_policy_decision_ignore(decision);
      if (self->admitted(where)) self->outside(where, uri);
      return TRUE;
    }

    // Redirects too: a sign-in may end in an application's own scheme.
    if (OpenIn where = decideNavigation(uri, gesture, bridge::kLocalScheme);
        where != OpenIn::CurrentView) {
      webkit_policy_decision_ignore(decision);
      self->outside(where, uri);
      return TRUE;
    }
    if (webkit_navigation_action_is_redirect(action)) return FALSE;
    auto step = self->route_.navigationRequested(uri);
    if (step.kind != OfflineRoute::Step::Kind::LoadAddress) return FALSE;
    // The offline page's retry: one attempt at the address it stands in for.
    webkit_policy_decision_ignore(decision);
    webkit_web_view_load_uri(view, step.address.c_str());
    return TRUE;
  }

  // Whether the program's budget of new windows lets this one open; says so when it does not.
  bool admitted(OpenIn where) {
    if (!backend_.app()) return false;
    if (newWindowsOf(backend_).budget.admit(gesture_, where)) return true;
    if (auto shell = shell_.lock()) shell->notify(kTooManyWindows);
    return false;
  }

  std::string platform() const {
    if (!backend_.app()) return {};
    auto* held =
        static_cast<PlatformAddress*>(backend_.app()->lookupState(typeid(PlatformAddress)));
    return held ? held->address : std::string();
  }

  // An address the view does not show: the browser's, or another application's.
  void outside(OpenIn where, const std::string& uri) {
    auto shell = shell_.lock();
    if (where == OpenIn::SystemHandler) {
      openWithSystem(shell.get(), view_,
                     identity_.windowLabel.empty() ? "popup" : identity_.windowLabel, committedUri_,
                     uri);
    } else {
      openOutside(shell.get(), where, uri);
    }
  }

  // The site's own zoom, as the user left it there (also in an earlier run).
  void applySiteZoom(WebKitWebView* view) {
    if (!backend_.app()) return;
    const double level = zoomOf(backend_).levelFor(committedUri_);
    if (std::abs(webkit_web_view_get_zoom_level(view) - level) < 1e-3) return;
    applyingZoom_ = true;
    webkit_web_view_set_zoom_level(view, level);
    applyingZoom_ = false;
  }

  // The user zoomed (keys, the wheel): kept for the site, and said for a moment.
  static void onZoomChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    if (self->applyingZoom_ || !self->backend_.app()) return;
    const double level = webkit_web_view_get_zoom_level(view);
    (void)zoomOf(self->backend_).set(self->committedUri_, level);
    if (auto shell = self->shell_.lock()) shell->flashZoom(zoomText(level));
  }

  // A window of the program's own showing another site's page says so, in a bar at its top
  // that no page can draw or hide, with a way to the browser.
  void sayWhenOutsidePlatform(WebKitWebView* view) {
    if (identity_.windowLabel.empty()) return;  // in-app windows leave the platform's site
    auto shell = shell_.lock();
    auto bars = shell ? shell->topBars() : nullptr;
    if (!bars) return;
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = static_cast<GTlsCertificateFlags>(0);
    Connection connection = Connection::NotEncrypted;
    if (webkit_web_view_get_tls_info(view, &certificate, &errors)) {
      connection = errors ? Connection::CertificateProblem : Connection::Secure;
    }
    auto text = otherSiteNotice(committedUri_, platform(), connection);
    if (!text) {
      if (otherSiteBar_) bars->remove(otherSiteBar_);
      otherSiteBar_ = 0;
      return;
    }
    NoticeContent content;
    content.kind = NoticeContent::Kind::Info;
    content.text = *text;
    content.closable = false;
    content.sticky = true;
    std::weak_ptr<ShellWindow> where = shell;
    content.actions.push_back({kOpenInBrowserLabel, [where, address = committedUri_] {
                                 openOutside(where.lock().get(), OpenIn::DefaultBrowser, address);
                               }});
    if (otherSiteBar_ && bars->has(otherSiteBar_)) {
      bars->update(otherSiteBar_, std::move(content));
    } else {
      otherSiteBar_ = bars->show(std::move(content));
    }
  }

  // An in-app window is the platform's: where its page leads to another site (a script's
  // location, a redirect, a link), that page goes to the browser and the window closes.
  bool keepPopupOnPlatform(WebKitWebView* view) {
    if (leaving_) return true;
    const char* now = webkit_web_view_get_uri(view);
    const std::string uri = now ? now : "";
    if (!outsidePlatform(uri, platform(), committedUri_)) return false;
    leaving_ = true;
    webkit_web_view_stop_loading(view);
    if (admitted(OpenIn::DefaultBrowser)) openOutside(nullptr, OpenIn::DefaultBrowser, uri);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) {
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          +[](gpointer window) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(window));
            return G_SOURCE_REMOVE;
          },
          g_object_ref(top), g_object_unref);
    }
    return true;
  }

  // Looks for the window in the registry by both labels, since a window can hold several web
  // views, and navigates through its core so that the step counts as the host's. A view that is
  // not found there is loaded directly.
  void navigateAsHost(WebKitWebView* view, const std::string& address) {
    if (detail::AppCore* app = backend_.app()) {
      for (const auto& window : app->windows()) {
        const auto& core = window.core();
        if (core->label() == identity_.windowLabel && core->hasWebview(identity_.webviewLabel)) {
          core->navigate(identity_.webviewLabel, address);
          return;
        }
      }
    }
    // In-app pop-ups are not in the registry.
    webkit_web_view_load_uri(view, address.c_str());
  }

  OpenIn decideWindow(const std::string& uri, WebKitNavigationAction* action) const {
    NewWindowRequest request;
    request.target = uri;
    request.opener = committedUri_;
    request.by =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
            ? OpenedBy::LinkClick
            : OpenedBy::Script;
    request.userGesture = webkit_navigation_action_is_user_gesture(action);
    request.hostScheme = bridge::kLocalScheme;
    const std::string home = platform();
    request.platform = home;
    return decideNewWindow(request);
  }

  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = target ? target : "";
    OpenIn where = self->decideWindow(uri, action);
    if (!self->admitted(where)) return nullptr;
    if (where == OpenIn::AppWindow) {
      // A link (target=_blank) asks for no size; the engine reports one all the same.
      const bool sized =
          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
      return GTK_WIDGET(createInAppWindow(self->backend_, view, sized));
    }
    self->outside(where, uri);
    return nullptr;
  }

  // --- The page's process is gone -----------------------------------------------------------

  static void onProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    // Ended on purpose by the program itself.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // An older notice (of an earlier reload) would contradict what follows.
    if (auto shell = self->shell_.lock()) shell->clearNotice();
    // The core is told when each process died and chooses between reloading at once and leaving
    // the reload to the user.
    switch (self->crash_.processGone(CrashRecovery::Clock::now())) {
      case CrashRecovery::Step::ReloadNow:
        // The panel goes up before the reload because the view has nothing to show in the
        // meantime. The flag is what later makes onLoadChanged take it down, so it has to be set
        // for every reload that starts from the panel.
        self->showPanel(false);
        self->reloadingAfterCrash_ = true;
        webkit_web_view_reload(view);
        break;
      case CrashRecovery::Step::OfferReload:
        // The process may have died during the automatic reload, with the flag still set. Left
        // set, the finish of that broken load would hide the panel together with the button the
        // user needs.
        self->reloadingAfterCrash_ = false;
        self->showPanel(true);
        break;
    }
  }

  // One panel serves both states, with the button visible only when the reload is left to the
  // user. It is built on first use, then hidden and shown again.
  void showPanel(bool offerReload) {
    auto shell = shell_.lock();
    if (!shell) return;
    if (!panel_) buildPanel(shell->overlay());
    gtk_label_set_text(GTK_LABEL(panelDetail_), offerReload ? kPageGoneAgain : kPageGoneReloading);
    gtk_widget_set_visible(panelButton_, offerReload);
    gtk_widget_show(panel_);
  }

  void hidePanel() {
    if (panel_) gtk_widget_hide(panel_);
  }

  void buildPanel(GtkOverlay* overlay) {
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(frame), "background");
    gtk_widget_set_halign(frame, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(frame, GTK_ALIGN_CENTER);
    gtk_widget_set_no_show_all(frame, TRUE);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(column), 24);
    GtkWidget* title = gtk_label_new(nullptr);
    GCharPtr markup(g_markup_printf_escaped("<b>%s</b>", kPageGoneTitle));
    gtk_label_set_markup(GTK_LABEL(title), markup.get());
    panelDetail_ = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(panelDetail_), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(panelDetail_), 40);
    panelButton_ = gtk_button_new_with_label(kPageGoneReloadButton);
    gtk_widget_set_halign(panelButton_, GTK_ALIGN_CENTER);
    gtk_widget_set_no_show_all(panelButton_, TRUE);
    g_signal_connect_swapped(panelButton_, "clicked", G_CALLBACK(+[](gpointer data) {
                               auto* self = static_cast<ShellView*>(data);
                               self->showPanel(false);
                               self->reloadingAfterCrash_ = true;
                               webkit_web_view_reload(self->view_);
                             }),
                             this);
    for (GtkWidget* w : {title, panelDetail_, panelButton_})
      gtk_box_pack_start(GTK_BOX(column), w, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), column);
    gtk_widget_show(title);
    gtk_widget_show(panelDetail_);
    gtk_widget_show(column);
    gtk_overlay_add_overlay(overlay, frame);
    panel_ = frame;
    // Announced as it appears, by its title.
    if (AtkObject* a = gtk_widget_get_accessible(frame)) {
      atk_object_set_role(a, ATK_ROLE_ALERT);
      atk_object_set_name(a, kPageGoneTitle);
    }
    g_signal_connect(frame, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* self = static_cast<ShellView*>(data);
                       self->panel_ = self->panelDetail_ = self->panelButton_ = nullptr;
                     }),
                     this);
  }

  // --- Permissions, context menu, mouse -----------------------------------------------------

  static gboolean onPermission(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    auto shell = self->shell_.lock();
    if (!shell) return FALSE;  // the engine's default: refused
    return handlePermissionRequest(self->backend_, shell, view, self->committedUri_, request);
  }

  // Asks the access table as if this page had called the developer tools command over the bridge.
  // The committed address is part of the question, so the same view can have the tools on one page
  // and lose them on the next. Pop-ups carry no window label and are refused at once.
  bool devToolsGranted() const {
    if (identity_.windowLabel.empty() || !backend_.app()) return false;
    CallSite site;
    site.windowLabel = identity_.windowLabel;
    site.webviewLabel = identity_.webviewLabel;
    site.url = committedUri_;
    site.local = bridge::isLocalUrl(committedUri_);
    return !checkCall(backend_.app()->context().access, kDevToolsCommand, site).empty();
  }

  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult*, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    if (self->devToolsGranted()) return FALSE;
    // The engine offers "Inspect" once developer extras are on; only a page granted the
    // developer tools keeps it.
    GList* items = webkit_context_menu_get_items(menu);
    for (GList* l = items; l;) {
      auto* item = static_cast<WebKitContextMenuItem*>(l->data);
      l = l->next;
      if (webkit_context_menu_item_get_stock_action(item) ==
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
        webkit_context_menu_remove(menu, item);
      }
    }
    // A separator the removal left at the end goes too.
    guint n = webkit_context_menu_get_n_items(menu);
    if (n > 0) {
      WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
      if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
    }
    self->offerSitePermissions(menu);
    return FALSE;
  }

  // Last in the menu of a page with an origin of its own: what this site was granted or
  // refused, and a way to forget each answer.
  void offerSitePermissions(WebKitContextMenu* menu) {
    const std::string address = committedUri_;
    if (!backend_.app() || !hasSitePermissions(address)) return;
    GObjectPtr<GSimpleAction> action(g_simple_action_new("site-permissions", nullptr));
    g_signal_connect(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          auto* self = static_cast<ShellView*>(data);
          GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(self->view_));
          showSitePermissions(self->backend_, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                              self->committedUri_);
        }),
        this);
    if (webkit_context_menu_get_n_items(menu) > 0) {
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    }
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                         G_ACTION(action.get()), kSitePermissionsLabel, nullptr));
  }

  // Records the view as the target for the window's keys. FALSE lets the web view handle the focus
  // change itself.
  static gboolean onFocusIn(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    if (auto shell = self->shell_.lock()) shell->viewFocused(WEBKIT_WEB_VIEW(widget));
    return FALSE;
  }

  static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    // The signs follow GDK's delta_y, where up is negative, so a notched wheel and a touchpad give
    // the same direction.
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP) dy = -1;
    if (event->direction == GDK_SCROLL_DOWN) dy = 1;
    if (event->direction == GDK_SCROLL_SMOOTH) {
      // A touchpad's small steps add up to one wheel notch.
      self->wheel_ += event->delta_y;
      // Steps of 0.4, 0.4 and 0.4 add up to 0.4, 0.8 and 1.2: the first two are only collected,
      // the third acts once with 1.2 and the sum starts again at 0. TRUE is returned while
      // collecting as well, so the page does not scroll while Ctrl is held.
      if (self->wheel_ > -1 && self->wheel_ < 1) return TRUE;
      dy = self->wheel_;
      self->wheel_ = 0;
    }
    auto action = actionForWheel(dy, true);
    auto shell = self->shell_.lock();
    if (action && shell) shell->perform(*action, self->view_);
    return TRUE;
  }

  static gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    if (event->type == GDK_BUTTON_PRESS) self->pressed();
    // X11 numbers the side buttons 8 (back) and 9 (forward).
    if (event->type != GDK_BUTTON_PRESS || (event->button != 8 && event->button != 9)) {
      return FALSE;
    }
    auto shell = self->shell_.lock();
    if (!shell) return FALSE;
    shell->perform(
        actionForMouseButton(event->button == 8 ? MouseButton::Back : MouseButton::Forward),
        self->view_);
    return TRUE;
  }

  // Each press of the user's in the page is a gesture of its own, numbered across the program.
  void pressed() {
    if (backend_.app()) gesture_ = ++newWindowsOf(backend_).presses;
  }

  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (!event->is_modifier) static_cast<ShellView*>(data)->pressed();
    return FALSE;
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<ShellView*>(data);
    if (self->panel_) gtk_widget_destroy(self->panel_);
    self->line_.reset();
    if (self->signsTimer_) g_source_remove(self->signsTimer_);
    self->signsTimer_ = 0;
    // The view may outlive its widget for a while: nothing may reach it now.
    if (self->network_) g_signal_handlers_disconnect_by_data(self->network_, self);
    self->network_ = nullptr;
  }

#ifdef ORVELA_TEST_BUILD
  std::string testLabel() const {
    return identity_.webviewLabel.empty() ? std::string("popup") : identity_.webviewLabel;
  }
#endif

  GtkBackend& backend_;
  WebKitWebView* view_;
  std::weak_ptr<ShellWindow> shell_;
  ShellIdentity identity_;
  using Clock = LoadSigns::Clock;
  OfflineRoute route_;
  LoadSigns signs_;
  guint signsTimer_ = 0;
  bool loadFailed_ = false;  // the load under way, or the last one, failed
  std::optional<ProgressLine> line_;
  GNetworkMonitor* network_ = nullptr;  // the process's own, never freed
  GObjectPtr<GObject> content_;
  CrashRecovery crash_;
  std::string committedUri_;
  bool reloadingAfterCrash_ = false;
  double wheel_ = 0;
  std::uint64_t gesture_ = 0;        // the latest press in this view (0: none yet)
  bool leaving_ = false;             // an in-app window whose page went to the browser
  NoticeArea::Id otherSiteBar_ = 0;  // the bar naming another site's page, while it shows
  bool applyingZoom_ = false;        // the site's kept zoom is being set, not the user's
  GtkWidget* panel_ = nullptr;
  GtkWidget* panelDetail_ = nullptr;
  GtkWidget* panelButton_ = nullptr;
};

}  // namespace

void shellHostOpens(WebKitWebView* view, const std::string& uri) {
  if (auto* shell = static_cast<ShellView*>(g_object_get_data(G_OBJECT(view), kShellViewKey))) {
    shell->hostOpens(uri);
  }
}

void attachShell(GtkBackend& backend, WebKitWebView* view, GtkWindow* window, GtkOverlay* overlay,
                 ShellIdentity identity) {
  auto shell = ShellWindow::of(window, overlay);
  if (!identity.windowLabel.empty()) shell->setLabel(identity.windowLabel);
  shell->addView(view);
  auto* shellView = new ShellView(backend, view, shell, std::move(identity));
  g_object_set_data_full(G_OBJECT(view), kShellViewKey, shellView,
                         [](gpointer p) { delete static_cast<ShellView*>(p); });
  shellView->connect();
  watchUserInput(view);
  connectPermissionQueries(backend, view);
  if (auto context = backend.webContext()) initialiseNotificationAnswers(backend, context.value());
}

}  // namespace orvela::host::gtk
