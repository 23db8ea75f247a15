// In-app windows a page opens (sign-in pop-ups and same-site links), and addresses handed to the
// user's browser or the system's handler.

#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/notice_bar.h"
#include "host/gtk/shell.h"

namespace orvela::host::gtk {

namespace {

constexpr int kDefaultWidth = 900;
constexpr int kDefaultHeight = 700;
constexpr const char* kFallbackTitle = "Orvela";
constexpr std::size_t kShownAddress = 80;

// An address as a notice quotes it: long ones cut at a character boundary.
std::string shortened(const std::string& uri) {
  if (g_utf8_strlen(uri.c_str(), -1) <= static_cast<glong>(kShownAddress)) return "“" + uri + "”";
  const char* end = g_utf8_offset_to_pointer(uri.c_str(), kShownAddress);
  return "“" + uri.substr(0, static_cast<std::size_t>(end - uri.c_str())) + "…”";
}

void followTitle(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : kFallbackTitle);
}

void onReadyToShow(WebKitWebView* view, gpointer window) {
  // The size the page asked for (window.open's features), else a size of our own.
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  gtk_window_set_default_size(GTK_WINDOW(window),
                              geometry.width > 0 ? geometry.width : kDefaultWidth,
                              geometry.height > 0 ? geometry.height : kDefaultHeight);
  gtk_widget_show_all(GTK_WIDGET(window));
}

// window.close() from the page, allowed by the engine for windows a script opened.
void onClose(WebKitWebView*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

WebKitWebView* createInAppWindow(GtkBackend& backend, WebKitWebView* opener) {
  // Related to the opener: the same web process and session, so window.opener works both ways.
  // A content manager of its own keeps the bridge out: pop-ups are granted nothing.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                            "user-content-manager", content.get(), nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kFallbackTitle);
  if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(opener)); GTK_IS_WINDOW(top)) {
    if (GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(top))) {
      gtk_window_set_icon(GTK_WINDOW(window), icon);
    }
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
      shell->notify("Esta página tentou abrir " + shortened(uri) +
                    " sem um clique seu; nada foi aberto.");
    }
    return;
  }
  if (where != OpenIn::DefaultBrowser && where != OpenIn::SystemHandler) return;
  // GIO hands the address to the desktop's portal in a sandbox, else to the default
  // application for its scheme, with a launch context that carries the activation token. (GTK's
  // own call launches in the background and would not tell when nothing took the address.)
  GdkDisplay* display =
      shell ? gtk_widget_get_display(GTK_WIDGET(shell->window())) : gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(display));
  gdk_app_launch_context_set_timestamp(context.get(), gtk_get_current_event_time());
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), &raw)) {
    return;
  }
  GErrorPtr error(raw);
  if (shell) shell->notify("Nenhum aplicativo deste computador abriu " + shortened(uri) + ".");
}

}  // namespace orvela::host::gtk
