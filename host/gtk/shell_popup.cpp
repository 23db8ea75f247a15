// In-app windows a page opens (sign-in pop-ups and same-site links), and addresses handed to the
// user's browser or the system's handler.

#include <memory>
#include <string>

#include "host/core/schemes.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/notice_bar.h"
#include "host/gtk/shell.h"
#include "host/gtk/shell_launch.h"

namespace orvela::host::gtk {

namespace {

constexpr int kDefaultWidth = 900;
constexpr int kDefaultHeight = 700;
constexpr const char* kFallbackTitle = "Orvela";

void followTitle(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : kFallbackTitle);
}

// The opener's toplevel when the pop-up was made (it may be gone when the pop-up shows).
constexpr const char* kOpenerBox = "orvela-opener-box";
// Set when the page's request could name a size (window.open's features).
constexpr const char* kPageSized = "orvela-page-sized";

void onReadyToShow(WebKitWebView* view, gpointer window) {
  // The size the page asked for (window.open's features), else its opener's window's, near it.
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  WindowBox opener{0, 0, kDefaultWidth, kDefaultHeight};
  if (auto* held = static_cast<WindowBox*>(g_object_get_data(G_OBJECT(window), kOpenerBox))) {
    opener = *held;
  }
  const bool sized = g_object_get_data(G_OBJECT(window), kPageSized) != nullptr;
  const WindowBox box = placeInAppWindow(
      sized ? WindowBox{geometry.x, geometry.y, geometry.width, geometry.height} : WindowBox{},
      opener);
  gtk_window_set_default_size(GTK_WINDOW(window), box.width, box.height);
  gtk_window_move(GTK_WINDOW(window), box.x, box.y);
  gtk_widget_show_all(GTK_WIDGET(window));
}

// window.close() from the page, allowed by the engine for windows a script opened.
void onClose(WebKitWebView*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

ShellNewWindows& newWindowsOf(GtkBackend& backend) {
  App app(backend.app()->shared_from_this());
  if (auto* held = app.state<ShellNewWindows>()) return *held;
  app.manage(ShellNewWindows{});
  return *app.state<ShellNewWindows>();
}

WebKitWebView* createInAppWindow(GtkBackend& backend, WebKitWebView* opener, bool pageSized) {
  // Related to the opener: the same web process and session, so window.opener works both ways.
  // Pop-ups are granted nothing. The engine runs the opener's scripts in them all the same (it
  // copies the opener's configuration): the relay there is never sealed and posts nothing.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                            "user-content-manager", content.get(), nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kFallbackTitle);
  if (pageSized) g_object_set_data(G_OBJECT(window), kPageSized, GINT_TO_POINTER(1));
  if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(opener)); GTK_IS_WINDOW(top)) {
    if (GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(top))) {
      gtk_window_set_icon(GTK_WINDOW(window), icon);
    }
    auto* box = new WindowBox{};
    gtk_window_get_position(GTK_WINDOW(top), &box->x, &box->y);
    gtk_window_get_size(GTK_WINDOW(top), &box->width, &box->height);
    g_object_set_data_full(G_OBJECT(window), kOpenerBox, box,
                           [](gpointer p) { delete static_cast<WindowBox*>(p); });
  }
  // The budget's count of open windows follows this one.
  if (backend.app()) {
    std::weak_ptr<detail::AppCore> app = backend.app()->shared_from_this();
    auto* held = new std::weak_ptr<detail::AppCore>(app);
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
          auto core = static_cast<std::weak_ptr<detail::AppCore>*>(data)->lock();
          if (!core) return;
          App app(core);
          if (auto* windows = app.state<ShellNewWindows>()) {
            windows->budget.closed();
          }
        }),
        held,
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<detail::AppCore>*>(data); },
        GConnectFlags(0));
  }
  GtkOverlay* overlay = makePageArea(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  attachShell(backend, view, GTK_WINDOW(window), overlay, ShellIdentity{});
  g_signal_connect_object(view, "notify::title", G_CALLBACK(followTitle), window, GConnectFlags(0));
  g_signal_connect(view, "ready-to-show", G_CALLBACK(onReadyToShow), window);
  g_signal_connect(view, "close", G_CALLBACK(onClose), window);
#ifdef ORVELA_TEST_BUILD
  static unsigned popups = 0;
  testWatchWindow(backend, GTK_WINDOW(window), view, "popup-" + std::to_string(++popups));
#endif
  return view;
}

void openOutside(ShellWindow* shell, OpenIn where, const std::string& uri) {
  if (where == OpenIn::Nowhere) {
    if (shell) {
      shell->notify(schemes::Texts::withoutPress(schemes::shownAddress(uri)));
    }
    return;
  }
  if (where != OpenIn::DefaultBrowser && where != OpenIn::SystemHandler) return;
  // GIO hands the address to the desktop's portal in a sandbox, else to the default
  // application for its scheme, with a launch context that carries the activation token. (GTK's
  // own call launches in the background and would not tell when nothing took the address.)
  GdkDisplay* display =
      shell ? gtk_widget_get_display(GTK_WIDGET(shell->window())) : gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> context = launchContext(display);
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), &raw)) {
    return;
  }
  GErrorPtr error(raw);
  if (shell) shell->notify(schemes::Texts::noApplication(schemes::shownAddress(uri)));
}

}  // namespace orvela::host::gtk
