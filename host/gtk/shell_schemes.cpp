// Addresses of other schemes, handed to the application the desktop has for them as the core's
// rules say: mail, telephone and messages at once; any other application only after a question
// that names it; files and paths never; one per gesture of the user, and none from a frame.

#include <string>

#include "host/core/schemes.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/notice_bar.h"
#include "host/gtk/shell.h"
#include "host/gtk/shell_launch.h"
#include "host/url/url.h"

namespace orvela::host::gtk {

namespace {

constexpr const char* kSchemeQuestionKey = "orvela-scheme-question";
std::string shortened(const std::string& uri) {
  return schemes::shownAddress(uri);
}

std::string siteOf(const std::string& pageUri) {
  auto url = parseUrl(pageUri);
  return url ? std::string(url->host()) : std::string();
}

// The scheme question a view shows, if any.
struct Asked {
  std::shared_ptr<NoticeArea::Id> id;
  std::weak_ptr<NoticeArea> area;
};

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* asked = static_cast<Asked*>(data);
  if (event != WEBKIT_LOAD_COMMITTED || !*asked->id) return;
  if (auto area = asked->area.lock()) area->remove(std::exchange(*asked->id, 0));
}

// Launched with the application the question named, not whatever is the default by then.
bool launch(GtkWindow* window, GAppInfo* app, const std::string& address) {
  GdkDisplay* display =
      window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> context = launchContext(display);
  GList uris{const_cast<char*>(address.c_str()), nullptr, nullptr};
  GError* raw = nullptr;
  const bool launched =
      g_app_info_launch_uris(app, &uris, G_APP_LAUNCH_CONTEXT(context.get()), &raw) != FALSE;
  GErrorPtr error(raw);
  return launched;
}

}  // namespace

void openWithSystem(ShellWindow* shell, WebKitWebView* view, const std::string& windowLabel,
                    const std::string& pageUri, const std::string& uri) {
  const schemes::Judgment judgment = schemes::judge(uri);
  if (judgment.launch == schemes::Launch::Never) {
    if (shell) {
      shell->notify(schemes::Texts::refused(shortened(uri)));
    }
    return;
  }
  // One per gesture: a click that started one already, or was made in a frame, starts nothing.
  if (!gestureGate(view).take()) {
    openOutside(shell, OpenIn::Nowhere, uri);
    return;
  }
  if (judgment.launch == schemes::Launch::Now) {
    openOutside(shell, OpenIn::SystemHandler, judgment.address);
    return;
  }
  GObjectPtr<GAppInfo> app(g_app_info_get_default_for_uri_scheme(judgment.scheme.c_str()));
  if (!app || !shell) {
    if (shell) shell->notify(schemes::Texts::noApplication(shortened(uri)));
    return;
  }
  // With the window's other questions, at the top.
  auto area = NoticeArea::of(shell->overlay(), windowLabel, NoticeArea::Edge::Top);
  if (!area) return;
  // One such question at a time: a newer one takes the place of the one before, and it goes
  // with the document that asked.
  auto* slot = static_cast<Asked*>(g_object_get_data(G_OBJECT(view), kSchemeQuestionKey));
  if (!slot) {
    slot = new Asked{std::make_shared<NoticeArea::Id>(0), {}};
    g_object_set_data_full(G_OBJECT(view), kSchemeQuestionKey, slot,
                           [](gpointer p) { delete static_cast<Asked*>(p); });
    g_signal_connect(view, "load-changed", G_CALLBACK(&onLoadChanged), slot);
  }
  if (auto shown = slot->area.lock(); shown && *slot->id)
    shown->remove(std::exchange(*slot->id, 0));
  slot->area = area;
  std::shared_ptr<NoticeArea::Id> id = slot->id;

  NoticeContent c;
  c.kind = NoticeContent::Kind::Question;
  c.text = schemes::Texts::question(siteOf(pageUri), shortened(judgment.address),
                                    g_app_info_get_display_name(app.get()));
  c.closable = false;
  c.sticky = true;
  std::weak_ptr<NoticeArea> weak = area;
  GtkWindow* window = shell->window();
  GAppInfo* chosen = G_APP_INFO(g_object_ref(app.get()));
  auto owned = std::shared_ptr<GAppInfo>(chosen, [](GAppInfo* a) { g_object_unref(a); });
  const std::string address = judgment.address;
  c.actions.push_back({schemes::Texts::kOpen,
                       [weak, window, owned, address, id] {
                         auto area = weak.lock();
                         if (!area || !*id) return;
                         area->remove(std::exchange(*id, 0));
                         if (launch(window, owned.get(), address)) return;
                         NoticeContent failed;
                         failed.kind = NoticeContent::Kind::Error;
                         failed.text = schemes::Texts::noApplication(shortened(address));
                         area->show(std::move(failed));
                       },
                       true});
  c.actions.push_back({schemes::Texts::kCancel,
                       [weak, id] {
                         if (auto area = weak.lock(); area && *id)
                           area->remove(std::exchange(*id, 0));
                       },
                       false, true});
  *id = area->show(std::move(c));
}

}  // namespace orvela::host::gtk
