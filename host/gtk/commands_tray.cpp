// The tray family's icons on GTK (the core's commands_tray.cpp holds the commands):
// GtkStatusIcon, which GTK 3 deprecates but still provides (an XEmbed tray). Without a tray host
// the icon exists and keeps its settings; it is just not shown anywhere.

#include "host/gtk/commands_gtk.h"

// Covers the whole code of this file, since nearly all of it uses GtkStatusIcon, and is matched by
// the END macro on the last line.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace orvela::host::gtk {

TrayResource::TrayResource(std::weak_ptr<detail::AppCore> app) : app_(std::move(app)) {
  icon_ = gtk_status_icon_new();
  gtk_status_icon_set_visible(icon_, FALSE);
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

Status TrayResource::showImage(const Image* shown) {
  if (!shown) {
    auto core = app_.lock();
    if (core && defaultWindowIcon(*core)) shown = &*defaultWindowIcon(*core);
  }
  if (!shown) {
    gtk_status_icon_set_from_icon_name(icon_, "application-x-executable");
    return {};
  }
  auto pixbuf = pixbufFromImage(*shown);
  if (!pixbuf) return Error{"the image cannot be made into an icon"};
  gtk_status_icon_set_from_pixbuf(icon_, pixbuf.get());
  return {};
}

Status TrayResource::showTooltip(const std::optional<std::string>& tooltip) {
  gtk_status_icon_set_tooltip_text(icon_, tooltip ? tooltip->c_str() : nullptr);
  return {};
}

Status TrayResource::showTitle(const std::optional<std::string>& title) {
  gtk_status_icon_set_title(icon_, title ? title->c_str() : "");
  return {};
}

Status TrayResource::show(bool visible) {
  gtk_status_icon_set_visible(icon_, visible);
  return {};
}

Result<commands::Rect> TrayResource::rect() {
  GdkRectangle area{};
  if (!gtk_status_icon_is_embedded(icon_) ||
      !gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr)) {
    return Error{"the icon is in no notification area"};
  }
  const int scale = primaryScale();
  return commands::Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

namespace {
void popupAt(GtkStatusIcon* icon, commands::MenuHandle& menu, guint button, guint time) {
  gtk_menu_popup(static_cast<MenuResource&>(menu).menu(), nullptr, nullptr,
                 gtk_status_icon_position_menu, icon, button, time);
}
}  // namespace

void TrayResource::onActivate(GtkStatusIcon* icon, gpointer self) {
  auto* tray = static_cast<TrayResource*>(self);
  auto core = tray->app_.lock();
  if (!core) return;
  commands::trayClicked(App(core), *tray, true,
                        [icon](const std::shared_ptr<commands::MenuHandle>& menu) {
                          popupAt(icon, *menu, 1, gtk_get_current_event_time());
                        });
}

void TrayResource::onPopupMenu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
  auto* tray = static_cast<TrayResource*>(self);
  auto core = tray->app_.lock();
  if (!core) return;
  commands::trayClicked(App(core), *tray, false,
                        [=](const std::shared_ptr<commands::MenuHandle>& menu) {
                          popupAt(icon, *menu, button, time);
                        });
}

namespace {
class GtkTrayPrimitives final : public commands::TrayPrimitives {
 public:
  Result<std::shared_ptr<commands::TrayIcon>> makeTrayIcon(const App& app) override {
    return std::shared_ptr<commands::TrayIcon>(std::make_shared<TrayResource>(app.core()));
  }
};
}  // namespace

void addTrayCommands(CommandRegistry& r) {
  commands::addTrayCommands(r, std::make_shared<GtkTrayPrimitives>());
}

}  // namespace orvela::host::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
