// The menu family's menus and items on GTK (the core's commands_menu.cpp holds the commands).

#include "host/core/commands_menu.h"

#include "host/gtk/commands_gtk.h"

namespace orvela::host::gtk {

using commands::MenuItemKind;

// --- Items ----------------------------------------------------------------------------------

MenuItemResource::MenuItemResource(std::weak_ptr<detail::AppCore> app, MenuItemKind kind)
    : app_(std::move(app)) {
  GtkWidget* widget = nullptr;
  switch (kind) {
    case MenuItemKind::Check:
      widget = gtk_check_menu_item_new_with_label("");
      break;
    case MenuItemKind::Separator:
      widget = gtk_separator_menu_item_new();
      break;
    case MenuItemKind::Item:
    case MenuItemKind::Submenu:
      widget = gtk_menu_item_new_with_label("");
      break;
  }
  item_ = GTK_MENU_ITEM(widget);
  g_object_ref_sink(item_);
  gtk_widget_show(GTK_WIDGET(item_));
  g_signal_connect(item_, "activate", G_CALLBACK(&MenuItemResource::onActivate), this);
}

MenuItemResource::~MenuItemResource() {
  g_signal_handlers_disconnect_by_data(item_, this);
  // The submenu is a resource of its own: it outlives the item.
  if (gtk_menu_item_get_submenu(item_)) gtk_menu_item_set_submenu(item_, nullptr);
  g_object_unref(item_);
}

void MenuItemResource::onActivate(GtkMenuItem*, gpointer self) {
  auto* item = static_cast<MenuItemResource*>(self);
  // A submenu item opens its menu; only leaves are picked.
  if (item->itemKind == MenuItemKind::Submenu) return;
  auto core = item->app_.lock();
  if (!core) return;
  commands::menuItemActivated(App(core), *item);
}

Status MenuItemResource::showText(const std::string& text,
                                  const std::optional<commands::Accelerator>& accelerator) {
  gtk_menu_item_set_label(item_, text.c_str());
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item_));
  if (!GTK_IS_ACCEL_LABEL(label)) return {};
  guint key = 0;
  int modifiers = 0;
  if (accelerator) {
    const std::string& name = accelerator->key;
    key = name.size() == 1 ? gdk_unicode_to_keyval(static_cast<guint32>(name[0]))
                           : gdk_keyval_from_name(name == "PageUp"     ? "Page_Up"
                                                  : name == "PageDown" ? "Page_Down"
                                                  : name == "Enter"    ? "Return"
                                                                       : name.c_str());
    if (key == GDK_KEY_VoidSymbol) return Error{"GTK knows no key " + name};
    if (accelerator->control) modifiers |= GDK_CONTROL_MASK;
    if (accelerator->shift) modifiers |= GDK_SHIFT_MASK;
    if (accelerator->alt) modifiers |= GDK_MOD1_MASK;
    if (accelerator->super) modifiers |= GDK_SUPER_MASK;
  }
  // Shown next to the text; the page handles the key itself.
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, GdkModifierType(modifiers));
  return {};
}

Status MenuItemResource::showEnabled(bool enabled) {
  gtk_widget_set_sensitive(GTK_WIDGET(item_), enabled);
  return {};
}

Status MenuItemResource::showChecked(bool checked) {
  if (!GTK_IS_CHECK_MENU_ITEM(item_)) return Error{"the item is not a check item"};
  // Setting the state activates the item in GTK; that is no pick.
  g_signal_handlers_block_by_func(item_, reinterpret_cast<gpointer>(&MenuItemResource::onActivate),
                                  this);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item_), checked);
  g_signal_handlers_unblock_by_func(
      item_, reinterpret_cast<gpointer>(&MenuItemResource::onActivate), this);
  return {};
}

Status MenuItemResource::showSubmenu(const std::shared_ptr<commands::MenuHandle>& submenu) {
  if (!submenu) {
    gtk_menu_item_set_submenu(item_, nullptr);
    return {};
  }
  GtkMenu* menu = static_cast<MenuResource&>(*submenu).menu();
  // A GTK menu hangs on one widget at a time: a pop-up's window gives it up.
  if (GtkWidget* attached = gtk_menu_get_attach_widget(menu);
      attached && attached != GTK_WIDGET(item_)) {
    if (GTK_IS_MENU_ITEM(attached)) return Error{"the menu is the submenu of another item"};
    gtk_menu_detach(menu);
  }
  gtk_menu_item_set_submenu(item_, GTK_WIDGET(menu));
  return {};
}

// --- Menus ----------------------------------------------------------------------------------

MenuResource::MenuResource() {
  menu_ = GTK_MENU(gtk_menu_new());
  // As with the items, the floating reference becomes ours and is given back in the destructor.
  g_object_ref_sink(menu_);
}

MenuResource::~MenuResource() {
  // Items taken out first: destroying the menu would destroy them too, and a page may still
  // hold them.
  for (auto& item : items) {
    gtk_container_remove(GTK_CONTAINER(menu_),
                         GTK_WIDGET(static_cast<MenuItemResource&>(*item).item()));
    item->parent.reset();
  }
  items.clear();
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
}

Status MenuResource::insertItem(std::size_t position, commands::MenuItemHandle& item) {
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu_),
                        GTK_WIDGET(static_cast<MenuItemResource&>(item).item()),
                        static_cast<int>(position));
  return {};
}

Status MenuResource::removeItem(std::size_t, commands::MenuItemHandle& item) {
  gtk_container_remove(GTK_CONTAINER(menu_),
                       GTK_WIDGET(static_cast<MenuItemResource&>(item).item()));
  return {};
}

Status MenuResource::popup(detail::WindowCore& core, std::optional<std::int64_t> x,
                           std::optional<std::int64_t> y) {
  auto& window = static_cast<GtkWindowCore&>(core);
  GtkWidget* toplevel = GTK_WIDGET(window.gtkWindow());
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  if (!gdk || !gtk_widget_get_mapped(toplevel)) return Error{"the window is not shown"};
  if (GtkWidget* attached = gtk_menu_get_attach_widget(menu_); attached != toplevel) {
    if (attached && GTK_IS_MENU_ITEM(attached)) return Error{"the menu is the submenu of an item"};
    if (attached) gtk_menu_detach(menu_);
    gtk_menu_attach_to_widget(menu_, toplevel, nullptr);
  }
  const int s = scaleOf(&window);
  int px = x ? static_cast<int>(*x / s) : 0;
  int py = y ? static_cast<int>(*y / s) : 0;
  if (!x || !y) {
    // No place given: where the pointer is over the window.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    int wx = 0, wy = 0;
    gdk_window_get_device_position(gdk, gdk_seat_get_pointer(seat), &wx, &wy, nullptr);
    if (!x) px = wx;
    if (!y) py = wy;
  }
  // GTK grabs the pointer for a menu on behalf of an event; a page's call comes with none, so
  // one stands in for the click that would have opened it.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
  trigger->button.send_event = TRUE;
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.x = px;
  trigger->button.y = py;
  trigger->button.button = 3;
  gdk_event_set_device(
      trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk))));
  GdkRectangle rect{px, py, 1, 1};
  gtk_menu_popup_at_rect(menu_, gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  gdk_event_free(trigger);
  return {};
}

namespace {
class GtkMenuPrimitives final : public commands::MenuPrimitives {
 public:
  Result<std::shared_ptr<commands::MenuHandle>> makeMenu(const App&) override {
    return std::shared_ptr<commands::MenuHandle>(std::make_shared<MenuResource>());
  }
  Result<std::shared_ptr<commands::MenuItemHandle>> makeItem(const App& app,
                                                             MenuItemKind kind) override {
    return std::shared_ptr<commands::MenuItemHandle>(
        std::make_shared<MenuItemResource>(app.core(), kind));
  }
};
}  // namespace

void addMenuCommands(CommandRegistry& r) {
  commands::addMenuCommands(r, std::make_shared<GtkMenuPrimitives>());
}

}  // namespace orvela::host::gtk
