// The "tray" family over a back end's icons.

#include "host/core/commands_tray.h"

namespace orvela::host::commands {

namespace {

using Primitives = std::shared_ptr<TrayPrimitives>;

Result<std::shared_ptr<TrayIcon>> trayArg(const CommandRequest& q) {
  return resourceArg<TrayIcon>(q.app, q.args, "rid", "tray icon");
}

Result<json> done(Status status) {
  if (!status) return status.error();
  return json();
}

Status setImage(const CommandRequest& q, TrayIcon& tray) {
  auto image = optionalResourceArg<ImageResource>(q.app, q.args, "icon", "image");
  if (!image) return image.error();
  if (Status s = tray.showImage(image.value() ? &image.value()->image : nullptr); !s) return s;
  tray.image = image.value();
  return {};
}

Status setTooltip(const CommandRequest& q, TrayIcon& tray) {
  auto tooltip = optionalStringArg(q.args, "tooltip");
  if (!tooltip) return tooltip.error();
  if (Status s = tray.showTooltip(tooltip.value()); !s) return s;
  tray.tooltip = tooltip.value();
  return {};
}

Status setTitle(const CommandRequest& q, TrayIcon& tray) {
  auto title = optionalStringArg(q.args, "title");
  if (!title) return title.error();
  if (Status s = tray.showTitle(title.value()); !s) return s;
  tray.title = title.value();
  return {};
}

Status setMenu(const CommandRequest& q, TrayIcon& tray) {
  auto menu = optionalResourceArg<MenuHandle>(q.app, q.args, "menu", "menu");
  if (!menu) return menu.error();
  tray.menu = menu.value();
  return {};
}

Status setVisible(TrayIcon& tray, bool visible) {
  if (Status s = tray.show(visible); !s) return s;
  tray.visible = visible;
  return {};
}

Result<bool> optionalBool(const json& args, const char* key, bool otherwise) {
  if (!args.contains(key)) return otherwise;
  return boolArg(args, key);
}

std::shared_ptr<TrayIcon> withId(const App& app, const std::string& id, std::uint64_t* rid) {
  for (const auto& [found, tray] : resources(app).all<TrayIcon>()) {
    if (tray->id == id) {
      if (rid) *rid = found;
      return tray;
    }
  }
  return nullptr;
}

Result<json> newTray(TrayPrimitives& p, const CommandRequest& q) {
  auto visible = optionalBool(q.args, "visible", true);
  if (!visible) return visible.error();
  auto onLeft = optionalBool(q.args, "menuOnLeftClick", false);
  if (!onLeft) return onLeft.error();
  auto id = optionalStringArg(q.args, "id");
  if (!id) return id.error();
  if (id.value() && withId(q.app, *id.value(), nullptr)) {
    return Error{"a tray icon with id \"" + *id.value() + "\" exists already"};
  }
  auto made = p.makeTrayIcon(q.app);
  if (!made) return made.error();
  TrayIcon& tray = *made.value();
  // Given everything while hidden, then shown: the notification area sees it once.
  if (Status s = setTooltip(q, tray); !s) return s.error();
  if (q.args.contains("title") && !q.args["title"].is_null()) {
    if (Status s = setTitle(q, tray); !s) return s.error();
  }
  if (Status s = setImage(q, tray); !s) return s.error();
  if (Status s = setMenu(q, tray); !s) return s.error();
  tray.id = id.value();
  tray.menuOnLeftClick = onLeft.value();
  if (Status s = setVisible(tray, visible.value()); !s) return s.error();
  auto rid = resources(q.app).add(made.value());
  if (!rid) return rid.error();
  return json{{"rid", rid.value()}};
}

Status remove(const App& app, TrayIcon& tray, std::uint64_t rid) {
  (void)tray.show(false);
  tray.visible = false;
  return resources(app).close(rid);
}

using Handler = Status (*)(const CommandRequest&, TrayIcon&);
const std::pair<const char*, Handler> kSetters[] = {
    {"tray|set_icon", setImage},
    {"tray|set_tooltip", setTooltip},
    {"tray|set_title", setTitle},
    {"tray|set_menu", setMenu},
    {"tray|set_visible",
     [](const CommandRequest& q, TrayIcon& tray) -> Status {
       auto visible = boolArg(q.args, "visible");
       if (!visible) return visible.error();
       return setVisible(tray, visible.value());
     }},
    {"tray|set_show_menu_on_left_click",
     [](const CommandRequest& q, TrayIcon& tray) -> Status {
       auto show = boolArg(q.args, "show");
       if (!show) return show.error();
       tray.menuOnLeftClick = show.value();
       return {};
     }},
};

}  // namespace

void trayClicked(const App& app, TrayIcon& icon, bool left,
                 const std::function<void(const std::shared_ptr<MenuHandle>&)>& popup) {
  if (icon.menu && (!left || icon.menuOnLeftClick)) {
    popup(icon.menu);
    return;
  }
  if (!left) return;
  const std::uint64_t rid = resources(app).idOf(&icon);
  emitAppEvent(app, "tray-activated", {{"rid", rid ? json(rid) : json()}});
}

void addTrayCommands(CommandRegistry& r, Primitives p) {
  r.add("tray|new", [p](const CommandRequest& q) { return newTray(*p, q); });
  for (const auto& [name, entry] : kSetters) {
    const Handler handler = entry;
    r.add(name, [handler](const CommandRequest& q) -> Result<json> {
      auto tray = trayArg(q);
      if (!tray) return tray.error();
      return done(handler(q, *tray.value()));
    });
  }
  r.add("tray|remove", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    return done(remove(q.app, *tray.value(), idArg(q.args, "rid").value()));
  });
  r.add("tray|is_visible", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    return json(tray.value()->visible);
  });
  r.add("tray|rect", [](const CommandRequest& q) -> Result<json> {
    auto tray = trayArg(q);
    if (!tray) return tray.error();
    auto rect = tray.value()->rect();
    if (!rect) return rect.error();
    const Rect& at = rect.value();
    return json{{"position", pointJson(static_cast<double>(at.x), static_cast<double>(at.y))},
                {"size", sizeJson(static_cast<double>(at.width), static_cast<double>(at.height))}};
  });
  r.add("tray|get_by_id", [](const CommandRequest& q) -> Result<json> {
    auto id = stringArg(q.args, "id");
    if (!id) return id.error();
    std::uint64_t rid = 0;
    if (!withId(q.app, id.value(), &rid)) return json();
    return json{{"rid", rid}};
  });
  r.add("tray|remove_by_id", [](const CommandRequest& q) -> Result<json> {
    auto id = stringArg(q.args, "id");
    if (!id) return id.error();
    std::uint64_t rid = 0;
    auto tray = withId(q.app, id.value(), &rid);
    if (!tray) return Error{"no tray icon with id \"" + id.value() + "\""};
    return done(remove(q.app, *tray, rid));
  });
}

}  // namespace orvela::host::commands
