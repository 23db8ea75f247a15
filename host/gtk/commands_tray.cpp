// Bridge commands of the "tray" family on GTK: GtkStatusIcon, which GTK 3 deprecates but still
// provides (an XEmbed tray). Without a tray host the icon exists and keeps its settings; it is
// just not shown anywhere.

#include "host/gtk/commands_gtk.h"

// Covers the whole code of this file, since nearly all of it uses GtkStatusIcon, and is matched by
// the END macro on the last line.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace orvela::host::gtk {

TrayResource::TrayResource(std::weak_ptr<detail::AppCore> app) : app_(std::move(app)) {
  // A status icon is not a widget and has no floating reference: the one returned is already ours,
  // so nothing is sunk. It has no picture until setImage is called.
  icon_ = gtk_status_icon_new();
  g_signal_connect(icon_, "activate", G_CALLBACK(&TrayResource::onActivate), this);
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(&TrayResource::onPopupMenu), this);
}

TrayResource::~TrayResource() {
  // The handlers hold a raw pointer to this object, so they go first. The icon is then hidden
  // explicitly, so that it leaves the tray even if something else still refers to it.
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
}

// Chooses the picture in three steps: the given image, else the application's window icon, else a
// stock icon from the theme. A null image is thus a valid way to return to the default.
void TrayResource::setImage(std::shared_ptr<commands::ImageResource> next) {
  // Stored before use: the member keeps the image resource alive, and with it the pixels that
  // shown points to.
  image = std::move(next);
  const Image* shown = image ? &image->image : nullptr;
  if (!shown) {
    auto core = app_.lock();
    if (core && defaultWindowIcon(*core)) shown = &*defaultWindowIcon(*core);
  }
  if (!shown) {
    gtk_status_icon_set_from_icon_name(icon_, "application-x-executable");
    return;
  }
  auto pixbuf = pixbufFromImage(*shown);
  // The icon takes its own reference, and the pixbuf holds a copy of the pixels, so both locals
  // may go on return.
  gtk_status_icon_set_from_pixbuf(icon_, pixbuf.get());
}

// Reports the main click on the icon to the pages; opening something is left to them. As with menu
// items, an icon the table does not list is sent with a null rid.
void TrayResource::onActivate(GtkStatusIcon*, gpointer self) {
  auto* tray = static_cast<TrayResource*>(self);
  auto core = tray->app_.lock();
  if (!core) return;
  App app(core);
  std::uint64_t rid = commands::resources(app).idOf(tray);
  commands::emitAppEvent(app, "tray-activated", {{"rid", rid ? json(rid) : json()}});
}

// Opens the menu directly, without asking a page. An icon without a menu ignores the click and
// sends no event.
void TrayResource::onPopupMenu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
  auto* tray = static_cast<TrayResource*>(self);
  if (!tray->menu) return;
  // The button and time of the click are passed on so that GTK can grab the pointer on its behalf.
  // The positioning function receives the icon as its data and places the menu beside it.
  gtk_menu_popup(tray->menu->menu(), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                 time);
}

namespace {

Result<std::shared_ptr<TrayResource>> trayArg(const CommandRequest& q) {
  return commands::resourceArg<TrayResource>(q.app, q.args, "rid", "tray icon");
}

// {"<key>": rid or null}: the resource, or none.
template <class T>
Result<std::shared_ptr<T>> optionalResource(const CommandRequest& q, const char* key,
                                            const char* kind) {
  return commands::optionalResourceArg<T>(q.app, q.args, key, kind);
}

// Reads an optional text and hands it to the given setter, with null standing for a missing one. A
// call without the key therefore clears the text instead of keeping the old one.
Status applyText(const CommandRequest& q, GtkStatusIcon* icon, const char* key,
                 void (*set)(GtkStatusIcon*, const char*)) {
  auto text = commands::optionalStringArg(q.args, key);
  if (!text) return text.error();
  set(icon, text.value() ? text.value()->c_str() : nullptr);
  return {};
}

// Null is passed through and removes the tooltip.
void setTooltip(GtkStatusIcon* icon, const char* text) {
  gtk_status_icon_set_tooltip_text(icon, text);
}
// Unlike the tooltip, a cleared title is set as an empty string.
void setTitle(GtkStatusIcon* icon, const char* text) {
  gtk_status_icon_set_title(icon, text ? text : "");
}

// Builds the icon completely before adding it to the table, so a page never gets a rid for a
// half-configured one. On an early error the local shared pointer is the only owner, and the
// destructor takes the icon away again.
Result<json> newTray(const CommandRequest& q) {
  auto tray = std::make_shared<TrayResource>(q.app.core());
  auto image = optionalResource<commands::ImageResource>(q, "icon", "image");
  if (!image) return image.error();
  auto menu = optionalResource<MenuResource>(q, "menu", "menu");
  if (!menu) return menu.error();
  bool visible = true;
  // Visible unless told otherwise; boolArg is asked only if the key is there, since leaving it out
  // is allowed here.
  if (q.args.contains("visible")) {
    auto v = commands::boolArg(q.args, "visible");
    if (!v) return v.error();
    visible = v.value();
  }
  if (auto s = applyText(q, tray->icon(), "tooltip", setTooltip); !s) return s.error();
  if (auto s = applyText(q, tray->icon(), "title", setTitle); !s) return s.error();
  // Called even without an "icon" argument, because that is what gives the icon its default
  // picture.
  tray->setImage(image.value());
  tray->menu = menu.value();
  gtk_status_icon_set_visible(tray->icon(), visible);
  auto rid = commands::resources(q.app).add(tray);
  if (!rid) return rid.error();
  return json{{"rid", rid.value()}};
}

}  // namespace

void addTrayCommands(CommandRegistry& r) {
  r.add("tray|new", newTray);
  r.add("tray|remove", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    // Hidden here and not left to the destructor: the local pointer still shares the resource
    // after close, so the destructor cannot run before this handler ends.
    gtk_status_icon_set_visible(tray.value()->icon(), FALSE);
    auto rid = commands::idArg(q.args, "rid");
    if (!rid) return rid.error();
    if (auto s = commands::resources(q.app).close(rid.value()); !s) return s.error();
    return json();
  });
  r.add("tray|set_tooltip", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    // A null or missing text removes the tooltip.
    if (auto s = applyText(q, tray.value()->icon(), "tooltip", setTooltip); !s) return s.error();
    return json();
  });
  r.add("tray|set_title", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    if (auto s = applyText(q, tray.value()->icon(), "title", setTitle); !s) return s.error();
    return json();
  });
  r.add("tray|set_visible", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    auto visible = commands::boolArg(q.args, "visible");
    if (!visible) return visible.error();
    // Only shows or hides the icon; its picture, texts and menu are kept for when it is shown
    // again.
    gtk_status_icon_set_visible(tray.value()->icon(), visible.value());
    return json();
  });
  r.add("tray|set_icon", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    auto image = optionalResource<commands::ImageResource>(q, "icon", "image");
    if (!image) return image.error();
    // A null icon goes through as an empty pointer, which makes setImage fall back to the window
    // icon or the stock one.
    tray.value()->setImage(image.value());
    return json();
  });
  r.add("tray|set_menu", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    auto menu = optionalResource<MenuResource>(q, "menu", "menu");
    if (!menu) return menu.error();
    // The icon shares ownership, so the menu keeps working after the page closes its rid. Null
    // detaches it, and onPopupMenu then ignores the click.
    tray.value()->menu = menu.value();
    return json();
  });
}

}  // namespace orvela::host::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
