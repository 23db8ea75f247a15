// The "menu" family over a back end's menus and items. An item sits in at most one menu, and a
// menu keeps its items alive.

#include "host/core/commands_menu.h"

#include <algorithm>
#include <cctype>

#include "host/core/backend.h"

namespace orvela::host::commands {

namespace {

using Primitives = std::shared_ptr<MenuPrimitives>;

// Turns a back-end status into a command's answer: the error as it is, or JSON null on success,
// since these commands have nothing else to tell the page.
Result<json> done(Status status) {
  if (!status) return status.error();
  return json();
}

// Finds the item through the rid the page passed under `key`. Most item commands read it from
// "rid"; "menu|remove" reads it from "item", because there "rid" names the menu.
Result<std::shared_ptr<MenuItemHandle>> itemArg(const CommandRequest& q, const char* key) {
  return resourceArg<MenuItemHandle>(q.app, q.args, key, "menu item");
}

Result<std::shared_ptr<MenuHandle>> menuArg(const CommandRequest& q, const char* key) {
  return resourceArg<MenuHandle>(q.app, q.args, key, "menu");
}

// The order must match MenuItemKind: kindName indexes this table with the enum's value, and
// newEntry casts an index found here back to the enum. "check" is at 1, which is
// MenuItemKind::Check.
constexpr const char* kKinds[] = {"item", "check", "separator", "submenu"};

const char* kindName(MenuItemKind kind) {
  return kKinds[static_cast<int>(kind)];
}

// Describes an item for "menu|items". An id of 0 from the table goes out as null, so the page
// never takes 0 for a usable rid.
json itemJson(const ResourceTable& table, const MenuItemHandle& item) {
  const std::uint64_t rid = table.idOf(&item);
  json out = {{"rid", rid ? json(rid) : json()},
              {"id", item.id},
              {"kind", kindName(item.itemKind)},
              {"text", item.text},
              {"enabled", item.enabled}};
  // The page sees "checked" on check items only, and "accelerator" only where one is set;
  // otherwise the key is absent rather than null.
  if (item.itemKind == MenuItemKind::Check) out["checked"] = item.checked;
  if (item.accelerator) out["accelerator"] = acceleratorText(*item.accelerator);
  return out;
}

// Whether `menu` is `inside` or holds it somewhere in its submenus.
bool contains(const MenuHandle& menu, const MenuHandle* inside) {
  // Menus are compared by address. The walk down ends because no menu may hold itself, a rule that
  // itemsArg and "menu|set_submenu" keep by calling this before they link anything.
  if (&menu == inside) return true;
  for (const auto& item : menu.items)
    if (item->submenu && contains(*item->submenu, inside)) return true;
  return false;
}

// {"items": [rid, ...]}: items that are in no menu, each named once; all checked first.
Result<std::vector<std::shared_ptr<MenuItemHandle>>> itemsArg(const CommandRequest& q,
                                                              const MenuHandle& menu) {
  auto items = itemsToAppendArg<MenuItemHandle>(q.app, q.args);
  if (!items) return items.error();
  // Inserting an item whose submenu already leads to `menu` would close a loop, and the recursive
  // walks in contains and find would not end. The whole list is checked before insert touches
  // anything, so a refusal leaves the menu as it was.
  for (const auto& item : items.value()) {
    if (item->submenu && contains(*item->submenu, &menu)) {
      return Error{"a menu cannot hold itself"};
    }
  }
  return items;
}

// Puts the items in as one run, in the order given: a and b at position 1 of [x, y] give [x, a, b,
// y]. `shared` is the same menu as `menu`, needed because an item's parent is a weak pointer made
// from the shared one. If the back end refuses an item, those before it stay in.
Status insert(MenuHandle& menu, std::size_t position,
              const std::vector<std::shared_ptr<MenuItemHandle>>& items,
              const std::shared_ptr<MenuHandle>& shared) {
  for (const auto& item : items) {
    // The back end goes first; the core's list and the parent change only once it has agreed, so
    // both keep the same items at the same positions.
    if (Status s = menu.insertItem(position, *item); !s) return s;
    menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(position), item);
    item->parent = shared;
    ++position;
  }
  return {};
}

Status removeAt(MenuHandle& menu, std::size_t position) {
  // A copy of the pointer, not a reference into the vector: the erase below may drop the menu's
  // hold on the item, which is still used afterwards to clear its parent.
  const std::shared_ptr<MenuItemHandle> item = menu.items[position];
  if (Status s = menu.removeItem(position, *item); !s) return s;
  menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(position));
  item->parent.reset();
  return {};
}

// The item with the page's id, in the menu or its submenus.
std::shared_ptr<MenuItemHandle> find(const MenuHandle& menu, const std::string& id) {
  // Depth first, in the order shown: an item is tested before its submenu, and that submenu before
  // the next item. Nothing here makes ids unique, so with duplicates the first one met wins.
  for (const auto& item : menu.items) {
    if (item->id == id) return item;
    if (item->submenu)
      if (auto inner = find(*item->submenu, id)) return inner;
  }
  return nullptr;
}

// Makes a menu or an item and answers with its rid. For an item, all arguments are read and
// checked before the back end makes anything, so a bad argument leaves nothing half built.
Result<json> newEntry(MenuPrimitives& p, const CommandRequest& q) {
  auto kind = optionalStringArg(q.args, "kind");
  if (!kind) return kind.error();
  // Without a "kind" the page gets a menu. "menu" is not in kKinds, as it is no kind of item, and
  // so is handled apart.
  const std::string k = kind.value().value_or("menu");
  ResourceTable& table = resources(q.app);
  if (k == "menu") {
    auto menu = p.makeMenu(q.app);
    if (!menu) return menu.error();
    auto rid = table.add(menu.value());
    if (!rid) return rid.error();
    return json{{"rid", rid.value()}};
  }
  const auto named = std::find_if(std::begin(kKinds), std::end(kKinds),
                                  [&](const char* name) { return k == name; });
  if (named == std::end(kKinds)) {
    return Error{
        "argument \"kind\" must be \"menu\", \"item\", \"check\", \"separator\" or "
        "\"submenu\""};
  }
  const auto itemKind = static_cast<MenuItemKind>(named - std::begin(kKinds));
  MenuItemArgs args;
  // A separator takes only an optional id; its text and enabled state keep the defaults of
  // MenuItemArgs.
  if (itemKind != MenuItemKind::Separator) {
    auto parsed = menuItemArg(q.args);
    if (!parsed) return parsed.error();
    args = std::move(parsed).value();
  } else {
    auto id = optionalStringArg(q.args, "id");
    if (!id) return id.error();
    args.id = id.value();
  }
  bool checked = false;
  // "checked" counts for check items only; on the other kinds it is ignored, not refused.
  if (itemKind == MenuItemKind::Check && q.args.contains("checked")) {
    auto c = boolArg(q.args, "checked");
    if (!c) return c.error();
    checked = c.value();
  }
  std::optional<Accelerator> accelerator;
  if (auto text = optionalStringArg(q.args, "accelerator"); !text) {
    return text.error();
  } else if (text.value()) {
    auto parsed = parseAccelerator(*text.value());
    if (!parsed) return parsed.error();
    accelerator = parsed.value();
  }
  std::shared_ptr<MenuHandle> submenu;
  // A submenu item may be made without a menu and given one later by "menu|set_submenu". No loop
  // check is needed here, since the new item is in no menu yet; itemsArg makes the check when it
  // is inserted.
  if (itemKind == MenuItemKind::Submenu) {
    auto inner = optionalResourceArg<MenuHandle>(q.app, q.args, "menu", "menu");
    if (!inner) return inner.error();
    submenu = inner.value();
  }

  auto made = p.makeItem(q.app, itemKind);
  if (!made) return made.error();
  MenuItemHandle& item = *made.value();
  item.itemKind = itemKind;
  item.text = args.text;
  item.enabled = args.enabled;
  item.checked = checked;
  item.accelerator = accelerator;
  // The back end's item starts out showing nothing, so its text and state are pushed to it once
  // here. A separator has neither to show.
  if (itemKind != MenuItemKind::Separator) {
    if (Status s = item.showText(item.text, accelerator); !s) return s.error();
    if (Status s = item.showEnabled(item.enabled); !s) return s.error();
  }
  if (checked)
    if (Status s = item.showChecked(true); !s) return s.error();
  if (submenu) {
    if (Status s = item.showSubmenu(submenu); !s) return s.error();
    item.submenu = submenu;
  }
  // The item enters the table only after everything has been shown, so one that failed on the way
  // never gets a rid.
  auto rid = table.add(made.value());
  if (!rid) return rid.error();
  // The id is set last because its default is the rid as text: an item without an id that gets rid
  // 7 answers to "7".
  item.id = args.id.value_or(std::to_string(rid.value()));
  return json{{"rid", rid.value()}, {"id", item.id}};
}

using MenuHandler = Result<json> (*)(const CommandRequest&, const std::shared_ptr<MenuHandle>&);
using ItemHandler = Result<json> (*)(const CommandRequest&, MenuItemHandle&);

// The shared end of append, prepend and insert. A position given in `at` wins over the page's
// "position", which may run from 0 to the number of items; the upper end means after the last one.
Result<json> positionalInsert(const CommandRequest& q, const std::shared_ptr<MenuHandle>& menu,
                              std::optional<std::size_t> at) {
  auto items = itemsArg(q, *menu);
  if (!items) return items.error();
  std::size_t position = menu->items.size();
  if (at) {
    position = *at;
  } else if (q.args.contains("position")) {
    auto n = integerArg(q.args, "position", 0, static_cast<std::int64_t>(menu->items.size()));
    if (!n) return n.error();
    position = static_cast<std::size_t>(n.value());
  }
  return done(insert(*menu, position, items.value(), menu));
}

// Handlers that work on a menu. addMenuCommands resolves "rid" to the menu before it calls them,
// so they read only their further arguments. They capture nothing, which lets them be stored as
// plain function pointers.
const std::pair<const char*, MenuHandler> kMenuCommands[] = {
    {"menu|append",
     [](const CommandRequest& q, const std::shared_ptr<MenuHandle>& menu) {
       return positionalInsert(q, menu, menu->items.size());
     }},
    {"menu|prepend",
     [](const CommandRequest& q, const std::shared_ptr<MenuHandle>& menu) {
       return positionalInsert(q, menu, 0);
     }},
    {"menu|insert",
     [](const CommandRequest& q, const std::shared_ptr<MenuHandle>& menu) -> Result<json> {
       // Checked here because positionalInsert would take a missing position as the end of the
       // menu.
       if (!q.args.contains("position")) return Error{"argument \"position\" is missing"};
       return positionalInsert(q, menu, std::nullopt);
     }},
    {"menu|remove",
     [](const CommandRequest& q, const std::shared_ptr<MenuHandle>& menu) -> Result<json> {
       auto item = itemArg(q, "item");
       if (!item) return item.error();
       // Looks for the very same object, not for an equal id, and only among the menu's own items,
       // not in its submenus.
       auto found = std::find(menu->items.begin(), menu->items.end(), item.value());
       if (found == menu->items.end()) return Error{"the item is not in this menu"};
       return done(removeAt(*menu, static_cast<std::size_t>(found - menu->items.begin())));
     }},
    {"menu|remove_at",
     [](const CommandRequest& q, const std::shared_ptr<MenuHandle>& menu) -> Result<json> {
       // With no items the range below would run from 0 to -1, so the empty menu gets an error of
       // its own.
       if (menu->items.empty()) return Error{"the menu has no items"};
       auto n =
           integerArg(q.args, "position", 0, static_cast<std::int64_t>(menu->items.size()) - 1);
       if (!n) return n.error();
       const auto position = static_cast<std::size_t>(n.value());
       // The rid must be read before the removal: afterwards this position holds the next item or
       // lies past the end.
       const std::uint64_t rid = resources(q.app).idOf(menu->items[position].get());
       if (Status s = removeAt(*menu, position); !s) return s.error();
       return json{{"rid", rid ? json(rid) : json()}};
     }},
    {"menu|clear",
     [](const CommandRequest&, const std::shared_ptr<MenuHandle>& menu) -> Result<json> {
       // Taken from the end, so the items still to go keep their positions. A refusal stops the
       // loop and leaves the remaining items in the menu.
       while (!menu->items.empty())
         if (Status s = removeAt(*menu, menu->items.size() - 1); !s) return s.error();
       return json();
     }},
    {"menu|items",
     [](const CommandRequest& q, const std::shared_ptr<MenuHandle>& menu) -> Result<json> {
       json list = json::array();
       for (const auto& item : menu->items) list.push_back(itemJson(resources(q.app), *item));
       return list;
     }},
    {"menu|count",
     [](const CommandRequest&, const std::shared_ptr<MenuHandle>& menu) -> Result<json> {
       return json(menu->items.size());
     }},
    {"menu|get",
     [](const CommandRequest& q, const std::shared_ptr<MenuHandle>& menu) -> Result<json> {
       auto id = stringArg(q.args, "id");
       if (!id) return id.error();
       auto item = find(*menu, id.value());
       // An unknown id is answered with null, not with an error, so a page can use this to ask
       // whether an item exists.
       if (!item) return json();
       return json{{"rid", resources(q.app).idOf(item.get())}};
     }},
    {"menu|popup",
     [](const CommandRequest& q, const std::shared_ptr<MenuHandle>& menu) -> Result<json> {
       auto window = openTargetWindow(q);
       if (!window) return window.error();
       auto x = optionalIntegerArg(q.args, "x", 0, kMaxCoordinate);
       if (!x) return x.error();
       auto y = optionalIntegerArg(q.args, "y", 0, kMaxCoordinate);
       if (!y) return y.error();
       return done(menu->popup(*window.value(), x.value(), y.value()));
     }},
};

// Guards the commands that make sense for one kind only. The message uses the page's own word for
// it, as in "the item is not a check item".
Status needsKind(const MenuItemHandle& item, MenuItemKind kind) {
  if (item.itemKind == kind) return {};
  return Error{std::string("the item is not a ") + kindName(kind) + " item"};
}

// Handlers that work on one item, already resolved from "rid". The setters share an order: check
// the argument, have the back end show the new value, then store it. When showing fails, the
// stored value stays the old one.
const std::pair<const char*, ItemHandler> kItemCommands[] = {
    {"menu|text",
     [](const CommandRequest&, MenuItemHandle& item) -> Result<json> { return json(item.text); }},
    {"menu|set_text",
     [](const CommandRequest& q, MenuItemHandle& item) -> Result<json> {
       auto text = stringArg(q.args, "text");
       if (!text) return text.error();
       if (item.itemKind == MenuItemKind::Separator) return Error{"a separator shows no text"};
       // showText takes text and shortcut together, so the unchanged shortcut is passed along;
       // leaving it out would tell the back end that the item has none.
       if (Status s = item.showText(text.value(), item.accelerator); !s) return s.error();
       item.text = text.value();
       return json();
     }},
    {"menu|is_enabled",
     [](const CommandRequest&, MenuItemHandle& item) -> Result<json> {
       return json(item.enabled);
     }},
    {"menu|set_enabled",
     [](const CommandRequest& q, MenuItemHandle& item) -> Result<json> {
       auto enabled = boolArg(q.args, "enabled");
       if (!enabled) return enabled.error();
       if (Status s = item.showEnabled(enabled.value()); !s) return s.error();
       item.enabled = enabled.value();
       return json();
     }},
    {"menu|is_checked",
     [](const CommandRequest&, MenuItemHandle& item) -> Result<json> {
       if (Status s = needsKind(item, MenuItemKind::Check); !s) return s.error();
       return json(item.checked);
     }},
    {"menu|set_checked",
     [](const CommandRequest& q, MenuItemHandle& item) -> Result<json> {
       if (Status s = needsKind(item, MenuItemKind::Check); !s) return s.error();
       auto checked = boolArg(q.args, "checked");
       if (!checked) return checked.error();
       if (Status s = item.showChecked(checked.value()); !s) return s.error();
       item.checked = checked.value();
       return json();
     }},
    {"menu|accelerator",
     [](const CommandRequest&, MenuItemHandle& item) -> Result<json> {
       if (!item.accelerator) return json();
       return json(acceleratorText(*item.accelerator));
     }},
    {"menu|set_accelerator",
     [](const CommandRequest& q, MenuItemHandle& item) -> Result<json> {
       auto text = optionalStringArg(q.args, "accelerator");
       if (!text) return text.error();
       if (item.itemKind == MenuItemKind::Separator) return Error{"a separator shows no text"};
       std::optional<Accelerator> accelerator;
       // Without a text the shortcut stays empty, which removes the one the item had.
       if (text.value()) {
         auto parsed = parseAccelerator(*text.value());
         if (!parsed) return parsed.error();
         accelerator = parsed.value();
       }
       if (Status s = item.showText(item.text, accelerator); !s) return s.error();
       item.accelerator = accelerator;
       return json();
     }},
    {"menu|id",
     [](const CommandRequest&, MenuItemHandle& item) -> Result<json> { return json(item.id); }},
    {"menu|kind",
     [](const CommandRequest&, MenuItemHandle& item) -> Result<json> {
       return json(kindName(item.itemKind));
     }},
    {"menu|set_submenu",
     [](const CommandRequest& q, MenuItemHandle& item) -> Result<json> {
       if (Status s = needsKind(item, MenuItemKind::Submenu); !s) return s.error();
       auto menu = optionalResourceArg<MenuHandle>(q.app, q.args, "menu", "menu");
       if (!menu) return menu.error();
       // The loop check needs the menu the item sits in. contains begins with the given menu
       // itself, so an item's own menu is refused as its submenu too. An item in no menu passes
       // here and is checked by itemsArg when it is inserted.
       const auto parent = item.parent.lock();
       if (menu.value() && parent && contains(*menu.value(), parent.get())) {
         return Error{"a menu cannot hold itself"};
       }
       // A null menu is passed on as well, and takes the submenu off the item.
       if (Status s = item.showSubmenu(menu.value()); !s) return s.error();
       item.submenu = menu.value();
       return json();
     }},
};

}  // namespace

// Cuts the text at each "+": every part followed by one must be a modifier, and the last part is
// the key. "ctrl+shift+s" sets control, then shift, then the key "S". Case does not matter, and a
// modifier named twice counts once.
Result<Accelerator> parseAccelerator(std::string_view text) {
  Accelerator out;
  const auto bad = [&] {
    return Error{"\"" + std::string(text) +
                 "\" is no shortcut: modifiers (Ctrl, Shift, Alt, Super) and one key, joined by +"};
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    // The search starts at 1, so a part is never empty: in "Ctrl++" the second part is "+" itself,
    // which is then refused as no known key.
    const std::size_t plus = rest.find('+', 1);
    std::string part(rest.substr(0, plus));
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    std::string lower = part;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A "+" followed this part, so it has to be a modifier. "S+Ctrl" fails here because the key
    // must come last.
    if (!rest.empty() || plus != std::string_view::npos) {
      if (lower == "ctrl" || lower == "control") {
        out.control = true;
      } else if (lower == "shift") {
        out.shift = true;
      } else if (lower == "alt") {
        out.alt = true;
      } else if (lower == "super" || lower == "meta" || lower == "cmd") {
        out.super = true;
      } else {
        return bad();
      }
      continue;
    }
    // The key: one letter or digit, F1..F24, or a named key.
    if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) {
      // Letters are stored in upper case, so "s" and "S" give the same shortcut.
      out.key =
          std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(part[0]))));
    } else if (lower.size() >= 2 && lower[0] == 'f' &&
               std::all_of(lower.begin() + 1, lower.end(), ::isdigit) &&
               std::stoi(lower.substr(1)) >= 1 && std::stoi(lower.substr(1)) <= 24) {
      out.key = "F" + lower.substr(1);
    } else {
      static constexpr const char* kNamed[] = {"Delete",   "Insert", "Home",  "End",  "PageUp",
                                               "PageDown", "Up",     "Down",  "Left", "Right",
                                               "Enter",    "Escape", "Space", "Tab",  "Backspace"};
      const auto named = std::find_if(std::begin(kNamed), std::end(kNamed), [&](const char* n) {
        std::string l(n);
        std::transform(l.begin(), l.end(), l.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return l == lower;
      });
      if (named == std::end(kNamed)) return bad();
      // Stored in the table's spelling, whatever the page wrote: "pageup" becomes "PageUp".
      out.key = *named;
    }
  }
  // Reached without a key by an empty text or one that ends after a modifier, such as "Ctrl+".
  if (out.key.empty()) return bad();
  return out;
}

// Writes the modifiers in a fixed order, so "shift+control+s" comes back as "Ctrl+Shift+S".
// parseAccelerator reads the result again as the same shortcut.
std::string acceleratorText(const Accelerator& a) {
  std::string out;
  if (a.control) out += "Ctrl+";
  if (a.shift) out += "Shift+";
  if (a.alt) out += "Alt+";
  if (a.super) out += "Super+";
  return out + a.key;
}

void menuItemActivated(const App& app, MenuItemHandle& item) {
  if (item.itemKind == MenuItemKind::Check) {
    // Turned over before the event goes out, so a listener that asks "menu|is_checked" gets the
    // new state; the event itself carries only rid and id. The event is sent whether or not the
    // back end could show the change.
    item.checked = !item.checked;
    (void)item.showChecked(item.checked);
  }
  const std::uint64_t rid = resources(app).idOf(&item);
  emitAppEvent(app, "menu-item-activated", {{"rid", rid ? json(rid) : json()}, {"id", item.id}});
}

// Registers "menu|new" and then both tables, wrapping each handler so that the rid is looked up
// first and a bad one never reaches it. The "menu|new" handler holds a share of the primitives,
// which keeps them alive as long as it is.
void addMenuCommands(CommandRegistry& r, Primitives p) {
  r.add("menu|new", [p](const CommandRequest& q) { return newEntry(*p, q); });
  for (const auto& [name, entry] : kMenuCommands) {
    const MenuHandler handler = entry;
    r.add(name, [handler](const CommandRequest& q) -> Result<json> {
      auto menu = menuArg(q, "rid");
      if (!menu) return menu.error();
      return handler(q, menu.value());
    });
  }
  for (const auto& [name, entry] : kItemCommands) {
    const ItemHandler handler = entry;
    r.add(name, [handler](const CommandRequest& q) -> Result<json> {
      // This shared pointer keeps the item alive while the handler works on a plain reference to
      // it.
      auto item = itemArg(q, "rid");
      if (!item) return item.error();
      return handler(q, *item.value());
    });
  }
}

}  // namespace orvela::host::commands
