#pragma once
// The "menu" family, written once: the core reads the arguments, keeps the menus' items and
// their state and answers; a back end's menus and items only show what the core tells them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/commands_support.h"

namespace orvela::host::detail {
class WindowCore;
}

namespace orvela::host::commands {

class MenuHandle;

enum class MenuItemKind { Item, Check, Separator, Submenu };

// A shortcut shown next to an item's text: modifiers and one key ("S", "F5", "Delete").
struct Accelerator {
  bool control = false, shift = false, alt = false, super = false;
  std::string key;
};
// "Ctrl+Shift+S", as pages write it; and back to that form.
Result<Accelerator> parseAccelerator(std::string_view text);
std::string acceleratorText(const Accelerator& accelerator);

class MenuItemHandle : public Resource {
 public:
  const char* kind() const final { return "menu item"; }

  // --- Primitives: what the item shows, in its menu or before it is in one ---
  virtual Status showText(const std::string& text, const std::optional<Accelerator>& accel) = 0;
  virtual Status showEnabled(bool enabled) = 0;
  virtual Status showChecked(bool checked) = 0;                                // check items only
  virtual Status showSubmenu(const std::shared_ptr<MenuHandle>& submenu) = 0;  // submenu items

  // --- What the core keeps ---
  MenuItemKind itemKind = MenuItemKind::Item;
  std::string id;  // the page's name for it, sent back with its activation
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<MenuHandle> submenu;
  std::weak_ptr<MenuHandle> parent;
};

class MenuHandle : public Resource {
 public:
  const char* kind() const final { return "menu"; }

  // --- Primitives ---
  virtual Status insertItem(std::size_t position, MenuItemHandle& item) = 0;
  virtual Status removeItem(std::size_t position, MenuItemHandle& item) = 0;
  // Shows the menu over the window, at a point of its client area (physical pixels) or where
  // the pointer is; the item picked reaches menuItemActivated.
  virtual Status popup(detail::WindowCore& window, std::optional<std::int64_t> x,
                       std::optional<std::int64_t> y) = 0;

  // --- What the core keeps, in the order shown ---
  std::vector<std::shared_ptr<MenuItemHandle>> items;
};

class MenuPrimitives {
 public:
  virtual ~MenuPrimitives() = default;
  virtual Result<std::shared_ptr<MenuHandle>> makeMenu(const App& app) = 0;
  // An item of that kind showing nothing yet; the core gives it its text and state.
  virtual Result<std::shared_ptr<MenuItemHandle>> makeItem(const App& app, MenuItemKind kind) = 0;
};

void addMenuCommands(CommandRegistry& registry, std::shared_ptr<MenuPrimitives> primitives);

// The back end reports a picked item: a check item turns over, then the listeners hear of it.
void menuItemActivated(const App& app, MenuItemHandle& item);

}  // namespace orvela::host::commands
