// The "window" family over a back end's primitives: arguments, checks, errors and answers.

#include "host/core/commands_window.h"

#include <cmath>
#include <utility>

#include "host/core/backend.h"
#include "host/core/commands_support.h"

namespace orvela::host::commands {

namespace {

using Primitives = std::shared_ptr<WindowPrimitives>;
using Handler = Result<json> (*)(WindowPrimitives&, detail::WindowCore&, const CommandRequest&);

json monitorJson(const std::optional<Monitor>& m) {
  if (!m) return json();
  return {
      {"name", m->name ? json(*m->name) : json()},
      {"position",
       pointJson(static_cast<double>(m->position.x), static_cast<double>(m->position.y))},
      {"size", sizeJson(static_cast<double>(m->size.width), static_cast<double>(m->size.height))},
      {"workArea",
       {{"position",
         pointJson(static_cast<double>(m->workPosition.x), static_cast<double>(m->workPosition.y))},
        {"size", sizeJson(static_cast<double>(m->workSize.width),
                          static_cast<double>(m->workSize.height))}}},
      {"scaleFactor", m->scaleFactor}};
}

json pointOf(Point p) {
  return pointJson(static_cast<double>(p.x), static_cast<double>(p.y));
}
json sizeOf(Size s) {
  return sizeJson(static_cast<double>(s.width), static_cast<double>(s.height));
}

Result<json> done(Status status) {
  if (!status) return status.error();
  return json();
}

Result<Point> pointArg(const json& args) {
  auto x = integerArg(args, "x", -kMaxCoordinate, kMaxCoordinate);
  if (!x) return x.error();
  auto y = integerArg(args, "y", -kMaxCoordinate, kMaxCoordinate);
  if (!y) return y.error();
  return Point{x.value(), y.value()};
}

Result<Size> sizeArg(const json& args, const char* width = "width", const char* height = "height") {
  auto w = integerArg(args, width, 1, kMaxSide);
  if (!w) return w.error();
  auto h = integerArg(args, height, 1, kMaxSide);
  if (!h) return h.error();
  return Size{w.value(), h.value()};
}

// {"width": null, "height": null} (or neither) is no bound; one side alone bounds that side.
Result<std::optional<Size>> boundArg(const json& args, const char* width, const char* height,
                                     std::int64_t missing) {
  auto w = optionalIntegerArg(args, width, 1, kMaxSide);
  if (!w) return w.error();
  auto h = optionalIntegerArg(args, height, 1, kMaxSide);
  if (!h) return h.error();
  if (!w.value() && !h.value()) return std::optional<Size>();
  return std::optional<Size>(Size{w.value().value_or(missing), h.value().value_or(missing)});
}

// The name of a choice among `names` (indexed like the enum), or an error listing them.
template <class E, std::size_t N>
Result<E> choiceArg(const json& args, const char* key, const char* const (&names)[N]) {
  auto text = stringArg(args, key);
  if (!text) return text.error();
  for (std::size_t i = 0; i < N; ++i)
    if (text.value() == names[i]) return static_cast<E>(i);
  std::string list;
  for (std::size_t i = 0; i < N; ++i) list += (i ? ", " : "") + std::string(names[i]);
  return Error{"argument \"" + std::string(key) + "\" must be one of " + list};
}

constexpr const char* kCursorIcons[] = {"default", "pointer", "text",       "crosshair", "move",
                                        "wait",    "help",    "notAllowed", "grab"};
constexpr const char* kProgressStates[] = {"none", "normal", "indeterminate", "paused", "error"};
constexpr const char* kEdges[] = {"north",     "south",     "east",      "west",
                                  "northEast", "northWest", "southEast", "southWest"};
constexpr const char* kAttentions[] = {"critical", "informational"};

Status centre(WindowPrimitives& p, detail::WindowCore& w) {
  std::optional<Monitor> monitor = p.currentMonitor(w);
  if (!monitor) monitor = p.primaryMonitor();
  if (!monitor) return Error{"the window is on no monitor"};
  const Size outer = p.outerSize(w);
  return p.setOuterPosition(
      w, {monitor->workPosition.x + (monitor->workSize.width - outer.width) / 2,
          monitor->workPosition.y + (monitor->workSize.height - outer.height) / 2});
}

// The change that puts the client area's corner at `inner`: the frame moves by as much.
Status placeInner(WindowPrimitives& p, detail::WindowCore& w, Point inner) {
  const Point outer = p.outerPosition(w);
  const Point now = p.innerPosition(w);
  return p.setOuterPosition(w, {inner.x - (now.x - outer.x), inner.y - (now.y - outer.y)});
}

// The client size that gives the frame `outer`: the frame keeps its borders.
Status sizeOuter(WindowPrimitives& p, detail::WindowCore& w, Size outer) {
  const Size frame = p.outerSize(w);
  const Size inner = p.innerSize(w);
  const Size client{outer.width - (frame.width - inner.width),
                    outer.height - (frame.height - inner.height)};
  if (client.width < 1 || client.height < 1) {
    return Error{"the window's frame alone is larger than that"};
  }
  return p.setInnerSize(w, client);
}

// A query of one flag, and a setter from {"<key>": true|false}.
struct FlagCommand {
  const char* query;   // null: no query
  const char* setter;  // null: no setter
  const char* key;
  WindowFlag flag;
};
constexpr FlagCommand kFlags[] = {
    {"window|is_fullscreen", "window|set_fullscreen", "fullscreen", WindowFlag::Fullscreen},
    {"window|is_minimized", nullptr, nullptr, WindowFlag::Minimized},
    {"window|is_maximized", nullptr, nullptr, WindowFlag::Maximized},
    {"window|is_focused", nullptr, nullptr, WindowFlag::Focused},
    {"window|is_decorated", "window|set_decorations", "decorations", WindowFlag::Decorated},
    {"window|is_resizable", "window|set_resizable", "resizable", WindowFlag::Resizable},
    {"window|is_visible", "window|set_visible", "visible", WindowFlag::Visible},
    {"window|is_maximizable", "window|set_maximizable", "maximizable", WindowFlag::Maximizable},
    {"window|is_minimizable", "window|set_minimizable", "minimizable", WindowFlag::Minimizable},
    {"window|is_closable", "window|set_closable", "closable", WindowFlag::Closable},
    {"window|is_always_on_top", "window|set_always_on_top", "alwaysOnTop", WindowFlag::AlwaysOnTop},
    {"window|is_always_on_bottom", "window|set_always_on_bottom", "alwaysOnBottom",
     WindowFlag::AlwaysOnBottom},
    {"window|is_enabled", "window|set_enabled", "enabled", WindowFlag::Enabled},
    {"window|is_skip_taskbar", "window|set_skip_taskbar", "skip", WindowFlag::SkipTaskbar},
    {nullptr, "window|set_focusable", "focusable", WindowFlag::Focusable},
    {nullptr, "window|set_shadow", "shadow", WindowFlag::Shadow},
    {nullptr, "window|set_content_protected", "protected", WindowFlag::ContentProtected},
    {nullptr, "window|set_ignore_cursor_events", "ignore", WindowFlag::IgnoreCursorEvents},
    {nullptr, "window|set_visible_on_all_workspaces", "visible",
     WindowFlag::VisibleOnAllWorkspaces},
    {nullptr, "window|set_cursor_visible", "visible", WindowFlag::CursorVisible},
    {nullptr, "window|set_cursor_grab", "grab", WindowFlag::CursorGrab},
};

// A command that sets one flag to a fixed value.
struct FixedFlagCommand {
  const char* name;
  WindowFlag flag;
  bool on;
};
constexpr FixedFlagCommand kFixedFlags[] = {
    {"window|minimize", WindowFlag::Minimized, true},
    {"window|unminimize", WindowFlag::Minimized, false},
    {"window|maximize", WindowFlag::Maximized, true},
    {"window|unmaximize", WindowFlag::Maximized, false},
    {"window|show", WindowFlag::Visible, true},
    {"window|hide", WindowFlag::Visible, false},
    {"window|set_focus", WindowFlag::Focused, true},
};

Status toggleMaximize(WindowPrimitives& p, detail::WindowCore& w) {
  // A window that cannot be resized cannot be maximised either.
  auto resizable = p.flag(w, WindowFlag::Resizable);
  if (!resizable) return resizable.error();
  auto fullscreen = p.flag(w, WindowFlag::Fullscreen);
  if (!fullscreen) return fullscreen.error();
  if (!resizable.value() || fullscreen.value()) return {};
  auto maximized = p.flag(w, WindowFlag::Maximized);
  if (!maximized) return maximized.error();
  return p.setFlag(w, WindowFlag::Maximized, !maximized.value());
}

struct WindowCommand {
  const char* name;
  Handler handler;
};

// Commands on the target window.
const WindowCommand kWindowCommands[] = {
    {"window|scale_factor",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return json(p.scaleFactor(w));
     }},
    {"window|inner_position",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return pointOf(p.innerPosition(w));
     }},
    {"window|outer_position",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return pointOf(p.outerPosition(w));
     }},
    {"window|inner_size",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return sizeOf(p.innerSize(w));
     }},
    {"window|outer_size",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return sizeOf(p.outerSize(w));
     }},
    {"window|current_monitor",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return monitorJson(p.currentMonitor(w));
     }},
    {"window|theme",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return json(p.theme(w));
     }},
    {"window|internal_toggle_maximize",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return done(toggleMaximize(p, w));
     }},
    {"window|toggle_maximize",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return done(toggleMaximize(p, w));
     }},
    {"window|restore",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       // Out of fullscreen, out of the taskbar, then back from maximised: the normal place.
       for (WindowFlag flag :
            {WindowFlag::Fullscreen, WindowFlag::Minimized, WindowFlag::Maximized}) {
         auto on = p.flag(w, flag);
         if (!on) return on.error();
         if (on.value())
           if (Status s = p.setFlag(w, flag, false); !s) return s.error();
       }
       return json();
     }},
    {"window|set_title",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto title = stringArg(q.args, "title");
       if (!title) return title.error();
       return done(p.setTitle(w, title.value()));
     }},
    {"window|close",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return done(p.close(w));
     }},
    {"window|destroy",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return done(p.destroy(w));
     }},
    {"window|set_size",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto size = sizeArg(q.args);
       if (!size) return size.error();
       return done(p.setInnerSize(w, size.value()));
     }},
    {"window|set_outer_size",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto size = sizeArg(q.args);
       if (!size) return size.error();
       return done(sizeOuter(p, w, size.value()));
     }},
    {"window|set_min_size",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto bound = boundArg(q.args, "width", "height", 1);
       if (!bound) return bound.error();
       return done(p.setMinimumSize(w, bound.value()));
     }},
    {"window|set_max_size",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto bound = boundArg(q.args, "width", "height", kMaxSide);
       if (!bound) return bound.error();
       return done(p.setMaximumSize(w, bound.value()));
     }},
    {"window|set_size_constraints",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto min = boundArg(q.args, "minWidth", "minHeight", 1);
       if (!min) return min.error();
       auto max = boundArg(q.args, "maxWidth", "maxHeight", kMaxSide);
       if (!max) return max.error();
       if (min.value() && max.value() &&
           (min.value()->width > max.value()->width || min.value()->height > max.value()->height)) {
         return Error{"the smallest size is larger than the largest"};
       }
       if (Status s = p.setMinimumSize(w, min.value()); !s) return s.error();
       return done(p.setMaximumSize(w, max.value()));
     }},
    {"window|set_position",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto at = pointArg(q.args);
       if (!at) return at.error();
       return done(p.setOuterPosition(w, at.value()));
     }},
    {"window|set_inner_position",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto at = pointArg(q.args);
       if (!at) return at.error();
       return done(placeInner(p, w, at.value()));
     }},
    {"window|set_bounds",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto at = pointArg(q.args);
       if (!at) return at.error();
       auto size = sizeArg(q.args);
       if (!size) return size.error();
       if (Status s = p.setInnerSize(w, size.value()); !s) return s.error();
       return done(p.setOuterPosition(w, at.value()));
     }},
    {"window|center",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return done(centre(p, w));
     }},
    {"window|request_user_attention",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       std::optional<Attention> kind;
       if (q.args.contains("kind") && !q.args["kind"].is_null()) {
         auto chosen = choiceArg<Attention>(q.args, "kind", kAttentions);
         if (!chosen) return chosen.error();
         kind = chosen.value();
       } else if (!q.args.contains("kind")) {
         kind = Attention::Informational;
       }
       return done(p.requestAttention(w, kind));
     }},
    {"window|clear_user_attention",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return done(p.requestAttention(w, std::nullopt));
     }},
    {"window|set_cursor_icon",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto icon = choiceArg<CursorIcon>(q.args, "icon", kCursorIcons);
       if (!icon) return icon.error();
       return done(p.setCursorIcon(w, icon.value()));
     }},
    {"window|set_cursor_position",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto at = pointArg(q.args);
       if (!at) return at.error();
       return done(p.setCursorPosition(w, at.value()));
     }},
    {"window|set_progress_bar",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto state = choiceArg<ProgressState>(q.args, "state", kProgressStates);
       if (!state) return state.error();
       auto percent = optionalIntegerArg(q.args, "progress", 0, 100);
       if (!percent) return percent.error();
       return done(p.setProgress(w, state.value(), static_cast<int>(percent.value().value_or(0))));
     }},
    {"window|start_dragging",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest&) -> Result<json> {
       return done(p.startDragging(w));
     }},
    {"window|start_resize_dragging",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto edge = choiceArg<ResizeEdge>(q.args, "edge", kEdges);
       if (!edge) return edge.error();
       return done(p.startResizeDragging(w, edge.value()));
     }},
    {"window|set_icon",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto image = optionalResourceArg<ImageResource>(q.app, q.args, "icon", "image");
       if (!image) return image.error();
       return done(p.setIcon(w, image.value() ? &image.value()->image : nullptr));
     }},
    {"window|set_theme",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto theme = optionalStringArg(q.args, "theme");
       if (!theme) return theme.error();
       if (theme.value() && *theme.value() != "light" && *theme.value() != "dark") {
         return Error{"argument \"theme\" must be \"light\", \"dark\" or null"};
       }
       return done(p.setTheme(w, theme.value()));
     }},
    {"window|set_opacity",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto opacity = numberArg(q.args, "opacity");
       if (!opacity) return opacity.error();
       if (opacity.value() < 0 || opacity.value() > 1) {
         return Error{"argument \"opacity\" must be from 0 to 1"};
       }
       return done(p.setOpacity(w, opacity.value()));
     }},
    {"window|set_owner",
     [](WindowPrimitives& p, detail::WindowCore& w, const CommandRequest& q) -> Result<json> {
       auto owner = optionalStringArg(q.args, "owner");
       if (!owner) return owner.error();
       if (!owner.value()) return done(p.setOwner(w, nullptr));
       for (const auto& other : q.app.windows()) {
         if (other.label() != *owner.value()) continue;
         if (other.core().get() == &w) return Error{"a window cannot own itself"};
         if (!other.core()->isOpen()) break;
         return done(p.setOwner(w, other.core().get()));
       }
       return Error{"no window labelled \"" + *owner.value() + "\""};
     }},
};

Result<json> createWindow(WindowPrimitives& p, const CommandRequest& q) {
  auto attributes = windowAttributesArg(q.args, p.primaryScale());
  if (!attributes) return attributes.error();
  auto flags = windowFlagsArg(q.args);
  if (!flags) return flags.error();
  auto created = q.app.createWindow(attributes.value());
  if (!created) return created.error();
  detail::WindowCore& w = *created.value().core();
  const WindowFlags& f = flags.value();
  const std::pair<const std::optional<bool>&, WindowFlag> steps[] = {
      {f.resizable, WindowFlag::Resizable},     {f.decorations, WindowFlag::Decorated},
      {f.alwaysOnTop, WindowFlag::AlwaysOnTop}, {f.maximized, WindowFlag::Maximized},
      {f.fullscreen, WindowFlag::Fullscreen},   {f.visible, WindowFlag::Visible}};
  for (const auto& [value, flag] : steps) {
    // A new window is shown, not maximised and not fullscreen: only a change is asked for.
    const bool change = flag == WindowFlag::Maximized || flag == WindowFlag::Fullscreen
                            ? value.value_or(false)
                        : flag == WindowFlag::Visible ? !value.value_or(true)
                                                      : value.has_value();
    if (!change || !w.isOpen()) continue;
    if (Status s = p.setFlag(w, flag, *value); !s) return s.error();
  }
  return json{{"label", created.value().label()}};
}

CommandHandler onWindow(Primitives p, Handler handler) {
  return [p, handler](const CommandRequest& q) -> Result<json> {
    auto window = openTargetWindow(q);
    if (!window) return window.error();
    return handler(*p, *window.value(), q);
  };
}

}  // namespace

void addWindowCommands(CommandRegistry& r, Primitives p) {
  addAppWindowCommands(r, p);
  for (const WindowCommand& c : kWindowCommands) r.add(c.name, onWindow(p, c.handler));
  for (const FlagCommand& c : kFlags) {
    const WindowFlag flag = c.flag;
    if (c.query) {
      r.add(c.query, [p, flag](const CommandRequest& q) -> Result<json> {
        auto window = openTargetWindow(q);
        if (!window) return window.error();
        auto on = p->flag(*window.value(), flag);
        if (!on) return on.error();
        return json(on.value());
      });
    }
    if (c.setter) {
      const char* key = c.key;
      r.add(c.setter, [p, flag, key](const CommandRequest& q) -> Result<json> {
        auto window = openTargetWindow(q);
        if (!window) return window.error();
        auto on = boolArg(q.args, key);
        if (!on) return on.error();
        return done(p->setFlag(*window.value(), flag, on.value()));
      });
    }
  }
  for (const FixedFlagCommand& c : kFixedFlags) {
    const WindowFlag flag = c.flag;
    const bool on = c.on;
    r.add(c.name, [p, flag, on](const CommandRequest& q) -> Result<json> {
      auto window = openTargetWindow(q);
      if (!window) return window.error();
      return done(p->setFlag(*window.value(), flag, on));
    });
  }
  r.add("window|create", [p](const CommandRequest& q) { return createWindow(*p, q); });
  // The web-view family's window: made at the primary monitor's scale, as windows are.
  r.add("webview|create_webview_window", [p](const CommandRequest& q) -> Result<json> {
    auto attributes = windowAttributesArg(q.args, p->primaryScale());
    if (!attributes) return attributes.error();
    auto created = q.app.createWindow(attributes.value());
    if (!created) return created.error();
    return json{{"label", created.value().label()}, {"window", created.value().label()}};
  });
  r.add("window|primary_monitor",
        [p](const CommandRequest&) -> Result<json> { return monitorJson(p->primaryMonitor()); });
  r.add("window|available_monitors", [p](const CommandRequest&) -> Result<json> {
    json list = json::array();
    for (const Monitor& m : p->monitors()) list.push_back(monitorJson(m));
    return list;
  });
  r.add("window|monitor_from_point", [p](const CommandRequest& q) -> Result<json> {
    auto at = pointArg(q.args);
    if (!at) return at.error();
    for (const Monitor& m : p->monitors()) {
      if (at.value().x >= m.position.x && at.value().x < m.position.x + m.size.width &&
          at.value().y >= m.position.y && at.value().y < m.position.y + m.size.height) {
        return monitorJson(m);
      }
    }
    return json();
  });
  r.add("window|cursor_position", [p](const CommandRequest&) -> Result<json> {
    auto at = p->cursorPosition();
    if (!at) return at.error();
    return pointOf(at.value());
  });
}

}  // namespace orvela::host::commands
