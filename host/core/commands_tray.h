#pragma once
// The "tray" family, written once: the core reads the arguments, keeps what an icon was given
// and answers; a back end's icon only shows it (notification-area icons, on GTK an XEmbed
// status icon, on Windows Shell_NotifyIconW).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/core/commands_menu.h"
#include "host/core/commands_support.h"

namespace orvela::host::commands {

struct Rect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

class TrayIcon : public Resource {
 public:
  const char* kind() const final { return "tray icon"; }

  // --- Primitives ---
  // null: the application's default window icon (or the system's icon for a program).
  virtual Status showImage(const Image* image) = 0;
  virtual Status showTooltip(const std::optional<std::string>& tooltip) = 0;
  virtual Status showTitle(const std::optional<std::string>& title) = 0;
  virtual Status show(bool visible) = 0;
  // Where the icon is on the screen, physical pixels.
  virtual Result<Rect> rect() = 0;

  // --- What the core keeps; the back end reads `menu` and `menuOnLeftClick` on a click ---
  std::shared_ptr<ImageResource> image;
  std::shared_ptr<MenuHandle> menu;
  std::optional<std::string> tooltip, title, id;
  bool visible = false;
  bool menuOnLeftClick = false;
};

class TrayPrimitives {
 public:
  virtual ~TrayPrimitives() = default;
  // A hidden icon that shows nothing yet.
  virtual Result<std::shared_ptr<TrayIcon>> makeTrayIcon(const App& app) = 0;
};

void addTrayCommands(CommandRegistry& registry, std::shared_ptr<TrayPrimitives> primitives);

// What a click on an icon does: its menu when it shows it on a left click, else the
// "tray-activated" event. `left` false: a context click, which shows the menu.
void trayClicked(const App& app, TrayIcon& icon, bool left,
                 const std::function<void(const std::shared_ptr<MenuHandle>&)>& popup);

}  // namespace orvela::host::commands
