#include "host/gtk/gtk_backend.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#undef Status  // Xlib's macro would shadow host::Status
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "host/assets/asset_table.h"
#include "host/core/commands_support.h"
#include "host/core/downloads.h"
#include "host/core/new_window.h"
#include "host/core/page_bridge.h"
#include "host/core/private_files.h"
#include "host/gtk/display.h"
#include "host/gtk/downloads_gtk.h"
#include "host/gtk/local_origin.h"
#include "host/gtk/module.h"
#include "host/gtk/notice_bar.h"
#include "host/gtk/page_channel.h"
#include "host/gtk/shell.h"
#include "host/gtk/web_sandbox.h"

namespace orvela::host::gtk {

namespace {

// $XDG_<kind>_HOME/<identifier>, falling back to ~/<fallback>/<identifier>; nothing when no home
// can be resolved.
std::optional<std::string> perUserFolder(const char* xdgVariable, const char* fallback,
                                         const std::string& identifier) {
  // A relative XDG value is ignored and the home folder used instead. With identifier "app",
  // XDG_DATA_HOME=/srv/data gives /srv/data/app; unset, with HOME=/home/u and fallback
  // .local/share, it gives /home/u/.local/share/app.
  if (const char* xdg = g_getenv(xdgVariable); xdg && g_path_is_absolute(xdg)) {
    return std::string(xdg) + "/" + identifier;
  }
  std::string home;
  // An empty HOME counts as unset, so the password database is asked next.
  if (const char* h = g_getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    home = pw->pw_dir;
  }
  if (home.empty()) return std::nullopt;
  return home + "/" + fallback + "/" + identifier;
}

}  // namespace

// --- Window ---------------------------------------------------------------------------------

GtkWebview::~GtkWebview() {
  // Handlers carry this slot as their data. GTK or WebKit may hold further references to either
  // object, so a signal arriving after the slot is freed would otherwise reach a dangling pointer.
  // The view is null when it was destroyed earlier.
  if (content) g_signal_handlers_disconnect_by_data(content.get(), this);
  if (view) g_signal_handlers_disconnect_by_data(view, this);
}

GtkWindowCore::GtkWindowCore(GtkBackend& backend, detail::AppCore& app, std::string label)
    : detail::WindowCore(app, std::move(label)), backend_(backend) {}

GtkWindowCore::~GtkWindowCore() {
  // The slots go first, while their widgets still exist and can be disconnected. After that the
  // window's own handlers are dropped, so destroying the toplevel does not call onDestroy on an
  // object that is already being torn down.
  views_.clear();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// Slots without a view are skipped: one whose creation failure is still to be reported, or one
// whose widget is destroyed. A non-null result therefore has a usable view, which the callers rely
// on without checking again.
GtkWebview* GtkWindowCore::findView(std::string_view label) const {
  for (const auto& v : views_)
    if (v->view && v->label == label) return v.get();
  return nullptr;
}

void GtkWindowCore::loadUrl(std::string_view webview, const std::string& url) {
  GtkWebview* slot = findView(webview);
  if (!slot) return;
  shellHostOpens(slot->view, url);
  webkit_web_view_load_uri(slot->view, url.c_str());
}

void GtkWindowCore::evaluateScript(std::string_view webview, const std::string& script) {
  GtkWebview* slot = findView(webview);
  if (!slot) return;
  // The length is passed explicitly, and with no callback the script's result or exception is not
  // reported back.
  webkit_web_view_evaluate_javascript(slot->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkWindowCore::postText(std::string_view webview, const std::string& text) {
  if (GtkWebview* slot = findView(webview)) deliverToPage(slot->view, text);
}

void GtkWindowCore::closeWindow() {
  if (!window_) return;
  // Destroyed once the loop is idle: the core may still be inside a call on this window.
  g_object_ref(window_);
  // The extra reference keeps the widget valid until the callback has run; g_object_unref then
  // drops it. The bookkeeping happens in onDestroy, which the destruction triggers.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        return G_SOURCE_REMOVE;
      },
      window_, g_object_unref);
}

void GtkWindowCore::reportMade(GtkWebview& slot) {
  // Captures nothing, so the delayed path below can store a copy and call it after this method has
  // returned.
  auto report = [](GtkWindowCore& window, const std::string& label, bool made) {
    if (made) {
      window.webviewReady(label);
    } else {
      window.webviewFailed(label, Error{"the web view could not be created"});
    }
  };
  const bool made = slot.view != nullptr;
#ifdef ORVELA_TEST_BUILD
  // A web engine that hands its web view over later (WebView2 does) is played here.
  if (const char* delay = g_getenv("ORVELA_TEST_WEBVIEW_DELAY_MS"); delay && *delay) {
    // Everything the late report needs is copied, since window and slot may be gone by then. The
    // window pointer is not dereferenced; it is only a key for sharedWindow, and a null answer
    // drops the report.
    struct Later {
      std::weak_ptr<detail::AppCore> app;
      const GtkWindowCore* window;
      std::string label;
      bool made;
      decltype(report) call;
    };
    auto* later = new Later{app().shared_from_this(), this, slot.label, made, report};
    // A delay that is not a number parses as 0, which still defers the report to the loop.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::strtoul(delay, nullptr, 10)),
        [](gpointer data) -> gboolean {
          auto* l = static_cast<Later*>(data);
          auto app = l->app.lock();
          auto window = app ? app->sharedWindow(l->window) : nullptr;
          if (window) l->call(static_cast<GtkWindowCore&>(*window), l->label, l->made);
          return G_SOURCE_REMOVE;
        },
        later, [](gpointer data) { delete static_cast<Later*>(data); });
    return;
  }
#endif
  report(*this, slot.label, made);
}

// Builds the slot completely before the core hears of it: an early return lets the slot free
// itself and leaves neither a label nor a list entry behind. Once webviewAdded has run, the
// outcome goes through reportMade instead of an error result.
Result<GtkWebview*> GtkWindowCore::addWebview(std::string label) {
  if (!window_) return Error{"the window is closed"};
  auto context = backend_.webContext();
  if (!context) return context.error();
  auto slot = std::make_unique<GtkWebview>();
  slot->window = this;
  slot->label = std::move(label);
  slot->content.reset(createBridgeContent(*slot));
  bool webviewFails = false;
  bool later = false;
#ifdef ORVELA_TEST_BUILD
  webviewFails = g_getenv("ORVELA_TEST_FAIL_WEBVIEW") != nullptr;
  later = g_getenv("ORVELA_TEST_WEBVIEW_DELAY_MS") != nullptr;
#endif
  GtkWidget* view =
      webviewFails ? nullptr
                   : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.value(),
                                             "user-content-manager", slot->content.get(), nullptr));
  // A failure reported later leaves an empty place until then.
  if (!view && !later) return Error{"the web view could not be created"};
  webviewAdded(slot->label);
  if (view) {
    slot->view = WEBKIT_WEB_VIEW(view);
    // Before the shell's policy handler, which stops the signal for what it takes.
    watchDownloads(slot->view);
    // The raw slot pointer stays valid when the slot moves into views_ below, and when that vector
    // grows, because only the unique_ptr moves and not the object it owns.
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkWindowCore::onLoadChanged), slot.get());
    guardNavigations(*slot);
    attachShell(backend_, slot->view, window_, overlay_, ShellIdentity{this->label(), slot->label});
    // The first web view fills the window; later ones lie above it where they are placed.
    if (!gtk_bin_get_child(GTK_BIN(overlay_))) {
      gtk_container_add(GTK_CONTAINER(overlay_), view);
    } else {
      gtk_overlay_add_overlay(overlay_, view);
    }
    gtk_widget_show(view);
  }
  // Stored before the report, because being told that the view is ready can make the core load a
  // page at once, and loadUrl finds its target through views_.
  views_.push_back(std::move(slot));
  GtkWebview* added = views_.back().get();
  reportMade(*added);
  return added;
}

Status GtkWindowCore::closeWebview(std::string_view label) {
  auto it = std::find_if(views_.begin(), views_.end(),
                         [&](const auto& v) { return v->view && v->label == label; });
  if (it == views_.end()) return Error{"no web view labelled \"" + std::string(label) + "\""};
  if (webviewLabels().size() == 1) {
    // The last web view is not removed by itself. This asks the window to close as a user would,
    // through its delete event, and the slot stays until onDestroy handles it.
    gtk_window_close(window_);
    return {};
  }
  // Taken out of the list before the core is told, so a lookup made during webviewRemoved no
  // longer finds this label.
  std::unique_ptr<GtkWebview> slot = std::move(*it);
  views_.erase(it);
  webviewRemoved(slot->label);
  // From here until the idle callback the view still exists but is hidden; without its handlers, a
  // late page load or message can no longer reach the core under the removed label.
  g_signal_handlers_disconnect_by_data(slot->view, slot.get());
  g_signal_handlers_disconnect_by_data(slot->content.get(), slot.get());
  gtk_widget_hide(GTK_WIDGET(slot->view));
  // Destroyed once the loop is idle: the call that closes it may have come from this very
  // web view, whose message is still being answered.
  g_object_ref(slot->view);
  // Ownership of the slot passes to the callback through release().
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        std::unique_ptr<GtkWebview> slot(static_cast<GtkWebview*>(data));
        // Clearing the field first keeps the slot's destructor from touching a view that is
        // already destroyed. The explicit reference is dropped last, so the pointer holds even if
        // the whole window was destroyed in the meantime.
        GtkWidget* view = GTK_WIDGET(std::exchange(slot->view, nullptr));
        gtk_widget_destroy(view);
        g_object_unref(view);
        return G_SOURCE_REMOVE;
      },
      slot.release(), nullptr);
  return {};
}

// Reached however the toplevel comes to be destroyed, except from the destructor or a failed
// createWindow. The window pointer is cleared first, so isOpen() is false by the time the core is
// called. Slots remain in the list with a null view, which findView skips. Telling the core that
// the window is closed comes last, and w is not used after it.
void GtkWindowCore::onDestroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWindowCore*>(self);
  w->window_ = nullptr;
  w->overlay_ = nullptr;
  for (auto& v : w->views_) {
    if (v->content) g_signal_handlers_disconnect_by_data(v->content.get(), v.get());
    v->view = nullptr;
    w->webviewRemoved(v->label);
  }
  w->app().windowClosed(w);
}

gboolean GtkWindowCore::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<GtkWindowCore*>(self);
  // Only a change of the minimised bit counts; maximising, for example, leaves the stored value
  // alone. Returning FALSE lets other handlers see the event.
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    w->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  return FALSE;
}

void GtkWindowCore::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Bridge calls are judged by the document that sent them. The active address switches as
  // soon as a navigation starts, while the old document may still be posting messages, so
  // only a committed load changes what counts.
  auto* slot = static_cast<GtkWebview*>(data);
  // Each document's relay takes this view's seal (again once loaded: sealing is done once).
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) sealRelay(*slot);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  slot->window->pageCommitted(slot->label, uri ? uri : "");
}

// Clearing the flag at once matters to a setFocus that follows directly: it returns early while
// iconified_ is set, and the window manager's event has not arrived yet.
Status GtkWindowCore::restoreIfMinimised() {
  if (!iconified_) return {};
  gtk_window_deiconify(window_);
  // The window manager confirms later; the request is what counts for the next step.
  iconified_ = false;
  return {};
}

Status GtkWindowCore::setFocus() {
  // A launch's activation token is what a window manager that prevents focus stealing (and the
  // launcher's busy feedback) waits for.
  const std::string token = app().takeActivationToken();
  GtkWidget* widget = GTK_WIDGET(window_);
  // Nothing is raised when the window is hidden, minimised or already active. The launch is still
  // reported complete, otherwise the launcher would go on showing its busy feedback until it times
  // out.
  if (!gtk_widget_get_visible(widget) || iconified_ || gtk_window_is_active(window_)) {
    if (!token.empty()) gdk_notify_startup_complete_with_id(token.c_str());
    return {};
  }
  if (!token.empty()) gtk_window_set_startup_id(window_, token.c_str());
  GdkWindow* gdkWindow = gtk_widget_get_window(widget);
  guint32 time = GDK_CURRENT_TIME;
  // A window manager with focus-stealing prevention honours a request stamped with the current
  // server time; this process got no user input of its own to take a timestamp from.
  if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) time = gdk_x11_get_server_time(gdkWindow);
  gtk_window_present_with_time(window_, time);
  return {};
}

Result<std::string> GtkWindowCore::title() const {
  const char* t = gtk_window_get_title(window_);
  return std::string(t ? t : "");
}

// --- Back end -------------------------------------------------------------------------------

GtkBackend::GtkBackend() = default;
GtkBackend::~GtkBackend() = default;

Status GtkBackend::init(detail::AppCore& app) {
  // First: nothing else is set up when there is no display.
  if (auto s = openDisplay(app.context().config); !s) return s;
  app_ = &app;
  addGtkCommands(app.commands(), *this);
#ifdef ORVELA_TEST_BUILD
  extern Status startTestControl(GtkBackend & backend);
  if (auto s = startTestControl(*this); !s) return s;
#endif
  return {};
}

// The ready callback is queued, not called here, so it runs inside the main loop, where quit() can
// end that loop. A quit requested before this point makes run return without entering the loop.
Status GtkBackend::run(std::function<void()> onReady) {
  onReady_ = std::move(onReady);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        auto* b = static_cast<GtkBackend*>(self);
        // Moved out before the call, so it runs once and its captures are freed when this callback
        // ends.
        auto ready = std::move(b->onReady_);
        b->onReady_ = nullptr;
        if (ready) ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  if (quitRequested_) return {};
  looping_ = true;
  gtk_main();
  looping_ = false;
  return {};
}

// gtk_main_quit is valid only while a loop is running; the flag covers a quit that comes earlier.
void GtkBackend::quit() {
  quitRequested_ = true;
  if (looping_) gtk_main_quit();
}

Result<WebKitWebContext*> GtkBackend::webContext() {
  if (context_) return context_.get();
  const std::string& id = app_->context().config.identifier;
  auto data = perUserFolder("XDG_DATA_HOME", ".local/share", id);
  auto cache = perUserFolder("XDG_CACHE_HOME", ".cache", id);

  GObjectPtr<WebKitWebsiteDataManager> manager;
  if (data && cache) {
    if (auto s = files::makePrivateFolder(*data); !s) return s.error();
    if (auto s = files::makePrivateFolder(*cache); !s) return s.error();
    auto problem = files::whyNotWritable(*data, {"cookies.sqlite"});
    const std::string* where = &*data;
    if (!problem) {
      problem = files::whyNotWritable(*cache);
      where = &*cache;
    }
    if (problem) {
      // Said once; the engine is given nothing to write, so it has nothing to complain about.
      std::fprintf(stderr,
                   "orvela: o perfil em %s não pode ser gravado (%s); nesta sessão nada do que "
                   "as páginas guardarem será mantido\n",
                   where->c_str(), problem->c_str());
      std::fflush(stderr);
      data.reset();
      manager.reset(webkit_website_data_manager_new_ephemeral());
    } else {
      manager.reset(webkit_website_data_manager_new(
          "base-data-directory", data->c_str(), "base-cache-directory", cache->c_str(), nullptr));
      // Profiles of earlier versions may hold files others can read; new ones are private
      // already. Off the main thread: a large cache must not delay the first page.
      std::thread([roots = std::vector<std::string>{*data, *cache}] {
        for (const auto& root : roots) files::closeTree(root);
      }).detach();
    }
  } else {
    // No home to keep a profile in: the engine's own default applies.
    manager.reset(webkit_website_data_manager_new(nullptr));
  }
  context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  if (data) {
    // Cookies live with the rest of the profile, so the platform's session survives restarts.
    std::string cookies = *data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }

  {
    // The pages' processes see the profile and the cache, and the downloads folder without
    // writing to it (the engine's network process saves downloads): a page's process cannot
    // put a file there, nor change a saved one after the window judged it.
    std::vector<std::string> writable;
    if (data) writable.push_back(*data);
    if (data && cache) writable.push_back(*cache);
    std::optional<std::string> readable;
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
      readable = downloads::chooseFolder(std::string_view(folder), g_get_home_dir());
    } else {
      readable = downloads::chooseFolder(std::nullopt, g_get_home_dir());
    }
    confineWebProcesses(context_.get(), writable,
                        readable ? std::vector{*readable} : std::vector<std::string>{});
  }
  manageDownloads(*this, context_.get());

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  const std::string scheme(bridge::kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  isolateLocalScheme(security);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &GtkBackend::serveLocal,
                                         this, nullptr);
  return context_.get();
}

void GtkBackend::serveLocal(WebKitURISchemeRequest* request, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const Context& ctx = backend->app_->context();
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const bool served = mayServeLocal(*backend, request);
  if (!served) {
    // Cancelled: the engine shows no error page of its own at the local address either.
    GErrorPtr error(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
                                        "the local origin is the program's own"));
#ifdef ORVELA_TEST_BUILD
    // What is handed to the engine, not what was decided.
    backend->testLocalRequest(uri, 0, 0);
#endif
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  LocalResponse answer;
  if (bridge::isLocalUrl(uri)) {
    std::string_view rest = uri.substr(bridge::kLocalOrigin.size());
    answer = serveLocalRequest(ctx.assets, ctx.config.contentSecurityPolicy, rest,
                               ctx.config.addHashSourcesToPolicy);
  }

  GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), answer.status,
                                        answer.status == 200 ? "OK" : "Not Found");
  if (!answer.contentType.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), answer.contentType.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (answer.contentSecurityPolicy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                answer.contentSecurityPolicy->c_str());
  }
  if (!answer.contentType.empty()) {
    soup_message_headers_append(headers, "Content-Type", answer.contentType.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
#ifdef ORVELA_TEST_BUILD
  backend->testLocalRequest(uri, answer.status, answer.body.size());
#endif
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Result<std::shared_ptr<detail::WindowCore>> GtkBackend::createWindow(
    detail::AppCore& app, const WindowAttributes& attributes) {
  auto context = webContext();
  if (!context) return context.error();

  auto window = std::make_shared<GtkWindowCore>(*this, app, attributes.label);
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->window_ = GTK_WINDOW(toplevel);
  // The page area, with the window's bars above and below it.
  window->overlay_ = makePageArea(window->window_);

  auto first = window->addWebview(attributes.label);
  if (!first) {
    // Nothing of a half-made window may stay.
    window->views_.clear();
    gtk_widget_destroy(toplevel);
    window->window_ = nullptr;
    window->overlay_ = nullptr;
    return first.error();
  }

  gtk_window_set_title(window->window_, attributes.title.c_str());
  // Neither the first size nor the smallest may be larger than the monitor's work area holds
  // (GDK_SCALE=2 on a small screen).
  WindowSize workArea;
  if (GdkDisplay* display = gtk_widget_get_display(toplevel)) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      workArea = {area.width, area.height};
    }
  }
  const WindowSize opening =
      clampToWorkArea({static_cast<int>(std::lround(attributes.innerSize.width)),
                       static_cast<int>(std::lround(attributes.innerSize.height))},
                      workArea);
  gtk_window_set_default_size(window->window_, opening.width, opening.height);
  if (attributes.minInnerSize) {
    const WindowSize smallest =
        clampToWorkArea({static_cast<int>(std::lround(attributes.minInnerSize->width)),
                         static_cast<int>(std::lround(attributes.minInnerSize->height))},
                        workArea);
    GdkGeometry geometry{};
    geometry.min_width = smallest.width;
    geometry.min_height = smallest.height;
    gtk_window_set_geometry_hints(window->window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    // window|set_max_size sets the hints anew and keeps this bound.
    g_object_set_data(G_OBJECT(window->window_), "orvela-min-width",
                      GINT_TO_POINTER(geometry.min_width));
    g_object_set_data(G_OBJECT(window->window_), "orvela-min-height",
                      GINT_TO_POINTER(geometry.min_height));
  }
  const std::optional<Image>& icon = attributes.icon ? attributes.icon : defaultWindowIcon(app);
  if (icon && icon->width && icon->height &&
      icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
    GBytesPtr pixels(g_bytes_new(icon->rgba.data(), icon->rgba.size()));
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
        static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
    gtk_window_set_icon(window->window_, pixbuf.get());
  }

  // Screen readers name the application by its root object: the product, not the program's
  // file name.
  // GTK's root names itself after the program name on every call (which must stay the
  // identifier: the windows' instance name), so its class is told the name instead.
  if (AtkObject* root = atk_get_root()) {
    AtkObjectClass* rootClass = ATK_OBJECT_GET_CLASS(root);
    rootClass->get_name = [](AtkObject*) -> const gchar* { return bars::Texts::kApplicationName; };
  }
  g_signal_connect(toplevel, "destroy", G_CALLBACK(&GtkWindowCore::onDestroy), window.get());
  g_signal_connect(toplevel, "window-state-event", G_CALLBACK(&GtkWindowCore::onWindowState),
                   window.get());
#ifdef ORVELA_TEST_BUILD
  testWindowCreated(*window);
#endif
  gtk_widget_show_all(toplevel);
  return std::shared_ptr<detail::WindowCore>(window);
}

void GtkBackend::releaseResources() {
  // The context is let go while the display is still open.
  context_.reset();
  closeDisplay();
}

}  // namespace orvela::host::gtk

// C linkage and default visibility keep the name plain and exported, so it can be looked up in a
// shared library. The caller owns the returned object.
extern "C" __attribute__((visibility("default"))) orvela::host::gtk::WebEngine*
orvela_create_webkit_backend() {
  return new orvela::host::gtk::GtkBackend();
}
