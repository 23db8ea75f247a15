// Permission requests on WebKitGTK: what kind each is, the question in the window, and the
// answers the core keeps per site.

#include <memory>
#include <string>

#include "host/core/permissions.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/shell.h"

namespace orvela::host::gtk {

namespace {

constexpr const char* kPermissionsFile = "permissions.json";
constexpr const char* kNotSaved =
    "A sua resposta vale até fechar a Orvela: não foi possível guardá-la.";
constexpr const char* kContextHooked = "orvela-notification-answers";
constexpr const char* kCloseLabel = "Fechar";

// The answers of this run, in the data folder the engine keeps its profile in.
struct ShellPermissions {
  // Held by pointer, so the store's address does not depend on where the app's state keeps this
  // struct: storeOf hands out references, and a pending question keeps one.
  std::shared_ptr<PermissionStore> store;
};

// Loads the store on the first call and returns the same one from then on. It uses backend.app()
// unchecked, so callers must test it first.
PermissionStore& storeOf(GtkBackend& backend) {
  App app(backend.app()->shared_from_this());
  if (auto* held = app.state<ShellPermissions>()) return *held->store;
  // Settled once for the run: if the first call finds no web context or no data folder, the store
  // is loaded with this path still empty, and a later context does not change it.
  std::string path;
  if (auto context = backend.webContext()) {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context.value());
    const char* folder = data ? webkit_website_data_manager_get_base_data_directory(data) : nullptr;
    if (folder && *folder) path = std::string(folder) + "/" + kPermissionsFile;
  }
  app.manage(ShellPermissions{std::make_shared<PermissionStore>(PermissionStore::load(path))});
  return *app.state<ShellPermissions>()->store;
}

// Writes detail for storage access alone; for the other kinds it stays as the caller passed it.
PermissionKind kindOf(WebKitPermissionRequest* request, std::string& detail) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Tested before the audio and video flags, because a screen capture is a user media request
    // too and would otherwise be reported as a camera or a microphone.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return PermissionKind::ScreenCapture;
    }
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return PermissionKind::CameraAndMicrophone;
    // A request with neither flag set ends up as Microphone.
    return video ? PermissionKind::Camera : PermissionKind::Microphone;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::DeviceList;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::PointerLock;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    return PermissionKind::ProtectedMedia;
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::Clipboard;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    const char* domain = webkit_website_data_access_permission_request_get_requesting_domain(
        WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request));
    // A std::string must not be assigned a null pointer, so a missing domain becomes empty text.
    detail = domain ? domain : "";
    return PermissionKind::StorageAccess;
  }
  // A request type not listed above still goes through the kept answers and the question, as
  // Other.
  return PermissionKind::Other;
}

void apply(WebKitPermissionRequest* request, PermissionAnswer answer) {
  // Only Allow grants; a value added to PermissionAnswer later would refuse until it is handled
  // here.
  if (answer == PermissionAnswer::Allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

// The Permissions API's names (navigator.permissions.query) that answers exist for.
std::optional<PermissionKind> kindOfQuery(std::string_view name) {
  if (name == "notifications") return PermissionKind::Notifications;
  if (name == "geolocation") return PermissionKind::Geolocation;
  if (name == "camera") return PermissionKind::Camera;
  if (name == "microphone") return PermissionKind::Microphone;
  return std::nullopt;
}

// Answers navigator.permissions.query from the kept answers without asking the user. An unknown
// name, no origin, no app or no kept answer all give "prompt": with a kept Block, "camera" gives
// denied, while "midi" gives prompt whatever is kept.
gboolean onQueryPermission(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  auto kind = kindOfQuery(webkit_permission_state_query_get_name(query));
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  GCharPtr address(origin ? webkit_security_origin_to_string(origin) : nullptr);
  std::optional<PermissionAnswer> answer;
  if (kind && address && backend->app()) {
    answer = storeOf(*backend).settled({*kind, address.get(), {}});
  }
  webkit_permission_state_query_finish(query, !answer ? WEBKIT_PERMISSION_STATE_PROMPT
                                              : *answer == PermissionAnswer::Allow
                                                  ? WEBKIT_PERMISSION_STATE_GRANTED
                                                  : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// The engine keeps a notification grant for as long as its web process lives, even after the
// answer was forgotten: each notification is shown only while the kept answer allows it.
gboolean onShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  std::optional<PermissionAnswer> answer;
  if (uri && backend->app())
    answer = storeOf(*backend).settled({PermissionKind::Notifications, uri, {}});
  // An empty optional does not equal Allow, so a site with no kept answer is stopped like a
  // blocked one. FALSE leaves the notification to the engine's default handling.
  if (answer == PermissionAnswer::Allow) return FALSE;
  webkit_notification_close(notification);
  return TRUE;
}

// The caller owns the list and one reference on each origin in it. Prepending reverses the order;
// no origins gives a null pointer, which is GLib's empty list.
GList* originList(const std::vector<std::string>& origins) {
  GList* list = nullptr;
  for (const auto& o : origins) {
    if (WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(o.c_str())) {
      list = g_list_prepend(list, origin);
    }
  }
  return list;
}

// Gives the engine its starting lists of allowed and blocked origins when the context asks for
// them.
void onInitialiseNotifications(WebKitWebContext* context, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  if (!backend->app()) return;
  PermissionStore& store = storeOf(*backend);
  GList* allowed = originList(store.notificationOrigins(PermissionAnswer::Allow));
  GList* blocked = originList(store.notificationOrigins(PermissionAnswer::Block));
  webkit_web_context_initialize_notification_permissions(context, allowed, blocked);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(blocked, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// One row of the dialog: what was answered, and the button that forgets it.
void addAnswerRow(GtkWidget* list, GtkBackend& backend, const std::string& address,
                  const KeptAnswer& kept) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  const std::string text = keptAnswerText(kept);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  GtkWidget* forget = gtk_button_new_with_label(kForgetLabel);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(row), forget, FALSE, FALSE, 0);
  // The strings are copies, because a click comes long after the caller's are gone. The backend is
  // kept by address and must outlive the dialog.
  struct Forget {
    GtkBackend* backend;
    std::string address;
    std::string key;
    GtkWidget* row;
  };
  auto* what = new Forget{&backend, address, kept.key, row};
  g_signal_connect_data(
      forget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* f = static_cast<Forget*>(data);
        if (!f->backend->app()) return;
        // When forgetting fails, the row stays, so the user can press the button again.
        if (auto done = storeOf(*f->backend).forget(f->address, f->key); !done) {
          g_printerr("orvela: %s\n", done.error().message.c_str());
          return;
        }
        // Nothing may read f after this: destroying the row takes the button with it, and the
        // button's handler owns f.
        gtk_widget_destroy(f->row);
      }),
      what, [](gpointer data, GClosure*) { delete static_cast<Forget*>(data); }, GConnectFlags(0));
  gtk_box_pack_start(GTK_BOX(list), row, FALSE, FALSE, 0);
}

}  // namespace

void showSitePermissions(GtkBackend& backend, GtkWindow* parent, const std::string& address) {
  if (!backend.app()) return;
  const std::string title = sitePermissionsTitle(address);
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      title.c_str(), parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      kCloseLabel, GTK_RESPONSE_CLOSE, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 420, -1);
  GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(list), 12);
  // A copy taken as the dialog opens; answers given later do not appear in it.
  const auto answers = storeOf(backend).answersFor(address);
  if (answers.empty()) {
    GtkWidget* none = gtk_label_new(kNoKeptAnswers);
    gtk_label_set_xalign(GTK_LABEL(none), 0);
    gtk_box_pack_start(GTK_BOX(list), none, FALSE, FALSE, 0);
  }
  for (const auto& kept : answers) addAnswerRow(list, backend, address, kept);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), list, TRUE, TRUE, 0);
  // Any response destroys the dialog, closing it from the title bar included. Nothing waits for it
  // here: the function returns with the dialog still open.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

void initialiseNotificationAnswers(GtkBackend& backend, WebKitWebContext* context) {
  // attachShell calls this for each view, and views can share a context. The mark keeps it to one
  // connection; without it the lists would be built and sent once per view.
  if (g_object_get_data(G_OBJECT(context), kContextHooked)) return;
  g_object_set_data(G_OBJECT(context), kContextHooked, GINT_TO_POINTER(1));
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(onInitialiseNotifications), &backend);
}

// Both handlers get the backend's address, so the backend must outlive the view.
void connectPermissionQueries(GtkBackend& backend, WebKitWebView* view) {
  g_signal_connect(view, "query-permission-state", G_CALLBACK(onQueryPermission), &backend);
  g_signal_connect(view, "show-notification", G_CALLBACK(onShowNotification), &backend);
}

// Returns false only without an app, leaving the request to the engine's default. Otherwise it is
// settled at once from a kept answer, or held while the window asks.
bool handlePermissionRequest(GtkBackend& backend, const std::shared_ptr<ShellWindow>& shell,
                             WebKitWebView* view, const std::string& pageUri,
                             WebKitPermissionRequest* request) {
  if (!backend.app()) return false;
  PermissionRequest asked;
  asked.address = pageUri;
  asked.kind = kindOf(request, asked.detail);
  PermissionStore& store = storeOf(backend);
  if (auto settled = store.settled(asked)) {
    apply(request, *settled);
    return true;
  }
  // The answer comes after the signal handler has returned, so the request needs a reference of
  // its own until then.
  GObjectPtr<WebKitPermissionRequest> held(
      static_cast<WebKitPermissionRequest*>(g_object_ref(request)));
  // Weak, so that a pending question does not keep its own window alive.
  std::weak_ptr<ShellWindow> where = shell;
  // The one reference moves into a shared_ptr, so copies of the callback share it and the last one
  // drops it. The store is captured by reference and must live until the question ends.
  auto done = [held = std::shared_ptr<WebKitPermissionRequest>(held.release(), GObjectUnref{}),
               asked, &store, where](std::optional<PermissionAnswer> answer) {
    // A question dropped unanswered refuses, and is asked again next time.
    if (!answer) {
      webkit_permission_request_deny(held.get());
      return;
    }
    // Applied before saving, so the page gets its answer even when the write fails; the notice
    // then says that it lasts for this run only.
    apply(held.get(), *answer);
    if (auto saved = store.remember(asked, *answer); !saved) {
      if (auto shell = where.lock()) shell->notify(kNotSaved);
    }
  };
  shell->ask(view, promptText(asked), std::move(done));
  // True although the question may still be open: the callback now has the duty to allow or deny.
  return true;
}

}  // namespace orvela::host::gtk
