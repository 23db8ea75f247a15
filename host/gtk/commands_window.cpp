// Bridge commands of the "window" family on GTK. State reads ask GDK; changes are requests that
// the window manager carries out later, so a read right after a change may see the old state.

#include <cmath>

#include "host/gtk/commands_gtk.h"

namespace orvela::host::gtk {

using commands::boolArg;
using commands::integerArg;
using commands::kMaxCoordinate;
using commands::kMaxSide;
using commands::pointJson;
using commands::sizeJson;

namespace {

// GTK makes the GDK window when the widget is realized, so this is null before that, and callers
// need a fallback.
GdkWindow* gdkWindowOf(GtkWindowCore* w) {
  return gtk_widget_get_window(GTK_WIDGET(w->gtkWindow()));
}

// Without a GDK window no state bit is set, so the fullscreen and minimized reads answer false.
GdkWindowState stateOf(GtkWindowCore* w) {
  GdkWindow* gdk = gdkWindowOf(w);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// Describes a monitor in physical pixels. GDK gives geometry and work area in scaled pixels, so a
// 1920 by 1080 rectangle at scale 2 is reported as 3840 by 2160. No monitor gives JSON null.
json monitorJson(GdkMonitor* monitor) {
  if (!monitor) return json();
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may know no model name; the null pointer must become JSON null and not reach the string
  // conversion.
  return {{"name", model ? json(model) : json()},
          {"position", pointJson(geometry.x * scale, geometry.y * scale)},
          {"size", sizeJson(geometry.width * scale, geometry.height * scale)},
          {"workArea",
           {{"position", pointJson(work.x * scale, work.y * scale)},
            {"size", sizeJson(work.width * scale, work.height * scale)}}},
          {"scaleFactor", scale}};
}

// Finds the monitor that holds the largest part of the window, or null while the window is not
// realized.
GdkMonitor* monitorOf(GtkWindowCore* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->gtkWindow()));
  GdkWindow* gdk = gdkWindowOf(w);
  return gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
}

// The frame the window manager puts around the window, in GTK pixels.
GdkRectangle frameOf(GtkWindowCore* w) {
  GdkRectangle frame{0, 0, 0, 0};
  // GDK can tell the frame only for a realized window. Before that GTK's own position and size
  // stand in, and that size counts no decorations.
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
  // Halves round away from zero: 801 at scale 2 gives 401, and -3 gives -2. The lower bound for
  // sizes is not applied here; callers that set a size wrap the result in std::max.
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

// Shared by the setters that take one boolean. If boolArg refuses the argument, its error is
// returned and nothing is applied. apply is a plain function pointer, so the lambdas passed in
// must capture nothing.
Result<json> boolSetter(GtkWindowCore* w, const CommandRequest& q, const char* key,
                        void (*apply)(GtkWindow*, bool)) {
  auto value = boolArg(q.args, key);
  if (!value) return value.error();
  apply(w->gtkWindow(), value.value());
  return json();
}

// Creates a window, then applies the optional flags on top of what the application set up. Both
// groups of arguments are read before the window is made, so an error in either leaves no window
// behind.
Result<json> createWindow(const CommandRequest& q) {
  auto attributes = commands::windowAttributesArg(q.args, primaryScale());
  if (!attributes) return attributes.error();
  auto flags = commands::windowFlagsArg(q.args);
  if (!flags) return flags.error();
  auto created = q.app.createWindow(attributes.value());
  if (!created) return created.error();
  // The unchecked cast relies on windows of this back end having a GtkWindowCore as their core.
  auto* core = static_cast<GtkWindowCore*>(created.value().core().get());
  GtkWindow* window = core->gtkWindow();
  const commands::WindowFlags& f = flags.value();
  // The test asks whether the flag was given, the dereference what it says. A given false is
  // therefore applied, while an absent flag leaves the setting alone.
  if (f.resizable) gtk_window_set_resizable(window, *f.resizable);
  if (f.decorations) gtk_window_set_decorated(window, *f.decorations);
  if (f.alwaysOnTop) gtk_window_set_keep_above(window, *f.alwaysOnTop);
  // For fullscreen and maximized, false and absent mean the same: nothing is requested.
  if (f.fullscreen.value_or(false)) gtk_window_fullscreen(window);
  if (f.maximized.value_or(false)) gtk_window_maximize(window);
  // Only an explicit false hides the window; an absent flag counts as visible.
  if (!f.visible.value_or(true)) gtk_widget_hide(GTK_WIDGET(window));
  return json{{"label", created.value().label()}};
}

using WindowHandler = Result<json> (*)(GtkWindowCore*, const CommandRequest&);
// Pairs a command name with its handler. The handler is a plain function pointer, so it can keep
// no state and works on the window and request it is given.
struct WindowCommand {
  const char* name;
  WindowHandler handler;
};

// Commands on the target window. Reads ask GDK; changes are requests to the window manager.
const WindowCommand kWindowCommands[] = {
    {"window|scale_factor",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> { return json(scaleOf(w)); }},
    {"window|inner_position",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       // The GDK origin is that of the window's content, without the frame that outer_position
       // includes. GTK's own position is the fallback until the window is realized.
       int x = 0, y = 0;
       if (GdkWindow* gdk = gdkWindowOf(w)) {
         gdk_window_get_origin(gdk, &x, &y);
       } else {
         gtk_window_get_position(w->gtkWindow(), &x, &y);
       }
       const int s = scaleOf(w);
       return pointJson(x * s, y * s);
     }},
    {"window|outer_position",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       GdkRectangle frame = frameOf(w);
       const int s = scaleOf(w);
       return pointJson(frame.x * s, frame.y * s);
     }},
    {"window|inner_size",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       int width = 0, height = 0;
       // Decorations drawn by the window manager are left out here, while outer_size counts them.
       // set_size takes this same inner measure.
       gtk_window_get_size(w->gtkWindow(), &width, &height);
       const int s = scaleOf(w);
       return sizeJson(width * s, height * s);
     }},
    {"window|outer_size",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       GdkRectangle frame = frameOf(w);
       const int s = scaleOf(w);
       return sizeJson(frame.width * s, frame.height * s);
     }},
    {"window|is_fullscreen",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       return json((stateOf(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
     }},
    {"window|is_minimized",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       return json((stateOf(w) & GDK_WINDOW_STATE_ICONIFIED) != 0);
     }},
    {"window|is_maximized",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       return json(gtk_window_is_maximized(w->gtkWindow()) != FALSE);
     }},
    {"window|is_focused",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       return json(gtk_window_is_active(w->gtkWindow()) != FALSE);
     }},
    {"window|is_decorated",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       // Tells what was asked of GTK, not whether the window manager really draws a frame.
       return json(gtk_window_get_decorated(w->gtkWindow()) != FALSE);
     }},
    {"window|is_resizable",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       return json(gtk_window_get_resizable(w->gtkWindow()) != FALSE);
     }},
    {"window|is_visible",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       // A minimized window still counts as visible, since this flag is cleared only when the
       // widget is hidden.
       return json(gtk_widget_get_visible(GTK_WIDGET(w->gtkWindow())) != FALSE);
     }},
    {"window|current_monitor",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       return monitorJson(monitorOf(w));
     }},
    {"window|theme",
     [](GtkWindowCore*, const CommandRequest&) -> Result<json> { return json(currentTheme()); }},
    {"window|internal_toggle_maximize",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       // A window that cannot be resized cannot be maximized either.
       if (!gtk_window_get_resizable(w->gtkWindow())) return json();
       // Goes by the state GTK last heard of, so a second toggle sent before the window manager
       // answers can repeat the first request.
       if (gtk_window_is_maximized(w->gtkWindow())) {
         gtk_window_unmaximize(w->gtkWindow());
       } else {
         gtk_window_maximize(w->gtkWindow());
       }
       return json();
     }},
    {"window|set_title",
     [](GtkWindowCore* w, const CommandRequest& q) -> Result<json> {
       auto title = commands::stringArg(q.args, "title");
       if (!title) return title.error();
       gtk_window_set_title(w->gtkWindow(), title.value().c_str());
       return json();
     }},
    {"window|minimize",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       gtk_window_iconify(w->gtkWindow());
       return json();
     }},
    {"window|unminimize",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       gtk_window_deiconify(w->gtkWindow());
       return json();
     }},
    {"window|maximize",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       gtk_window_maximize(w->gtkWindow());
       return json();
     }},
    {"window|unmaximize",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       gtk_window_unmaximize(w->gtkWindow());
       return json();
     }},
    {"window|show",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       // Showing does nothing to a window that is already visible, so present follows to raise it
       // and ask for the focus.
       gtk_widget_show(GTK_WIDGET(w->gtkWindow()));
       gtk_window_present(w->gtkWindow());
       return json();
     }},
    {"window|hide",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       gtk_widget_hide(GTK_WIDGET(w->gtkWindow()));
       return json();
     }},
    // As the window manager's close button does: the window goes once the loop runs.
    {"window|close",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       gtk_window_close(w->gtkWindow());
       return json();
     }},
    {"window|set_focus",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       (void)w->setFocus();
       return json();
     }},
    {"window|set_size",
     [](GtkWindowCore* w, const CommandRequest& q) -> Result<json> {
       auto width = integerArg(q.args, "width", 1, kMaxSide);
       if (!width) return width.error();
       auto height = integerArg(q.args, "height", 1, kMaxSide);
       if (!height) return height.error();
       const int s = scaleOf(w);
       // A width of 1 at scale 3 would round to 0, which GTK does not accept, hence the lower
       // bound.
       gtk_window_resize(w->gtkWindow(), std::max(1, toGtk(width.value(), s)),
                         std::max(1, toGtk(height.value(), s)));
       return json();
     }},
    {"window|set_min_size",
     [](GtkWindowCore* w, const CommandRequest& q) -> Result<json> {
       // {"width": null, "height": null} (or neither) lifts the bound.
       auto width = commands::optionalIntegerArg(q.args, "width", 1, kMaxSide);
       if (!width) return width.error();
       auto height = commands::optionalIntegerArg(q.args, "height", 1, kMaxSide);
       if (!height) return height.error();
       // The bound is lifted only if both sides are open. With one side given, the other falls
       // back to 1 below.
       if (!width.value() && !height.value()) {
         gtk_window_set_geometry_hints(w->gtkWindow(), nullptr, nullptr, GdkWindowHints(0));
         return json();
       }
       const int s = scaleOf(w);
       GdkGeometry geometry{};
       // A width of 801 without a height at scale 2 gives a minimum of 401 by 1. The hints replace
       // those set before, so a side left out loses its earlier bound.
       geometry.min_width = std::max(1, toGtk(width.value().value_or(1), s));
       geometry.min_height = std::max(1, toGtk(height.value().value_or(1), s));
       gtk_window_set_geometry_hints(w->gtkWindow(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
       return json();
     }},
    {"window|set_position",
     [](GtkWindowCore* w, const CommandRequest& q) -> Result<json> {
       // Negative values are allowed, as a window may start left of or above the origin.
       auto x = integerArg(q.args, "x", -kMaxCoordinate, kMaxCoordinate);
       if (!x) return x.error();
       auto y = integerArg(q.args, "y", -kMaxCoordinate, kMaxCoordinate);
       if (!y) return y.error();
       const int s = scaleOf(w);
       gtk_window_move(w->gtkWindow(), toGtk(x.value(), s), toGtk(y.value(), s));
       return json();
     }},
    {"window|set_resizable",
     [](GtkWindowCore* w, const CommandRequest& q) {
       return boolSetter(w, q, "resizable",
                         [](GtkWindow* g, bool v) { gtk_window_set_resizable(g, v); });
     }},
    {"window|set_decorations",
     [](GtkWindowCore* w, const CommandRequest& q) {
       return boolSetter(w, q, "decorations",
                         [](GtkWindow* g, bool v) { gtk_window_set_decorated(g, v); });
     }},
    {"window|set_always_on_top",
     [](GtkWindowCore* w, const CommandRequest& q) {
       return boolSetter(w, q, "alwaysOnTop",
                         [](GtkWindow* g, bool v) { gtk_window_set_keep_above(g, v); });
     }},
    {"window|set_fullscreen",
     [](GtkWindowCore* w, const CommandRequest& q) {
       return boolSetter(w, q, "fullscreen", [](GtkWindow* g, bool v) {
         if (v) {
           gtk_window_fullscreen(g);
         } else {
           gtk_window_unfullscreen(g);
         }
       });
     }},
    {"window|center",
     [](GtkWindowCore* w, const CommandRequest&) -> Result<json> {
       // A window that is not realized yet has no monitor of its own, so it is centred on the
       // primary one.
       GdkMonitor* monitor = monitorOf(w);
       if (!monitor) monitor = primaryMonitor(gtk_widget_get_display(GTK_WIDGET(w->gtkWindow())));
       if (!monitor) return Error{"the window is on no monitor"};
       GdkRectangle work;
       gdk_monitor_get_workarea(monitor, &work);
       // Work area, frame and move are all in GTK pixels, so no scale is applied. With a work area
       // of 1920 by 1040 at 0,40 and a frame of 800 by 600, the corner lands at 560,260. A frame
       // larger than the work area sticks out evenly on both sides.
       GdkRectangle frame = frameOf(w);
       // gtk_window_move places the frame's top-left corner.
       gtk_window_move(w->gtkWindow(), work.x + (work.width - frame.width) / 2,
                       work.y + (work.height - frame.height) / 2);
       return json();
     }},
};

// Commands that need no target window.
const std::pair<const char*, Result<json> (*)(const CommandRequest&)> kAppWindowCommands[] = {
    {"window|create", createWindow},
    {"window|primary_monitor",
     [](const CommandRequest&) -> Result<json> {
       GdkDisplay* display = gdk_display_get_default();
       // A missing display is answered like a missing monitor, with null.
       if (!display) return json();
       return monitorJson(primaryMonitor(display));
     }},
    {"window|available_monitors",
     [](const CommandRequest&) -> Result<json> {
       json list = json::array();
       GdkDisplay* display = gdk_display_get_default();
       // Without a display the count is 0 and the answer is an empty list.
       const int n = display ? gdk_display_get_n_monitors(display) : 0;
       for (int i = 0; i < n; ++i) list.push_back(monitorJson(gdk_display_get_monitor(display, i)));
       return list;
     }},
};

}  // namespace

// Handlers of the first table are registered as they are; those of the second go through onWindow,
// which supplies the target window. A new command needs only a row in the table that fits it.
void addWindowCommands(CommandRegistry& r) {
  for (const auto& [name, handler] : kAppWindowCommands) r.add(name, handler);
  for (const auto& c : kWindowCommands) r.add(c.name, onWindow(c.handler));
}

}  // namespace orvela::host::gtk
