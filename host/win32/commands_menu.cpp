// The menu family's menus and items on Win32 (the core's commands_menu.cpp holds the commands):
// pop-up menus (CreatePopupMenu). A menu is shown once the call that asked for it has been
// answered (TrackPopupMenuEx runs a loop of its own); the item picked reaches the core.

#include "host/core/backend.h"
#include "host/win32/commands_win32.h"

namespace orvela::host::win32 {

using commands::MenuItemKind;

namespace {

// A menu shows '&' as the mark of a mnemonic; the page's text is shown as it is. The shortcut
// stands after a tab, where menus right-align it.
std::wstring menuText(const std::string& text, const std::optional<commands::Accelerator>& accel) {
  std::wstring out;
  for (wchar_t c : toUtf16(text)) {
    if (c == L'&') out += L'&';
    out += c;
  }
  if (accel) out += L"\t" + toUtf16(commands::acceleratorText(*accel));
  return out;
}

// Application-wide menu command ids, from 1 (0 means that no item was picked).
struct MenuCommandIds {
  UINT next = 1;
};

}  // namespace

// --- Items ----------------------------------------------------------------------------------

MENUITEMINFOW MenuItemResource::info(std::wstring& text) const {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU;
  info.wID = command_;
  if (itemKind == MenuItemKind::Separator) {
    info.fType = MFT_SEPARATOR;
    return info;
  }
  text = menuText(this->text, accelerator);
  info.fMask |= MIIM_STRING;
  info.fType = MFT_STRING;
  info.dwTypeData = text.data();
  info.fState = (enabled ? MFS_ENABLED : MFS_DISABLED) | (checked ? MFS_CHECKED : MFS_UNCHECKED);
  info.hSubMenu = submenu ? static_cast<MenuResource&>(*submenu).menu() : nullptr;
  return info;
}

Status MenuItemResource::rewrite() {
  auto menu = parent.lock();
  if (!menu) return {};
  const auto& items = menu->items;
  const auto at = std::find_if(items.begin(), items.end(),
                               [this](const auto& item) { return item.get() == this; });
  if (at == items.end()) return {};
  std::wstring text;
  MENUITEMINFOW written = info(text);
  if (!SetMenuItemInfoW(static_cast<MenuResource&>(*menu).menu(),
                        static_cast<UINT>(at - items.begin()), TRUE, &written)) {
    return Error{"the menu did not change"};
  }
  return {};
}

// Each change is written with what the core will keep once it succeeds: the core sets its
// fields after the primitive, so the new value goes in by hand.
Status MenuItemResource::showText(const std::string& text,
                                  const std::optional<commands::Accelerator>& accelerator) {
  // Copies first: the core may pass the fields themselves.
  std::string newText = text;
  auto newAccelerator = accelerator;
  const std::string oldText = std::exchange(this->text, std::move(newText));
  const auto oldAccelerator = std::exchange(this->accelerator, std::move(newAccelerator));
  Status s = rewrite();
  this->text = oldText;
  this->accelerator = oldAccelerator;
  return s;
}

Status MenuItemResource::showEnabled(bool on) {
  const bool old = std::exchange(enabled, on);
  Status s = rewrite();
  enabled = old;
  return s;
}

Status MenuItemResource::showChecked(bool on) {
  const bool old = std::exchange(checked, on);
  Status s = rewrite();
  checked = old;
  return s;
}

Status MenuItemResource::showSubmenu(const std::shared_ptr<commands::MenuHandle>& menu) {
  auto old = std::exchange(submenu, menu);
  Status s = rewrite();
  submenu = std::move(old);
  return s;
}

// --- Menus ----------------------------------------------------------------------------------

MenuResource::~MenuResource() {
  // The items outlive the menu when a page still holds them; their submenus are resources of
  // their own, which destroying this menu must not take along.
  while (GetMenuItemCount(menu_.get()) > 0) RemoveMenu(menu_.get(), 0, MF_BYPOSITION);
  for (auto& item : items) item->parent.reset();
}

Status MenuResource::insertItem(std::size_t position, commands::MenuItemHandle& item) {
  std::wstring text;
  MENUITEMINFOW info = static_cast<MenuItemResource&>(item).info(text);
  if (!InsertMenuItemW(menu_.get(), static_cast<UINT>(position), TRUE, &info)) {
    return Error{"the item could not be added to the menu"};
  }
  return {};
}

Status MenuResource::removeItem(std::size_t position, commands::MenuItemHandle&) {
  // RemoveMenu, not DeleteMenu: a submenu stays a menu of its own.
  if (!RemoveMenu(menu_.get(), static_cast<UINT>(position), MF_BYPOSITION)) {
    return Error{"the item could not be taken out of the menu"};
  }
  return {};
}

std::shared_ptr<MenuItemResource> MenuResource::itemWithCommand(UINT command) const {
  for (const auto& handle : items) {
    auto item = std::static_pointer_cast<MenuItemResource>(handle);
    if (item->command() == command && item->itemKind != MenuItemKind::Submenu) return item;
    if (item->submenu) {
      if (auto inner = static_cast<MenuResource&>(*item->submenu).itemWithCommand(command)) {
        return inner;
      }
    }
  }
  return nullptr;
}

Status MenuResource::popup(detail::WindowCore& core, std::optional<std::int64_t> x,
                           std::optional<std::int64_t> y) {
  auto& window = static_cast<Win32WindowCore&>(core);
  HWND hwnd = window.hwnd();
  if (!hwnd || !IsWindowVisible(hwnd) || IsIconic(hwnd)) return Error{"the window is not shown"};
  auto commandWindow = CommandWindow::of(App(core.app().shared_from_this()));
  if (!commandWindow) return commandWindow.error();
  // No place given: where the pointer is. A place is in the window's client area.
  POINT at{};
  GetCursorPos(&at);
  POINT client = at;
  ScreenToClient(hwnd, &client);
  if (x) client.x = static_cast<LONG>(*x);
  if (y) client.y = static_cast<LONG>(*y);
  at = client;
  ClientToScreen(hwnd, &at);
  auto self = std::static_pointer_cast<MenuResource>(
      commands::resources(App(core.app().shared_from_this()))
          .find(commands::resources(App(core.app().shared_from_this())).idOf(this)));
  if (!self) return Error{"the menu is closed"};
  commandWindow.value()->popup(self, hwnd, at);
  return {};
}

// --- Primitives -----------------------------------------------------------------------------

namespace {

class Win32MenuPrimitives final : public commands::MenuPrimitives {
 public:
  Result<std::shared_ptr<commands::MenuHandle>> makeMenu(const App&) override {
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return Error{"the system made no menu"};
    return std::shared_ptr<commands::MenuHandle>(std::make_shared<MenuResource>(std::move(menu)));
  }
  Result<std::shared_ptr<commands::MenuItemHandle>> makeItem(const App& app,
                                                             MenuItemKind) override {
    app.manage(MenuCommandIds{});
    auto* ids = app.state<MenuCommandIds>();
    // TrackPopupMenuEx hands the id back as an int.
    if (ids->next > 0x7FFFFFFF) return Error{"no menu item ids are left"};
    return std::shared_ptr<commands::MenuItemHandle>(
        std::make_shared<MenuItemResource>(ids->next++));
  }
};

}  // namespace

void addMenuCommands(CommandRegistry& r) {
  commands::addMenuCommands(r, std::make_shared<Win32MenuPrimitives>());
}

}  // namespace orvela::host::win32
