// Bridge commands of the "menu" family on GTK: menus and their items are resources; an item
// sits in at most one menu, and a menu keeps its items alive.

#include "host/gtk/commands_gtk.h"

namespace orvela::host::gtk {

using commands::ResourceTable;

// --- Resources ------------------------------------------------------------------------------

MenuItemResource::MenuItemResource(std::weak_ptr<detail::AppCore> app, const std::string& text,
                                   bool enabled)
    : app_(std::move(app)) {
  // A plain label, not a mnemonic one: an underscore in the text is shown as it is.
  item_ = GTK_MENU_ITEM(gtk_menu_item_new_with_label(text.c_str()));
  // New widgets carry a floating reference that the first container would take over. Sinking it
  // makes it ours, so the item survives being removed from a menu and can be appended again.
  g_object_ref_sink(item_);
  gtk_widget_set_sensitive(GTK_WIDGET(item_), enabled);
  // GTK 3 widgets start hidden, and a hidden item would leave no trace in its menu.
  gtk_widget_show(GTK_WIDGET(item_));
  // The handler gets a raw pointer to this object, which is why the destructor has to disconnect
  // it.
  g_signal_connect(item_, "activate", G_CALLBACK(&MenuItemResource::onActivate), this);
}

MenuItemResource::~MenuItemResource() {
  // Disconnected before the reference is dropped: if GTK still holds the widget, a later
  // activation would otherwise call into a destroyed object.
  g_signal_handlers_disconnect_by_data(item_, this);
  g_object_unref(item_);
}

// Tells pages which item was chosen by both its rid and its id. After the application is gone it
// does nothing.
void MenuItemResource::onActivate(GtkMenuItem*, gpointer self) {
  auto* item = static_cast<MenuItemResource*>(self);
  auto core = item->app_.lock();
  if (!core) return;
  App app(core);
  std::uint64_t rid = commands::resources(app).idOf(item);
  // A rid of 0 means the table does not list the item, and is sent as null. That can happen when
  // the item lives on only through its menu; the id still tells the page which one it was.
  commands::emitAppEvent(app, "menu-item-activated",
                         {{"rid", rid ? json(rid) : json()}, {"id", item->id}});
}

MenuResource::MenuResource() {
  menu_ = GTK_MENU(gtk_menu_new());
  // As with the items, the floating reference becomes ours and is given back in the destructor.
  g_object_ref_sink(menu_);
}

MenuResource::~MenuResource() {
  // Items taken out first: destroying the menu would destroy them too, and a page may still
  // hold them.
  for (auto& item : items) {
    // This drops the menu's reference to the widget only; the item's own reference keeps it whole
    // for other holders.
    gtk_container_remove(GTK_CONTAINER(menu_), GTK_WIDGET(item->item()));
    item->parent.reset();
  }
  items.clear();
  // Destroying makes GTK let go of its ties to the menu, such as the window popup attached it to.
  // The unref then gives back the constructor's reference.
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
}

// --- Commands -------------------------------------------------------------------------------

namespace {

json itemJson(const ResourceTable& table, const MenuItemResource& item) {
  std::uint64_t rid = table.idOf(&item);
  // The label belongs to GTK and is copied into the JSON. The enabled value below is the item's
  // own flag, the one set_enabled writes, regardless of its parents' state.
  const char* text = gtk_menu_item_get_label(item.item());
  return {{"rid", rid ? json(rid) : json()},
          {"id", item.id},
          {"text", text ? text : ""},
          {"enabled", gtk_widget_get_sensitive(GTK_WIDGET(item.item())) != FALSE}};
}

// The shared pointer in the result keeps the item alive until the handler is done with it.
Result<std::shared_ptr<MenuItemResource>> itemArg(const CommandRequest& q, const char* key) {
  return commands::resourceArg<MenuItemResource>(q.app, q.args, key, "menu item");
}

Result<std::shared_ptr<MenuResource>> menuArg(const CommandRequest& q, const char* key) {
  return commands::resourceArg<MenuResource>(q.app, q.args, key, "menu");
}

// Makes either a menu or a single item, and a missing "kind" means a menu. New items belong to no
// menu until append is called.
Result<json> newMenu(const CommandRequest& q) {
  auto kind = commands::optionalStringArg(q.args, "kind");
  if (!kind) return kind.error();
  const std::string k = kind.value().value_or("menu");
  ResourceTable& table = commands::resources(q.app);
  if (k == "menu") {
    auto rid = table.add(std::make_shared<MenuResource>());
    if (!rid) return rid.error();
    return json{{"rid", rid.value()}};
  }
  if (k != "item") return Error{"argument \"kind\" must be \"menu\" or \"item\""};
  auto args = commands::menuItemArg(q.args);
  if (!args) return args.error();
  auto item =
      std::make_shared<MenuItemResource>(q.app.core(), args.value().text, args.value().enabled);
  auto rid = table.add(item);
  if (!rid) return rid.error();
  // Set after the item is in the table, because the default id is the rid as text: an item added
  // as rid 7 without an id of its own gets "7".
  item->id = args.value().id.value_or(std::to_string(rid.value()));
  return json{{"rid", rid.value()}, {"id", item->id}};
}

// Resolves the whole list before touching the menu, so a bad argument leaves it unchanged.
Result<json> append(const CommandRequest& q) {
  auto menu = menuArg(q, "rid");
  if (!menu) return menu.error();
  auto adding = commands::itemsToAppendArg<MenuItemResource>(q.app, q.args);
  if (!adding) return adding.error();
  for (auto& item : adding.value()) {
    // Three records change together: GTK's menu, the item's parent and the items list. The list
    // keeps the display order. The parent link is weak, since menu and item would otherwise keep
    // each other alive forever.
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.value()->menu()), GTK_WIDGET(item->item()));
    item->parent = menu.value();
    menu.value()->items.push_back(item);
  }
  return json();
}

Result<json> remove(const CommandRequest& q) {
  auto menu = menuArg(q, "rid");
  if (!menu) return menu.error();
  auto item = itemArg(q, "item");
  if (!item) return item.error();
  auto& items = menu.value()->items;
  // Compared by pointer, so another item with the same id or text does not match.
  auto found = std::find(items.begin(), items.end(), item.value());
  if (found == items.end()) return Error{"the item is not in this menu"};
  // Undoes the three records of append. The item remains usable and may be appended to a menu
  // again.
  gtk_container_remove(GTK_CONTAINER(menu.value()->menu()), GTK_WIDGET(item.value()->item()));
  item.value()->parent.reset();
  items.erase(found);
  return json();
}

// Opens the menu at a point in the window and returns without waiting for a choice, which arrives
// later as "menu-item-activated". Coordinates are physical pixels relative to the window; the
// limit of 1 << 20 (1048576) keeps them well within int.
Result<json> popup(const CommandRequest& q) {
  auto menu = menuArg(q, "rid");
  if (!menu) return menu.error();
  auto window = targetGtkWindow(q);
  if (!window) return window.error();
  auto x = commands::optionalIntegerArg(q.args, "x", 0, 1 << 20);
  if (!x) return x.error();
  auto y = commands::optionalIntegerArg(q.args, "y", 0, 1 << 20);
  if (!y) return y.error();
  GtkWidget* toplevel = GTK_WIDGET(window.value()->gtkWindow());
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  // Without a mapped window there is no surface to place the menu against.
  if (!gdk || !gtk_widget_get_mapped(toplevel)) return Error{"the window is not shown"};
  GtkMenu* gtkMenu = menu.value()->menu();
  // A GtkMenu can be attached to one widget at a time, so it is detached from an earlier window
  // first. Our own reference keeps it alive in between.
  if (gtk_menu_get_attach_widget(gtkMenu) != toplevel) {
    if (gtk_menu_get_attach_widget(gtkMenu)) gtk_menu_detach(gtkMenu);
    gtk_menu_attach_to_widget(gtkMenu, toplevel, nullptr);
  }
  const int s = scaleOf(window.value());
  // Physical to logical, rounded down: x = 301 at scale 2 becomes 150. A missing coordinate is
  // only a placeholder 0 until the pointer position replaces it.
  int px = x.value() ? static_cast<int>(*x.value() / s) : 0;
  int py = y.value() ? static_cast<int>(*y.value() / s) : 0;
  if (!x.value() || !y.value()) {
    // No place given: where the pointer is over the window.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    int wx = 0, wy = 0;
    // GDK already reports logical pixels here, so these values are not divided by the scale. Each
    // axis is filled separately: a given x stays even if y is taken from the pointer.
    gdk_window_get_device_position(gdk, gdk_seat_get_pointer(seat), &wx, &wy, nullptr);
    if (!x.value()) px = wx;
    if (!y.value()) py = wy;
  }
  // GTK grabs the pointer for a menu on behalf of an event; a page's call comes with none, so
  // one stands in for the click that would have opened it.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free releases the event's window, so the event needs a reference of its own; without
  // it the toplevel's window would lose one too many.
  trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
  trigger->button.send_event = TRUE;
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.x = px;
  trigger->button.y = py;
  trigger->button.button = 3;
  gdk_event_set_device(
      trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk))));
  // A one-pixel rectangle stands for the point. With north-west gravity on both sides, the menu's
  // top left corner is put there.
  GdkRectangle rect{px, py, 1, 1};
  gtk_menu_popup_at_rect(gtkMenu, gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  gdk_event_free(trigger);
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
    json list = json::array();
    // The rids are looked up at the time of the call, so an item no longer in the table is listed
    // with a null rid.
    const ResourceTable& table = commands::resources(q.app);
    for (const auto& item : menu.value()->items) list.push_back(itemJson(table, *item));
    return list;
  });
  r.add("menu|text", [](const CommandRequest& q) -> Result<json> {
    auto item = itemArg(q, "rid");
    if (!item) return item.error();
    const char* text = gtk_menu_item_get_label(item.value()->item());
    return json(text ? text : "");
  });
  r.add("menu|set_text", [](const CommandRequest& q) -> Result<json> {
    auto item = itemArg(q, "rid");
    if (!item) return item.error();
    auto text = commands::stringArg(q.args, "text");
    if (!text) return text.error();
    // Changes the live widget, so the new text appears wherever the item sits, without appending
    // it again.
    gtk_menu_item_set_label(item.value()->item(), text.value().c_str());
    return json();
  });
  r.add("menu|is_enabled", [](const CommandRequest& q) -> Result<json> {
    auto item = itemArg(q, "rid");
    if (!item) return item.error();
    return json(gtk_widget_get_sensitive(GTK_WIDGET(item.value()->item())) != FALSE);
  });
  r.add("menu|set_enabled", [](const CommandRequest& q) -> Result<json> {
    auto item = itemArg(q, "rid");
    if (!item) return item.error();
    auto enabled = commands::boolArg(q.args, "enabled");
    if (!enabled) return enabled.error();
    // A disabled item stays visible but greyed out, and the user cannot activate it.
    gtk_widget_set_sensitive(GTK_WIDGET(item.value()->item()), enabled.value());
    return json();
  });
}

}  // namespace orvela::host::gtk
