// Bridge commands of the "window" family on GTK. State reads ask GDK; changes are requests that
// the window manager carries out later, so a read right after a change may see the old state.

#include <cmath>

#include "host/gtk/commands_gtk.h"

namespace orvela::host::gtk {

using commands::boolArg;
using commands::integerArg;
using commands::pointJson;
using commands::sizeJson;

namespace {

using Handler = Result<json> (*)(GtkWindowCore*, const CommandRequest&);

// Wraps a handler that acts on the target window.
CommandHandler onWindow(Handler handler) {
  return [handler](const CommandRequest& q) -> Result<json> {
    auto window = targetGtkWindow(q);
    if (!window) return window.error();
    return handler(window.value(), q);
  };
}

GdkWindow* gdkWindowOf(GtkWindowCore* w) {
  return gtk_widget_get_window(GTK_WIDGET(w->gtkWindow()));
}

GdkWindowState stateOf(GtkWindowCore* w) {
  GdkWindow* gdk = gdkWindowOf(w);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

json monitorJson(GdkMonitor* monitor) {
  if (!monitor) return json();
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json()},
          {"position", pointJson(geometry.x * scale, geometry.y * scale)},
          {"size", sizeJson(geometry.width * scale, geometry.height * scale)},
          {"workArea",
           {{"position", pointJson(work.x * scale, work.y * scale)},
            {"size", sizeJson(work.width * scale, work.height * scale)}}},
          {"scaleFactor", scale}};
}

GdkMonitor* monitorOf(GtkWindowCore* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->gtkWindow()));
  GdkWindow* gdk = gdkWindowOf(w);
  return gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
}

// The frame the window manager puts around the window, in GTK pixels.
GdkRectangle frameOf(GtkWindowCore* w) {
  GdkRectangle frame{0, 0, 0, 0};
  if (GdkWindow* gdk = gdkWindowOf(w)) {
    gdk_window_get_frame_extents(gdk, &frame);
  } else {
    gtk_window_get_position(w->gtkWindow(), &frame.x, &frame.y);
    gtk_window_get_size(w->gtkWindow(), &frame.width, &frame.height);
  }
  return frame;
}

// Physical pixels to GTK pixels, at least 1 for sizes.
int toGtk(std::int64_t physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

constexpr std::int64_t kMaxSide = 65535;
constexpr std::int64_t kMaxCoordinate = 1 << 20;

Result<json> boolSetter(GtkWindowCore* w, const CommandRequest& q, const char* key,
                        void (*apply)(GtkWindow*, bool)) {
  auto value = boolArg(q.args, key);
  if (!value) return value.error();
  apply(w->gtkWindow(), value.value());
  return json();
}

Result<json> createWindow(const CommandRequest& q) {
  auto attributes = windowAttributesArg(q.args);
  if (!attributes) return attributes.error();
  struct Flag {
    const char* key;
    std::optional<bool> value;
  };
  Flag flags[] = {{"visible", {}},     {"resizable", {}},  {"decorations", {}},
                  {"alwaysOnTop", {}}, {"fullscreen", {}}, {"maximized", {}}};
  for (auto& f : flags) {
    if (!q.args.contains(f.key)) continue;
    auto value = boolArg(q.args, f.key);
    if (!value) return value.error();
    f.value = value.value();
  }
  auto created = q.app.createWindow(attributes.value());
  if (!created) return created.error();
  auto* core = static_cast<GtkWindowCore*>(created.value().core().get());
  GtkWindow* window = core->gtkWindow();
  if (flags[1].value) gtk_window_set_resizable(window, *flags[1].value);
  if (flags[2].value) gtk_window_set_decorated(window, *flags[2].value);
  if (flags[3].value) gtk_window_set_keep_above(window, *flags[3].value);
  if (flags[4].value && *flags[4].value) gtk_window_fullscreen(window);
  if (flags[5].value && *flags[5].value) gtk_window_maximize(window);
  if (flags[0].value && !*flags[0].value) gtk_widget_hide(GTK_WIDGET(window));
  return json{{"label", created.value().label()}};
}

}  // namespace

void addWindowCommands(CommandRegistry& r) {
  r.add("window|get_all_windows", [](const CommandRequest& q) -> Result<json> {
    json labels = json::array();
    for (const auto& w : q.app.windows()) labels.push_back(w.label());
    return labels;
  });
  r.add("window|create", createWindow);
  r.add("window|scale_factor", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          return Result<json>(json(scaleOf(w)));
        }));
  r.add("window|inner_position", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          int x = 0, y = 0;
          if (GdkWindow* gdk = gdkWindowOf(w)) {
            gdk_window_get_origin(gdk, &x, &y);
          } else {
            gtk_window_get_position(w->gtkWindow(), &x, &y);
          }
          const int s = scaleOf(w);
          return Result<json>(pointJson(x * s, y * s));
        }));
  r.add("window|outer_position", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          GdkRectangle frame = frameOf(w);
          const int s = scaleOf(w);
          return Result<json>(pointJson(frame.x * s, frame.y * s));
        }));
  r.add("window|inner_size", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          int width = 0, height = 0;
          gtk_window_get_size(w->gtkWindow(), &width, &height);
          const int s = scaleOf(w);
          return Result<json>(sizeJson(width * s, height * s));
        }));
  r.add("window|outer_size", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          GdkRectangle frame = frameOf(w);
          const int s = scaleOf(w);
          return Result<json>(sizeJson(frame.width * s, frame.height * s));
        }));
  r.add("window|is_fullscreen", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          return Result<json>(json((stateOf(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0));
        }));
  r.add("window|is_minimized", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          return Result<json>(json((stateOf(w) & GDK_WINDOW_STATE_ICONIFIED) != 0));
        }));
  r.add("window|is_maximized", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          return Result<json>(json(gtk_window_is_maximized(w->gtkWindow()) != FALSE));
        }));
  r.add("window|is_focused", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          return Result<json>(json(gtk_window_is_active(w->gtkWindow()) != FALSE));
        }));
  r.add("window|is_decorated", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          return Result<json>(json(gtk_window_get_decorated(w->gtkWindow()) != FALSE));
        }));
  r.add("window|is_resizable", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          return Result<json>(json(gtk_window_get_resizable(w->gtkWindow()) != FALSE));
        }));
  r.add("window|is_visible", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          return Result<json>(json(gtk_widget_get_visible(GTK_WIDGET(w->gtkWindow())) != FALSE));
        }));
  r.add("window|current_monitor", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          return Result<json>(monitorJson(monitorOf(w)));
        }));
  r.add("window|primary_monitor", [](const CommandRequest&) -> Result<json> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return json();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    return monitorJson(monitor);
  });
  r.add("window|available_monitors", [](const CommandRequest&) -> Result<json> {
    json list = json::array();
    GdkDisplay* display = gdk_display_get_default();
    const int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) list.push_back(monitorJson(gdk_display_get_monitor(display, i)));
    return list;
  });
  r.add("window|theme", onWindow([](GtkWindowCore*, const CommandRequest&) {
          return Result<json>(json(currentTheme()));
        }));
  r.add("window|internal_toggle_maximize", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          // A window that cannot be resized cannot be maximized either.
          if (!gtk_window_get_resizable(w->gtkWindow())) return Result<json>(json());
          if (gtk_window_is_maximized(w->gtkWindow())) {
            gtk_window_unmaximize(w->gtkWindow());
          } else {
            gtk_window_maximize(w->gtkWindow());
          }
          return Result<json>(json());
        }));

  r.add("window|set_title", onWindow([](GtkWindowCore* w, const CommandRequest& q) {
          auto title = commands::stringArg(q.args, "title");
          if (!title) return Result<json>(title.error());
          gtk_window_set_title(w->gtkWindow(), title.value().c_str());
          return Result<json>(json());
        }));
  struct Action {
    const char* name;
    void (*apply)(GtkWindowCore*);
  };
  static const Action actions[] = {
      {"window|minimize", [](GtkWindowCore* w) { gtk_window_iconify(w->gtkWindow()); }},
      {"window|unminimize", [](GtkWindowCore* w) { gtk_window_deiconify(w->gtkWindow()); }},
      {"window|maximize", [](GtkWindowCore* w) { gtk_window_maximize(w->gtkWindow()); }},
      {"window|unmaximize", [](GtkWindowCore* w) { gtk_window_unmaximize(w->gtkWindow()); }},
      {"window|show",
       [](GtkWindowCore* w) {
         gtk_widget_show(GTK_WIDGET(w->gtkWindow()));
         gtk_window_present(w->gtkWindow());
       }},
      {"window|hide", [](GtkWindowCore* w) { gtk_widget_hide(GTK_WIDGET(w->gtkWindow())); }},
      // As the window manager's close button does: the window goes once the loop runs.
      {"window|close", [](GtkWindowCore* w) { gtk_window_close(w->gtkWindow()); }},
      {"window|set_focus", [](GtkWindowCore* w) { (void)w->setFocus(); }},
  };
  for (const auto& a : actions) {
    auto apply = a.apply;
    r.add(a.name, [apply](const CommandRequest& q) -> Result<json> {
      auto window = targetGtkWindow(q);
      if (!window) return window.error();
      apply(window.value());
      return json();
    });
  }
  r.add("window|set_size", onWindow([](GtkWindowCore* w, const CommandRequest& q) {
          auto width = integerArg(q.args, "width", 1, kMaxSide);
          if (!width) return Result<json>(width.error());
          auto height = integerArg(q.args, "height", 1, kMaxSide);
          if (!height) return Result<json>(height.error());
          const int s = scaleOf(w);
          gtk_window_resize(w->gtkWindow(), std::max(1, toGtk(width.value(), s)),
                            std::max(1, toGtk(height.value(), s)));
          return Result<json>(json());
        }));
  r.add("window|set_min_size", onWindow([](GtkWindowCore* w, const CommandRequest& q) {
          // {"width": null, "height": null} (or neither) lifts the bound.
          auto width = commands::optionalIntegerArg(q.args, "width", 1, kMaxSide);
          if (!width) return Result<json>(width.error());
          auto height = commands::optionalIntegerArg(q.args, "height", 1, kMaxSide);
          if (!height) return Result<json>(height.error());
          if (!width.value() && !height.value()) {
            gtk_window_set_geometry_hints(w->gtkWindow(), nullptr, nullptr, GdkWindowHints(0));
            return Result<json>(json());
          }
          const int s = scaleOf(w);
          GdkGeometry geometry{};
          geometry.min_width = std::max(1, toGtk(width.value().value_or(1), s));
          geometry.min_height = std::max(1, toGtk(height.value().value_or(1), s));
          gtk_window_set_geometry_hints(w->gtkWindow(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
          return Result<json>(json());
        }));
  r.add("window|set_position", onWindow([](GtkWindowCore* w, const CommandRequest& q) {
          auto x = integerArg(q.args, "x", -kMaxCoordinate, kMaxCoordinate);
          if (!x) return Result<json>(x.error());
          auto y = integerArg(q.args, "y", -kMaxCoordinate, kMaxCoordinate);
          if (!y) return Result<json>(y.error());
          const int s = scaleOf(w);
          gtk_window_move(w->gtkWindow(), toGtk(x.value(), s), toGtk(y.value(), s));
          return Result<json>(json());
        }));
  r.add("window|set_resizable", onWindow([](GtkWindowCore* w, const CommandRequest& q) {
          return boolSetter(w, q, "resizable",
                            [](GtkWindow* g, bool v) { gtk_window_set_resizable(g, v); });
        }));
  r.add("window|set_decorations", onWindow([](GtkWindowCore* w, const CommandRequest& q) {
          return boolSetter(w, q, "decorations",
                            [](GtkWindow* g, bool v) { gtk_window_set_decorated(g, v); });
        }));
  r.add("window|set_always_on_top", onWindow([](GtkWindowCore* w, const CommandRequest& q) {
          return boolSetter(w, q, "alwaysOnTop",
                            [](GtkWindow* g, bool v) { gtk_window_set_keep_above(g, v); });
        }));
  r.add("window|set_fullscreen", onWindow([](GtkWindowCore* w, const CommandRequest& q) {
          return boolSetter(w, q, "fullscreen", [](GtkWindow* g, bool v) {
            if (v) {
              gtk_window_fullscreen(g);
            } else {
              gtk_window_unfullscreen(g);
            }
          });
        }));
  r.add("window|center", onWindow([](GtkWindowCore* w, const CommandRequest&) {
          GdkMonitor* monitor = monitorOf(w);
          if (!monitor) {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->gtkWindow()));
            monitor = gdk_display_get_primary_monitor(display);
            if (!monitor && gdk_display_get_n_monitors(display) > 0) {
              monitor = gdk_display_get_monitor(display, 0);
            }
          }
          if (!monitor) return Result<json>(Error{"the window is on no monitor"});
          GdkRectangle work;
          gdk_monitor_get_workarea(monitor, &work);
          GdkRectangle frame = frameOf(w);
          // gtk_window_move places the frame's top-left corner.
          gtk_window_move(w->gtkWindow(), work.x + (work.width - frame.width) / 2,
                          work.y + (work.height - frame.height) / 2);
          return Result<json>(json());
        }));
}

}  // namespace orvela::host::gtk
