#pragma once
// The Win32 back end's bridge commands: what they share (how they find their window and web
// view, monitors and their scale, the theme, images through WIC, and the resources that hold
// Win32 objects: menus, menu items, tray icons) and their registration.
//
// Positions and sizes are physical pixels, as Win32 reports them to a per-monitor aware process.

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/commands_support.h"
#include "host/core/commands_tray.h"
#include "host/win32/handles.h"
#include "host/win32/system_functions.h"
#include "host/win32/utf16.h"
#include "host/win32/win32_window.h"

namespace orvela::host::win32 {

using nlohmann::json;

// Adds the commands that need Win32 (host/win32/commands_*.cpp) to the core's; the back end
// calls it from Backend::init, once the core has registered its own.
void addWin32Commands(CommandRegistry& registry);

// --- Shared ---------------------------------------------------------------------------------

// The window {"label"} names, else the caller's; refused when it is closed or has no HWND.
Result<Win32WindowCore*> targetWin32Window(const CommandRequest& q);
// Wrappers of handlers that act on the target window or web view.
inline constexpr auto onWindow = &commands::onWindow<Win32WindowCore>;
inline constexpr auto onWebview = &commands::onWebview<Win32WindowCore, Win32Webview>;

// A monitor's scale (effective DPI / 96); 1 when the system cannot tell.
double monitorScale(HMONITOR monitor);
HMONITOR primaryMonitor();
double primaryScale();

// The outer size of a window of this style whose client area is `client`, at `dpi`.
SIZE outerSizeFor(SIZE client, DWORD style, DWORD exStyle, UINT dpi);

// "light" or "dark": what app|set_theme chose, else the user's setting for applications.
std::string currentTheme(const App& app);
// Applies the theme to a window's frame (dark title bar where the system has one).
void applyThemeToWindow(HWND window, bool dark);

// Decodes PNG, JPEG, BMP, GIF, ICO and whatever else WIC reads, to RGBA.
Result<Image> decodeImage(const std::vector<std::uint8_t>& bytes);

// --- Resources ------------------------------------------------------------------------------

inline void destroyMenu(HMENU menu) {
  DestroyMenu(menu);
}
using UniqueMenu = Unique<HMENU, destroyMenu>;

class MenuResource;

// An item exists on its own until it is put into a menu; Win32 keeps items only inside menus,
// so the item writes what the core keeps for it (text, state, submenu) into the menu it is in.
class MenuItemResource final : public commands::MenuItemHandle {
 public:
  explicit MenuItemResource(UINT command) : command_(command) {}
  // The menu command id of the item (unique in the application, never 0).
  UINT command() const { return command_; }

  Status showText(const std::string& text,
                  const std::optional<commands::Accelerator>& accelerator) override;
  Status showEnabled(bool enabled) override;
  Status showChecked(bool checked) override;
  Status showSubmenu(const std::shared_ptr<commands::MenuHandle>& submenu) override;
  // The item as a menu holds it.
  MENUITEMINFOW info(std::wstring& text) const;

 private:
  // Writes the item into its menu anew, if it is in one.
  Status rewrite();
  UINT command_;
};

class MenuResource final : public commands::MenuHandle {
 public:
  explicit MenuResource(UniqueMenu menu) : menu_(std::move(menu)) {}
  ~MenuResource() override;
  HMENU menu() const { return menu_.get(); }
  // The item with this command id, in this menu or its submenus.
  std::shared_ptr<MenuItemResource> itemWithCommand(UINT command) const;

  Status insertItem(std::size_t position, commands::MenuItemHandle& item) override;
  Status removeItem(std::size_t position, commands::MenuItemHandle& item) override;
  Status popup(detail::WindowCore& window, std::optional<std::int64_t> x,
               std::optional<std::int64_t> y) override;

 private:
  UniqueMenu menu_;
};

class CommandWindow;

// A notification-area icon. Shown: added to the shell; hidden: removed from it, keeping its
// settings for when it is shown again.
class TrayResource final : public commands::TrayIcon {
 public:
  TrayResource(std::shared_ptr<CommandWindow> window, UINT id, std::weak_ptr<detail::AppCore> app)
      : window_(std::move(window)), id_(id), app_(std::move(app)) {}
  ~TrayResource() override;

  UINT id() const { return id_; }

  Status showImage(const Image* image) override;
  Status showTooltip(const std::optional<std::string>& tooltip) override;
  Status showTitle(const std::optional<std::string>& title) override;
  Status show(bool visible) override;
  Result<commands::Rect> rect() override;
  // Adds the icon again after the shell (Explorer) restarted.
  void readd();

 private:
  // NIM_ADD or NIM_MODIFY, as the icon stands in the shell now.
  Status update();
  NOTIFYICONDATAW data(UINT flags) const;

  std::shared_ptr<CommandWindow> window_;
  UINT id_;
  std::weak_ptr<detail::AppCore> app_;
  bool wanted_ = false;  // asked to be in the notification area
  bool added_ = false;
  bool version4_ = false;
  std::string tip_;
  HICON shown_ = nullptr;  // owned by owned_, or the system's shared icon
  UniqueIcon owned_;
};

// The commands' own hidden top-level window: it receives the tray icons' callbacks, shows
// menus after the call that asked for them has been answered, and hears the system's theme
// changes (broadcasts reach top-level windows only, never message-only ones).
class CommandWindow {
 public:
  static constexpr UINT kTrayMessage = WM_APP + 1;
  static constexpr UINT kPopupMessage = WM_APP + 2;

  // The application's one command window, made on first use.
  static Result<std::shared_ptr<CommandWindow>> of(const App& app);
  ~CommandWindow();
  CommandWindow(const CommandWindow&) = delete;
  CommandWindow& operator=(const CommandWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

  // Shows the menu at a screen point once the loop runs; an activated item reaches the
  // application's listeners. `owner` null: the menu of a tray icon, owned by this window.
  void popup(std::shared_ptr<MenuResource> menu, HWND owner, POINT at);

  void addTray(TrayResource* tray);
  void removeTray(TrayResource* tray);
  UINT nextTrayId() { return nextTrayId_++; }

  // Tells theme listeners when the theme pages see has changed (from the system, or from
  // app|set_theme).
  void themeMayHaveChanged();

 private:
  explicit CommandWindow(std::weak_ptr<detail::AppCore> app) : app_(std::move(app)) {}
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void runPopups();
  void trayEvent(WPARAM wParam, LPARAM lParam);

  struct Popup {
    std::shared_ptr<MenuResource> menu;
    HWND owner;
    POINT at;
  };

  std::weak_ptr<detail::AppCore> app_;
  HWND hwnd_ = nullptr;
  UINT taskbarCreated_ = 0;
  UINT nextTrayId_ = 1;
  std::vector<TrayResource*> trays_;
  std::vector<Popup> popups_;
  std::string lastTheme_;
};

// Registration by family (host/win32/commands_*.cpp).
void addAppCommands(CommandRegistry& registry);
void addWindowCommands(CommandRegistry& registry);
void addWebviewCommands(CommandRegistry& registry);
void addMenuCommands(CommandRegistry& registry);
void addTrayCommands(CommandRegistry& registry);

}  // namespace orvela::host::win32
