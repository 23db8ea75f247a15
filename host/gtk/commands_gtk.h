#pragma once
// What the GTK back end's bridge commands share: how they find their window and web view, the
// conversions between physical and GTK pixels, images as pixbufs, and the resources that hold
// GTK objects (menus, menu items, tray icons).

#include <memory>
#include <string>
#include <vector>

#include "host/core/commands_support.h"
#include "host/core/commands_tray.h"
#include "host/gtk/gtk_backend.h"

namespace orvela::host::gtk {

using nlohmann::json;

// The window {"label"} names, else the caller's.
Result<GtkWindowCore*> targetGtkWindow(const CommandRequest& q);
// Wrappers of handlers that act on the target window or web view.
inline constexpr auto onWindow = &commands::onWindow<GtkWindowCore>;
inline constexpr auto onWebview = &commands::onWebview<GtkWindowCore, GtkWebview>;

// GTK works in logical pixels; pages see physical ones.
int scaleOf(GtkWindowCore* window);
// The display's primary monitor, else its first one; null without monitors.
GdkMonitor* primaryMonitor(GdkDisplay* display);
int primaryScale();

// "light" or "dark", as GTK's settings make it now.
std::string currentTheme();

// RGBA pixbuf of an image; decoded pixbufs back to non-premultiplied RGBA.
GObjectPtr<GdkPixbuf> pixbufFromImage(const Image& image);
Result<Image> imageFromPixbuf(GdkPixbuf* pixbuf);
// Decodes PNG, JPEG and whatever else gdk-pixbuf reads.
Result<Image> decodeImage(const std::vector<std::uint8_t>& bytes);

class MenuItemResource final : public commands::MenuItemHandle {
 public:
  MenuItemResource(std::weak_ptr<detail::AppCore> app, commands::MenuItemKind kind);
  ~MenuItemResource() override;
  GtkMenuItem* item() const { return item_; }

  Status showText(const std::string& text,
                  const std::optional<commands::Accelerator>& accelerator) override;
  Status showEnabled(bool enabled) override;
  Status showChecked(bool checked) override;
  Status showSubmenu(const std::shared_ptr<commands::MenuHandle>& submenu) override;

 private:
  static void onActivate(GtkMenuItem* item, gpointer self);
  std::weak_ptr<detail::AppCore> app_;
  GtkMenuItem* item_ = nullptr;  // one reference of ours
};

class MenuResource final : public commands::MenuHandle {
 public:
  MenuResource();
  ~MenuResource() override;
  GtkMenu* menu() const { return menu_; }

  Status insertItem(std::size_t position, commands::MenuItemHandle& item) override;
  Status removeItem(std::size_t position, commands::MenuItemHandle& item) override;
  Status popup(detail::WindowCore& window, std::optional<std::int64_t> x,
               std::optional<std::int64_t> y) override;

 private:
  GtkMenu* menu_ = nullptr;  // one reference of ours
};

class TrayResource final : public commands::TrayIcon {
 public:
  explicit TrayResource(std::weak_ptr<detail::AppCore> app);
  ~TrayResource() override;
  GtkStatusIcon* icon() const { return icon_; }

  Status showImage(const Image* image) override;
  Status showTooltip(const std::optional<std::string>& tooltip) override;
  Status showTitle(const std::optional<std::string>& title) override;
  Status show(bool visible) override;
  Result<commands::Rect> rect() override;

 private:
  static void onActivate(GtkStatusIcon* icon, gpointer self);
  static void onPopupMenu(GtkStatusIcon* icon, guint button, guint time, gpointer self);
  std::weak_ptr<detail::AppCore> app_;
  GtkStatusIcon* icon_ = nullptr;
};

// Registration by family (host/gtk/commands_*.cpp).
void addGtkAppCommands(CommandRegistry& registry, GtkBackend& backend);
void addWindowCommands(CommandRegistry& registry);
void addWebviewCommands(CommandRegistry& registry);
void addMenuCommands(CommandRegistry& registry);
void addTrayCommands(CommandRegistry& registry);  // over commands::addTrayCommands

}  // namespace orvela::host::gtk
