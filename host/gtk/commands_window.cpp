// The window family's primitives on GTK (the core's commands_window.cpp holds the commands).
// Reads ask GDK; changes are requests that the window manager carries out later, so a read right
// after a change may see the old state. GTK works in its own pixels, pages in physical ones.

#include <cairo.h>

#include <cmath>

#include "host/core/commands_window.h"
#include "host/gtk/commands_gtk.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <gdk/gdkx.h>
#undef Status  // Xlib's; the host's Status is meant below

namespace orvela::host::gtk {

namespace {

using commands::Monitor;
using commands::Point;
using commands::Size;
using commands::WindowFlag;

// What GTK does not keep for a window, kept with its GtkWindow.
struct Extras {
  // An unset pair means no limit on that side. Width comes before height, already divided by the
  // scale, so applySizeHints can hand both to GTK as they are.
  std::optional<std::pair<int, int>> min, max;  // GTK pixels
  // What was asked for, apart from whether the window can be resized. A window that is not
  // resizable reports Maximizable as false while this stays true, so the old answer returns once
  // it is resizable again.
  bool maximizable = true, minimizable = true;
  // grabbed and ignoresCursor change after the request went through; a refused request leaves them
  // as they were.
  bool cursorHidden = false, grabbed = false, ignoresCursor = false;
  // What was asked: GDK reports no _NET_WM_STATE_ABOVE/BELOW from openbox.
  bool above = false, below = false;
  std::optional<std::string> theme;
  // Kept while the pointer is hidden, so that applyCursor can bring the chosen icon back when
  // CursorVisible is turned on again.
  std::optional<commands::CursorIcon> cursor;
};

// The first call creates the record and attaches it to the GObject, which deletes it when the
// window is finalised; later calls return the same record. The reference must not be kept beyond
// the window's life.
Extras& extrasOf(GtkWindowCore* w) {
  GObject* object = G_OBJECT(w->gtkWindow());
  if (auto* kept = static_cast<Extras*>(g_object_get_data(object, "orvela-window-extras"))) {
    return *kept;
  }
  auto* extras = new Extras;
  // The smallest size the window was made with, if any.
  if (const int width = GPOINTER_TO_INT(g_object_get_data(object, "orvela-min-width"))) {
    extras->min = std::pair{width, GPOINTER_TO_INT(g_object_get_data(object, "orvela-min-height"))};
  }
  g_object_set_data_full(object, "orvela-window-extras", extras,
                         [](gpointer p) { delete static_cast<Extras*>(p); });
  return *extras;
}

// The downcast is unchecked, so it holds only while the cores handed to these primitives come from
// the GTK back end.
GtkWindowCore* gtkOf(detail::WindowCore& w) {
  return static_cast<GtkWindowCore*>(&w);
}

// Null until the window is realised. Callers need an answer for that case: frameOf falls back on
// GTK's values, applyFunctions does nothing, setTheme returns an error.
GdkWindow* gdkWindowOf(GtkWindowCore* w) {
  return gtk_widget_get_window(GTK_WIDGET(w->gtkWindow()));
}

// Before the window is realised the state is empty, so a flag such as Fullscreen or Minimized
// reads false instead of failing.
GdkWindowState stateOf(GtkWindowCore* w) {
  GdkWindow* gdk = gdkWindowOf(w);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// Multiplies GDK's rectangles by the monitor's scale: a monitor of 1920x1080 at x 1920 with scale
// 2 becomes 3840x2160 at x 3840. A null monitor gives no value, so a lookup that found nothing can
// be passed straight in.
std::optional<Monitor> monitorOf(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  Monitor m;
  // The model may be null, and a std::string must not be built from null; the name then keeps its
  // default.
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  m.position = {geometry.x * scale, geometry.y * scale};
  m.size = {geometry.width * scale, geometry.height * scale};
  m.workPosition = {work.x * scale, work.y * scale};
  m.workSize = {work.width * scale, work.height * scale};
  m.scaleFactor = scale;
  return m;
}

// The frame the window manager puts around the window, in GTK pixels.
GdkRectangle frameOf(GtkWindowCore* w) {
  GdkRectangle frame{0, 0, 0, 0};
  if (GdkWindow* gdk = gdkWindowOf(w)) {
    // The extents include the title bar and borders, in root window coordinates.
    gdk_window_get_frame_extents(gdk, &frame);
  } else {
    // With no GDK window there is no frame to measure, so GTK's own position and size stand in,
    // and the outer size equals the inner one.
    gtk_window_get_position(w->gtkWindow(), &frame.x, &frame.y);
    gtk_window_get_size(w->gtkWindow(), &frame.width, &frame.height);
  }
  return frame;
}

// Physical pixels to GTK pixels.
int toGtk(std::int64_t physical, int scale) {
  // Rounds to the nearest, with halves going away from zero: 101 physical pixels at scale 2 are
  // 50.5 and give 51. A read after that set returns 102, so a round trip can be off by less than
  // one GTK pixel.
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

// GTK replaces the whole set of hints at each call, so both limits are rebuilt from Extras even
// when one changed. With min {400, 300} and no max, only GDK_HINT_MIN_SIZE is set and the zeroed
// maximum fields are ignored.
void applySizeHints(GtkWindowCore* w) {
  const Extras& e = extrasOf(w);
  GdkGeometry geometry{};
  int hints = 0;
  if (e.min) {
    geometry.min_width = e.min->first;
    geometry.min_height = e.min->second;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (e.max) {
    geometry.max_width = e.max->first;
    geometry.max_height = e.max->second;
    hints |= GDK_HINT_MAX_SIZE;
  }
  // With neither limit set, a null geometry and an empty mask take earlier hints away.
  gtk_window_set_geometry_hints(w->gtkWindow(), nullptr, hints ? &geometry : nullptr,
                                GdkWindowHints(hints));
}

// The window manager's functions (Motif hints): what the frame's buttons and menu offer.
void applyFunctions(GtkWindowCore* w) {
  // Without a GDK window there is nowhere to put the hint. The caller's choice is still in Extras
  // or in GTK's own property, where flag() reads it.
  GdkWindow* gdk = gdkWindowOf(w);
  if (!gdk) return;
  const Extras& e = extrasOf(w);
  // The mask lists what is allowed, one bit at a time. It must be computed afresh after a change
  // to any of its inputs, which is why the setters for Resizable, Maximizable, Minimizable and
  // Closable each call this method.
  int functions = GDK_FUNC_MOVE;
  if (gtk_window_get_resizable(w->gtkWindow())) functions |= GDK_FUNC_RESIZE;
  if (e.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (e.maximizable && gtk_window_get_resizable(w->gtkWindow())) functions |= GDK_FUNC_MAXIMIZE;
  if (gtk_window_get_deletable(w->gtkWindow())) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk, GdkWMFunction(functions));
}

// Every GDK window that shows the pointer over this window: its own and its web views'.
template <class F>
void forEachPointerWindow(GtkWindowCore* w, F apply) {
  if (GdkWindow* gdk = gdkWindowOf(w)) apply(gdk);
  // A web view may have a GDK window of its own lying over the toplevel's, and the pointer takes
  // its shape from the window it is over. Views not yet created or realised are skipped.
  for (const auto& view : w->views()) {
    if (view->view)
      if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(view->view))) apply(gdk);
  }
}

// The names are the CSS cursor keywords, which GDK looks up in the cursor theme.
const char* cursorName(commands::CursorIcon icon) {
  using commands::CursorIcon;
  switch (icon) {
    case CursorIcon::Default:
      return "default";
    case CursorIcon::Pointer:
      return "pointer";
    case CursorIcon::Text:
      return "text";
    case CursorIcon::Crosshair:
      return "crosshair";
    case CursorIcon::Move:
      return "move";
    case CursorIcon::Wait:
      return "wait";
    case CursorIcon::Help:
      return "help";
    case CursorIcon::NotAllowed:
      return "not-allowed";
    case CursorIcon::Grab:
      return "grab";
  }
  // Reached for a value outside the enumerators, such as an integer cast to the type.
  return "default";
}

// Hiding wins over a chosen icon, so setting an icon while the pointer is hidden changes nothing
// visible yet. With neither, the cursor stays null and GDK uses the parent window's, which undoes
// an earlier choice.
void applyCursor(GtkWindowCore* w) {
  const Extras& e = extrasOf(w);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->gtkWindow()));
  GObjectPtr<GdkCursor> cursor;
  if (e.cursorHidden) {
    cursor.reset(gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR));
  } else if (e.cursor) {
    cursor.reset(gdk_cursor_new_from_name(display, cursorName(*e.cursor)));
  }
  // GDK takes its own reference to the cursor, so ours can be released when this method returns.
  forEachPointerWindow(w, [&](GdkWindow* gdk) { gdk_window_set_cursor(gdk, cursor.get()); });
}

GdkDevice* pointerOf(GtkWindowCore* w) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w->gtkWindow())));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Where the pointer is on the screen, in GTK pixels, for a drag the window manager takes over:
// only while the first button is down, as after a press on the page.
Result<std::pair<int, int>> dragStart(GtkWindowCore* w) {
  GdkDevice* pointer = pointerOf(w);
  if (!pointer) return Error{"the display has no pointer"};
  GdkModifierType mask{};
  // The mask starts empty and is filled by GDK. The button is read at this moment, not taken from
  // the event that led here, so a command that arrives after the release is refused.
  gdk_device_get_state(pointer, gdkWindowOf(w), nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK))
    return Error{"dragging starts only while the mouse button is down"};
  int x = 0, y = 0;
  // Root window coordinates, as the begin_move_drag and begin_resize_drag calls expect; they need
  // no scaling because both sides use GTK pixels.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return std::pair{x, y};
}

// Holds no state of its own: what must last is in Extras, in GTK or in GDK. One object can
// therefore serve all windows.
class GtkWindowPrimitives final : public commands::WindowPrimitives {
 public:
  std::vector<Monitor> monitors() override {
    std::vector<Monitor> list;
    GdkDisplay* display = gdk_display_get_default();
    // Without a display the count is 0 and the list comes back empty.
    const int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) {
      if (auto m = monitorOf(gdk_display_get_monitor(display, i))) list.push_back(*m);
    }
    return list;
  }
  std::optional<Monitor> primaryMonitor() override {
    return monitorOf(gtk::primaryMonitor(gdk_display_get_default()));
  }
  Result<Point> cursorPosition() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Error{"the display has no pointer"};
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // This calls the member below, which returns a double; the int drops any fraction. The pointer
    // may be on any monitor, but the primary one's scale is used.
    const int s = primaryScale();
    return Point{x * s, y * s};
  }
  // The gtk:: qualifier is needed: a plain primaryScale() here would find this member and call
  // itself without end.
  double primaryScale() override { return gtk::primaryScale(); }
  std::string systemLocale() override {
    // The first of the user's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    const gchar* const* names = g_get_language_names();
    return names && names[0] ? names[0] : "C";
  }
  std::optional<Image> defaultWindowIcon(detail::AppCore& app) override {
    return detail::defaultWindowIcon(app);
  }

  double scaleFactor(detail::WindowCore& w) override { return scaleOf(gtkOf(w)); }
  // The origin is the top-left corner of the content, below the title bar. With a frame at (100,
  // 100), a title bar of 30 and scale 2, this gives (200, 260) while outerPosition gives (200,
  // 200).
  Point innerPosition(detail::WindowCore& core) override {
    GtkWindowCore* w = gtkOf(core);
    int x = 0, y = 0;
    if (GdkWindow* gdk = gdkWindowOf(w)) {
      gdk_window_get_origin(gdk, &x, &y);
    } else {
      gtk_window_get_position(w->gtkWindow(), &x, &y);
    }
    const int s = scaleOf(w);
    return {x * s, y * s};
  }
  // This is the counterpart of setOuterPosition. Feeding innerPosition back into that setter would
  // move the window by the size of its frame.
  Point outerPosition(detail::WindowCore& core) override {
    GtkWindowCore* w = gtkOf(core);
    const GdkRectangle frame = frameOf(w);
    const int s = scaleOf(w);
    return {frame.x * s, frame.y * s};
  }
  Size innerSize(detail::WindowCore& core) override {
    GtkWindowCore* w = gtkOf(core);
    int width = 0, height = 0;
    // GTK's size leaves out the window manager's frame, and gtk_window_resize takes the same
    // measure, so setInnerSize and this method agree.
    gtk_window_get_size(w->gtkWindow(), &width, &height);
    const int s = scaleOf(w);
    return {width * s, height * s};
  }
  Size outerSize(detail::WindowCore& core) override {
    GtkWindowCore* w = gtkOf(core);
    const GdkRectangle frame = frameOf(w);
    const int s = scaleOf(w);
    return {frame.width * s, frame.height * s};
  }
  std::optional<Monitor> currentMonitor(detail::WindowCore& core) override {
    GtkWindowCore* w = gtkOf(core);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->gtkWindow()));
    GdkWindow* gdk = gdkWindowOf(w);
    // A window that is not realised is on no monitor, and monitorOf turns the null into an empty
    // result.
    return monitorOf(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
  }
  std::string theme(detail::WindowCore& w) override {
    const Extras& e = extrasOf(gtkOf(w));
    // A theme set on this window wins; without one the window follows the current theme.
    return e.theme ? *e.theme : currentTheme();
  }

  Result<bool> flag(detail::WindowCore& core, WindowFlag flag) override {
    GtkWindowCore* w = gtkOf(core);
    GtkWindow* window = w->gtkWindow();
    const Extras& e = extrasOf(w);
    switch (flag) {
      case WindowFlag::Fullscreen:
        return (stateOf(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      case WindowFlag::Minimized:
        return (stateOf(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
      case WindowFlag::Maximized:
        return gtk_window_is_maximized(window) != FALSE;
      case WindowFlag::Focused:
        return gtk_window_is_active(window) != FALSE;
      case WindowFlag::Decorated:
        return gtk_window_get_decorated(window) != FALSE;
      case WindowFlag::Resizable:
        return gtk_window_get_resizable(window) != FALSE;
      case WindowFlag::Visible:
        return gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE;
      case WindowFlag::Maximizable:
        // Must match the condition in applyFunctions, or the answer would differ from what the
        // frame offers.
        return e.maximizable && gtk_window_get_resizable(window);
      case WindowFlag::Minimizable:
        return e.minimizable;
      case WindowFlag::Closable:
        return gtk_window_get_deletable(window) != FALSE;
      case WindowFlag::AlwaysOnTop:
        // Either source is enough: the record covers a window manager GDK hears nothing from, the
        // GDK state a change made outside this program. The second may lag behind a request to
        // turn the flag off.
        return e.above || (stateOf(w) & GDK_WINDOW_STATE_ABOVE) != 0;
      case WindowFlag::AlwaysOnBottom:
        return e.below || (stateOf(w) & GDK_WINDOW_STATE_BELOW) != 0;
      case WindowFlag::Enabled:
        return gtk_widget_get_sensitive(GTK_WIDGET(window)) != FALSE;
      case WindowFlag::SkipTaskbar:
        return gtk_window_get_skip_taskbar_hint(window) != FALSE;
      case WindowFlag::Focusable:
        return gtk_window_get_accept_focus(window) != FALSE;
      case WindowFlag::VisibleOnAllWorkspaces:
        return (stateOf(w) & GDK_WINDOW_STATE_STICKY) != 0;
      case WindowFlag::CursorVisible:
        return !e.cursorHidden;
      case WindowFlag::CursorGrab:
        return e.grabbed;
      case WindowFlag::IgnoreCursorEvents:
        return e.ignoresCursor;
      case WindowFlag::Shadow:
      case WindowFlag::ContentProtected:
        break;
    }
    return Error{"this state is not known on X11"};
  }

  // Success means the request was made, not that it has taken effect.
  Status setFlag(detail::WindowCore& core, WindowFlag flag, bool on) override {
    GtkWindowCore* w = gtkOf(core);
    GtkWindow* window = w->gtkWindow();
    Extras& e = extrasOf(w);
    switch (flag) {
      case WindowFlag::Fullscreen:
        on ? gtk_window_fullscreen(window) : gtk_window_unfullscreen(window);
        return {};
      case WindowFlag::Minimized:
        on ? gtk_window_iconify(window) : gtk_window_deiconify(window);
        return {};
      case WindowFlag::Maximized:
        on ? gtk_window_maximize(window) : gtk_window_unmaximize(window);
        return {};
      case WindowFlag::Focused:
        if (!on) return Error{"a window cannot be told to lose the focus"};
        (void)w->setFocus();
        return {};
      case WindowFlag::Decorated:
        gtk_window_set_decorated(window, on);
        return {};
      case WindowFlag::Resizable:
        gtk_window_set_resizable(window, on);
        // The resize and maximize functions both depend on this property, so the hint is rebuilt
        // after it changes.
        applyFunctions(w);
        return {};
      case WindowFlag::Visible:
        if (on) {
          gtk_widget_show(GTK_WIDGET(window));
          // Showing alone does not raise a window that was already visible; presenting also brings
          // it forward and asks for the focus.
          gtk_window_present(window);
        } else {
          gtk_widget_hide(GTK_WIDGET(window));
        }
        return {};
      case WindowFlag::Maximizable:
        e.maximizable = on;
        applyFunctions(w);
        return {};
      case WindowFlag::Minimizable:
        e.minimizable = on;
        applyFunctions(w);
        return {};
      case WindowFlag::Closable:
        gtk_window_set_deletable(window, on);
        applyFunctions(w);
        return {};
      case WindowFlag::AlwaysOnTop:
        gtk_window_set_keep_above(window, on);
        e.above = on;
        // A window cannot be kept both above and below. After AlwaysOnTop and then AlwaysOnBottom,
        // above is false and below is true; turning one off leaves the other's record alone.
        if (on) e.below = false;
        return {};
      case WindowFlag::AlwaysOnBottom:
        gtk_window_set_keep_below(window, on);
        e.below = on;
        if (on) e.above = false;
        return {};
      case WindowFlag::Enabled:
        gtk_widget_set_sensitive(GTK_WIDGET(window), on);
        return {};
      case WindowFlag::SkipTaskbar:
        gtk_window_set_skip_taskbar_hint(window, on);
        return {};
      case WindowFlag::Focusable:
        gtk_window_set_accept_focus(window, on);
        // Without this the window could still ask for the focus at the moment it is mapped.
        gtk_window_set_focus_on_map(window, on);
        return {};
      case WindowFlag::VisibleOnAllWorkspaces:
        on ? gtk_window_stick(window) : gtk_window_unstick(window);
        return {};
      case WindowFlag::CursorVisible:
        e.cursorHidden = !on;
        applyCursor(w);
        return {};
      case WindowFlag::IgnoreCursorEvents: {
        // An empty input shape lets every click through to what lies below.
        GdkWindow* gdk = gdkWindowOf(w);
        if (!gdk) return Error{"the window is not on the screen yet"};
        if (on) {
          cairo_region_t* empty = cairo_region_create();
          gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
          cairo_region_destroy(empty);
        } else {
          // A null region removes the shape, so the whole window takes input again; an empty
          // region would do the opposite.
          gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
        }
        e.ignoresCursor = on;
        return {};
      }
      case WindowFlag::CursorGrab: {
        GdkWindow* gdk = gdkWindowOf(w);
        if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return Error{"the pointer can be held only on X11"};
        Display* x = GDK_WINDOW_XDISPLAY(gdk);
        if (!on) {
          // XUngrabPointer is called only for a grab recorded here. Turning the flag off twice
          // succeeds and does nothing the second time.
          if (e.grabbed) XUngrabPointer(x, CurrentTime);
          e.grabbed = false;
          return {};
        }
        // The same id is both grab window and confining window. With owner events on, this
        // program's own windows, web views included, still get their pointer events as usual, and
        // the asynchronous modes keep event delivery from freezing.
        const ::Window xid = GDK_WINDOW_XID(gdk);
        // Confined to the window: the pointer cannot leave it while the grab holds.
        const int grabbed =
            XGrabPointer(x, xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         GrabModeAsync, GrabModeAsync, xid, 0, CurrentTime);
        if (grabbed != GrabSuccess) return Error{"another program holds the pointer"};
        e.grabbed = true;
        return {};
      }
      case WindowFlag::Shadow:
        return Error{"X11 leaves a window's shadow to the window manager"};
      case WindowFlag::ContentProtected:
        return Error{"X11 cannot keep a window out of screen captures"};
    }
    return Error{"unknown window state"};
  }

  Status setTitle(detail::WindowCore& w, const std::string& title) override {
    gtk_window_set_title(gtkOf(w)->gtkWindow(), title.c_str());
    return {};
  }
  Status setInnerSize(detail::WindowCore& core, Size size) override {
    GtkWindowCore* w = gtkOf(core);
    const int s = scaleOf(w);
    // GTK wants sizes of at least 1. A width of 1 at scale 3 rounds to 0 and is raised to 1.
    gtk_window_resize(w->gtkWindow(), std::max(1, toGtk(size.width, s)),
                      std::max(1, toGtk(size.height, s)));
    return {};
  }
  Status setOuterPosition(detail::WindowCore& core, Point at) override {
    GtkWindowCore* w = gtkOf(core);
    const int s = scaleOf(w);
    // gtk_window_move places the frame's top-left corner (the default gravity).
    gtk_window_move(w->gtkWindow(), toGtk(at.x, s), toGtk(at.y, s));
    return {};
  }
  Status setMinimumSize(detail::WindowCore& core, std::optional<Size> size) override {
    GtkWindowCore* w = gtkOf(core);
    const int s = scaleOf(w);
    Extras& e = extrasOf(w);
    // Clearing first makes an empty argument mean no minimum. The size from creation does not come
    // back, since extrasOf reads it only when it makes the record.
    e.min.reset();
    if (size)
      e.min = std::pair{std::max(1, toGtk(size->width, s)), std::max(1, toGtk(size->height, s))};
    applySizeHints(w);
    return {};
  }
  Status setMaximumSize(detail::WindowCore& core, std::optional<Size> size) override {
    GtkWindowCore* w = gtkOf(core);
    const int s = scaleOf(w);
    Extras& e = extrasOf(w);
    e.max.reset();
    if (size)
      e.max = std::pair{std::max(1, toGtk(size->width, s)), std::max(1, toGtk(size->height, s))};
    applySizeHints(w);
    return {};
  }
  // Sends a delete-event, which a handler may refuse: onDelete in downloads_gtk.cpp does so while
  // files are being saved.
  Status close(detail::WindowCore& w) override {
    // As the window manager's close button does: the window goes once the loop runs.
    gtk_window_close(gtkOf(w)->gtkWindow());
    return {};
  }
  Status destroy(detail::WindowCore& w) override {
    // No delete-event is sent on this path, so nothing gets to ask or refuse.
    gtk_widget_destroy(GTK_WIDGET(gtkOf(w)->gtkWindow()));
    return {};
  }
  Status requestAttention(detail::WindowCore& w, std::optional<commands::Attention> kind) override {
    // X11 has one kind: the urgency hint (and _NET_WM_STATE_DEMANDS_ATTENTION).
    gtk_window_set_urgency_hint(gtkOf(w)->gtkWindow(), kind.has_value());
    return {};
  }
  Status setCursorIcon(detail::WindowCore& core, commands::CursorIcon icon) override {
    GtkWindowCore* w = gtkOf(core);
    extrasOf(w).cursor = icon;
    applyCursor(w);
    return {};
  }
  Status setCursorPosition(detail::WindowCore& core, Point at) override {
    GtkWindowCore* w = gtkOf(core);
    GdkWindow* gdk = gdkWindowOf(w);
    GdkDevice* pointer = pointerOf(w);
    if (!gdk || !pointer) return Error{"the window is not on the screen yet"};
    int x = 0, y = 0;
    // The point is relative to the content, while the warp takes screen coordinates, so the origin
    // is added. The origin is already in GTK pixels: only the argument is divided by the scale.
    gdk_window_get_origin(gdk, &x, &y);
    const int s = scaleOf(w);
    gdk_device_warp(pointer, gtk_widget_get_screen(GTK_WIDGET(w->gtkWindow())), x + toGtk(at.x, s),
                    y + toGtk(at.y, s));
    return {};
  }
  Status setProgress(detail::WindowCore&, commands::ProgressState, int) override {
    return Error{"X11 shows no progress on a window's taskbar entry"};
  }
  Status startDragging(detail::WindowCore& core) override {
    GtkWindowCore* w = gtkOf(core);
    auto at = dragStart(w);
    if (!at) return at.error();
    gtk_window_begin_move_drag(w->gtkWindow(), 1, at.value().first, at.value().second,
                               GDK_CURRENT_TIME);
    return {};
  }
  Status startResizeDragging(detail::WindowCore& core, commands::ResizeEdge edge) override {
    using commands::ResizeEdge;
    // Indexed by the value of ResizeEdge, so the order here must follow that enum: value 0 picks
    // north, value 4 north-east. A new edge needs an entry at the matching place.
    static constexpr GdkWindowEdge kEdges[] = {
        GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_SOUTH,      GDK_WINDOW_EDGE_EAST,
        GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_NORTH_WEST,
        GDK_WINDOW_EDGE_SOUTH_EAST, GDK_WINDOW_EDGE_SOUTH_WEST};
    GtkWindowCore* w = gtkOf(core);
    if (!gtk_window_get_resizable(w->gtkWindow())) return Error{"the window is not resizable"};
    auto at = dragStart(w);
    if (!at) return at.error();
    gtk_window_begin_resize_drag(w->gtkWindow(), kEdges[static_cast<int>(edge)], 1,
                                 at.value().first, at.value().second, GDK_CURRENT_TIME);
    return {};
  }
  Status setIcon(detail::WindowCore& core, const Image* icon) override {
    GtkWindowCore* w = gtkOf(core);
    if (!icon) {
      const std::optional<Image>& fallback = defaultWindowIcon(w->app());
      if (!fallback) {
        gtk_window_set_icon(w->gtkWindow(), nullptr);
        return {};
      }
      icon = &*fallback;
    }
    GObjectPtr<GdkPixbuf> pixbuf = pixbufFromImage(*icon);
    if (!pixbuf) return Error{"the image cannot be an icon"};
    gtk_window_set_icon(w->gtkWindow(), pixbuf.get());
    return {};
  }
  Status setTheme(detail::WindowCore& core, std::optional<std::string> theme) override {
    GtkWindowCore* w = gtkOf(core);
    GdkWindow* gdk = gdkWindowOf(w);
    // Checked before the record changes, so a refused call leaves theme() answering as before.
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return Error{"the window is not on the screen yet"};
    // The frame's variant, as GTK's own dark-theme preference marks it for the window manager.
    gdk_x11_window_set_theme_variant(gdk, const_cast<char*>(theme ? theme->c_str() : ""));
    extrasOf(w).theme = std::move(theme);
    return {};
  }
  Status setOpacity(detail::WindowCore& w, double opacity) override {
    GtkWidget* widget = GTK_WIDGET(gtkOf(w)->gtkWindow());
    // GTK keeps the value in the widget, so a window that is not yet realised still gets it later.
    gtk_widget_set_opacity(widget, opacity);
    // GTK passes a toplevel's opacity on only when it is realised anew.
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_set_opacity(gdk, opacity);
    return {};
  }
  Status setOwner(detail::WindowCore& w, detail::WindowCore* owner) override {
    // A null owner clears the relation and leaves the window on its own.
    gtk_window_set_transient_for(gtkOf(w)->gtkWindow(),
                                 owner ? gtkOf(*owner)->gtkWindow() : nullptr);
    return {};
  }
};

}  // namespace

void addWindowCommands(CommandRegistry& r) {
  commands::addWindowCommands(r, std::make_shared<GtkWindowPrimitives>());
}

}  // namespace orvela::host::gtk
