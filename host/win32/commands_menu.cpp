// Bridge commands of the "menu" family on Win32: pop-up menus (CreatePopupMenu) and their
// items are resources; an item sits in at most one menu, and a menu keeps its items alive. A
// menu is shown once the call that asked for it has been answered (TrackPopupMenuEx runs a loop
// of its own); the item picked reaches the application's "menu-item-activated" listeners.

#include "host/core/backend.h"
#include "host/win32/commands_win32.h"

namespace orvela::host::win32 {

using commands::ResourceTable;

namespace {

// A menu shows '&' as the mark of a mnemonic; the page's text is shown as it is.
std::wstring menuText(const std::string& text) {
  // Doubling the mark makes Windows draw one plain '&': "Save & Exit" goes out as "Save && Exit".
  // Going unit by unit is enough, since no half of a surrogate pair equals '&'.
  std::wstring out;
  for (wchar_t c : toUtf16(text)) {
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

// Writes text and state together from the item's current fields, so setText and setEnabled share
// it and must store their new value before calling it.
Status writeItem(HMENU menu, const MenuItemResource& item) {
  const std::wstring text = menuText(item.text());
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING | MIIM_STATE;
  // dwTypeData is not const because the same struct also serves for reading; setting only reads
  // it. The local string has to live until the call returns.
  info.dwTypeData = const_cast<wchar_t*>(text.c_str());
  info.fState = item.enabled() ? MFS_ENABLED : MFS_DISABLED;
  // FALSE makes the second argument a command id rather than a position, so the item is found
  // wherever it stands in the menu.
  if (!SetMenuItemInfoW(menu, item.command(), FALSE, &info))
    return Error{"the menu did not change"};
  return {};
}

// Application-wide menu command ids, from 1 (0 means that no item was picked).
struct MenuCommandIds {
  UINT next = 1;
};

}  // namespace

// --- Resources ------------------------------------------------------------------------------

Status MenuItemResource::setText(std::string text) {
  // An item in no menu only keeps the text; MenuResource::append reads it when the item is added.
  text_ = std::move(text);
  if (auto menu = parent.lock()) return writeItem(menu->menu(), *this);
  return {};
}

Status MenuItemResource::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (auto menu = parent.lock()) return writeItem(menu->menu(), *this);
  return {};
}

MenuResource::~MenuResource() {
  // The items outlive the menu when a page still holds them.
  for (auto& item : items_) item->parent.reset();
}

// Does not set the item's parent, as it has no shared pointer to this menu at hand; the append
// command does that right after. The item enters items_ only once Windows has taken it, so both
// lists keep the same order.
Status MenuResource::append(const std::shared_ptr<MenuItemResource>& item) {
  const std::wstring text = menuText(item->text());
  if (!AppendMenuW(menu_.get(), MF_STRING | (item->enabled() ? MF_ENABLED : MF_GRAYED),
                   item->command(), text.c_str())) {
    return Error{"the item could not be added to the menu"};
  }
  items_.push_back(item);
  return {};
}

Status MenuResource::remove(const std::shared_ptr<MenuItemResource>& item) {
  // Matches by object identity, not by id or text: two items with equal text stay distinct.
  auto found = std::find(items_.begin(), items_.end(), item);
  if (found == items_.end()) return Error{"the item is not in this menu"};
  RemoveMenu(menu_.get(), item->command(), MF_BYCOMMAND);
  // Without a parent, later setText and setEnabled calls change only the item's own fields, and no
  // longer look for it in this menu.
  item->parent.reset();
  items_.erase(found);
  return {};
}

std::shared_ptr<MenuItemResource> MenuResource::itemWithCommand(UINT command) const {
  for (const auto& item : items_)
    if (item->command() == command) return item;
  return nullptr;
}

// --- Commands -------------------------------------------------------------------------------

namespace {

json itemJson(const ResourceTable& table, const MenuItemResource& item) {
  // An id of 0 stands for an item without an entry in the table; the page then gets a null rid.
  std::uint64_t rid = table.idOf(&item);
  return {{"rid", rid ? json(rid) : json()},
          {"id", item.id},
          {"text", item.text()},
          {"enabled", item.enabled()}};
}

Result<std::shared_ptr<MenuItemResource>> itemArg(const CommandRequest& q, const char* key) {
  return commands::resourceArg<MenuItemResource>(q.app, q.args, key, "menu item");
}

Result<std::shared_ptr<MenuResource>> menuArg(const CommandRequest& q, const char* key) {
  return commands::resourceArg<MenuResource>(q.app, q.args, key, "menu");
}

Result<json> newMenu(const CommandRequest& q) {
  auto kind = commands::optionalStringArg(q.args, "kind");
  if (!kind) return kind.error();
  const std::string k = kind.value().value_or("menu");
  ResourceTable& table = commands::resources(q.app);
  if (k == "menu") {
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return Error{"the system made no menu"};
    auto rid = table.add(std::make_shared<MenuResource>(std::move(menu)));
    if (!rid) return rid.error();
    return json{{"rid", rid.value()}};
  }
  if (k != "item") return Error{"argument \"kind\" must be \"menu\" or \"item\""};
  auto args = commands::menuItemArg(q.args);
  if (!args) return args.error();
  // Runs for every new item, so ids stay distinct only as long as manage leaves an existing
  // counter in place.
  q.app.manage(MenuCommandIds{});
  auto* ids = q.app.state<MenuCommandIds>();
  // TrackPopupMenuEx hands the id back as an int.
  if (ids->next > 0x7FFFFFFF) return Error{"no menu item ids are left"};
  auto item =
      std::make_shared<MenuItemResource>(args.value().text, args.value().enabled, ids->next);
  auto rid = table.add(item);
  if (!rid) return rid.error();
  // Advanced only after the table took the item, so a failed add uses up no id. The last id given
  // is 0x7FFFFFFF; next then becomes 0x80000000, which fits a UINT and fails the check above.
  ++ids->next;
  // Without an id from the page, the rid serves as one: rid 12 gives "12". It is set this late
  // because the rid exists only after the add.
  item->id = args.value().id.value_or(std::to_string(rid.value()));
  return json{{"rid", rid.value()}, {"id", item->id}};
}

Result<json> append(const CommandRequest& q) {
  auto menu = menuArg(q, "rid");
  if (!menu) return menu.error();
  auto adding = commands::itemsToAppendArg<MenuItemResource>(q.app, q.args);
  if (!adding) return adding.error();
  // Items go in one by one and the first refusal ends the loop: if the third of four is refused,
  // the first two stay in the menu.
  for (auto& item : adding.value()) {
    if (auto s = menu.value()->append(item); !s) return s.error();
    // Set only after the append succeeded, so an item never points to a menu that did not take it.
    item->parent = menu.value();
  }
  return json();
}

Result<json> remove(const CommandRequest& q) {
  auto menu = menuArg(q, "rid");
  if (!menu) return menu.error();
  auto item = itemArg(q, "item");
  if (!item) return item.error();
  if (auto s = menu.value()->remove(item.value()); !s) return s.error();
  return json();
}

Result<json> popup(const CommandRequest& q) {
  auto menu = menuArg(q, "rid");
  if (!menu) return menu.error();
  auto window = targetWin32Window(q);
  if (!window) return window.error();
  auto x = commands::optionalIntegerArg(q.args, "x", 0, commands::kMaxCoordinate);
  if (!x) return x.error();
  auto y = commands::optionalIntegerArg(q.args, "y", 0, commands::kMaxCoordinate);
  if (!y) return y.error();
  HWND hwnd = window.value()->hwnd();
  // Both tests are needed: a minimised window still counts as visible for IsWindowVisible.
  if (!IsWindowVisible(hwnd) || IsIconic(hwnd)) return Error{"the window is not shown"};
  auto commandWindow = CommandWindow::of(q.app);
  if (!commandWindow) return commandWindow.error();
  // No place given: where the pointer is. A place is in the window's client area.
  POINT at{};
  GetCursorPos(&at);
  // The pointer is turned into client coordinates so that x and y can each replace one of them
  // alone. With the client area at screen (100, 50) and the pointer at (400, 300), client is (300,
  // 250); x = 20 without y makes it (20, 250), which goes back to screen (120, 300).
  POINT client = at;
  ScreenToClient(hwnd, &client);
  if (x.value()) client.x = static_cast<LONG>(*x.value());
  if (y.value()) client.y = static_cast<LONG>(*y.value());
  at = client;
  ClientToScreen(hwnd, &at);
  commandWindow.value()->popup(menu.value(), hwnd, at);
  return json();
}

}  // namespace

void addMenuCommands(CommandRegistry& r) {
  r.add("menu|new", newMenu);
  r.add("menu|append", append);
  r.add("menu|remove", remove);
  r.add("menu|popup", popup);
  r.add("menu|items", [](const CommandRequest& q) -> Result<json> {
    auto menu = menuArg(q, "rid");
    if (!menu) return menu.error();
    // Starts as an array so that an empty menu answers [] and not null. Items come in the order
    // they were appended.
    json list = json::array();
    const ResourceTable& table = commands::resources(q.app);
    for (const auto& item : menu.value()->items()) list.push_back(itemJson(table, *item));
    return list;
  });
  r.add("menu|text", [](const CommandRequest& q) -> Result<json> {
    auto item = itemArg(q, "rid");
    if (!item) return item.error();
    // The text as the page gave it, with each '&' single; the doubling exists only in what Windows
    // is handed.
    return json(item.value()->text());
  });
  r.add("menu|set_text", [](const CommandRequest& q) -> Result<json> {
    auto item = itemArg(q, "rid");
    if (!item) return item.error();
    auto text = commands::stringArg(q.args, "text");
    if (!text) return text.error();
    if (auto s = item.value()->setText(text.value()); !s) return s.error();
    return json();
  });
  r.add("menu|is_enabled", [](const CommandRequest& q) -> Result<json> {
    auto item = itemArg(q, "rid");
    if (!item) return item.error();
    return json(item.value()->enabled());
  });
  r.add("menu|set_enabled", [](const CommandRequest& q) -> Result<json> {
    auto item = itemArg(q, "rid");
    if (!item) return item.error();
    auto enabled = commands::boolArg(q.args, "enabled");
    if (!enabled) return enabled.error();
    if (auto s = item.value()->setEnabled(enabled.value()); !s) return s.error();
    return json();
  });
}

}  // namespace orvela::host::win32
