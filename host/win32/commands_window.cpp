// Bridge commands of the "window" family on Win32. Win32 carries a change out before the call
// returns, so a read right after a change sees it. Sizes are physical pixels: the client area
// ("inner") and the window rectangle ("outer") as GetClientRect and GetWindowRect report them.

#include <cmath>

#include "host/core/backend.h"
#include "host/win32/commands_win32.h"
#include "host/win32/window.h"

namespace orvela::host::win32 {

using commands::boolArg;
using commands::integerArg;
using commands::kMaxCoordinate;
using commands::kMaxSide;
using commands::pointJson;
using commands::sizeJson;

namespace {

// Bits that give the window a frame and its buttons. setFullscreen masks them out of the live
// style, while Fullscreen::style keeps them for the way back.
constexpr DWORD kFrameStyles =
    WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Edge bits of the extended style, masked out along with the frame so that no border is left round
// a fullscreen window.
constexpr DWORD kEdgeExStyles =
    WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;

// A window made fullscreen by window|set_fullscreen: what it goes back to.
struct Fullscreen {
  // Carries the show state and the normal rectangle. placeWindow edits that rectangle while the
  // window is fullscreen, and setFullscreen applies it on leaving.
  WINDOWPLACEMENT placement{};
  // changeStyle edits this copy instead of the live style and styleOf reads it, so is_decorated
  // and is_resizable answer for the window as it will be after fullscreen.
  DWORD style = 0;
  DWORD exStyle = 0;
};

// What Win32 does not keep for a window, by window; entries of closed windows drop out.
struct WindowExtras {
  struct Entry {
    // Weak, so that an entry does not keep the core of a closed window alive.
    std::weak_ptr<detail::WindowCore> window;
    // The key extrasOf searches by.
    HWND hwnd = nullptr;
    // Has a value while the window is fullscreen; this, not the window's geometry, is what
    // is_fullscreen reports.
    std::optional<Fullscreen> fullscreen;
  };
  std::vector<Entry> entries;
};

// Finds the window's entry in the app's state, adding an empty one on first use. The reference
// points into a vector, so it holds only until a later call adds or erases an entry; don't keep it
// beyond the current operation.
WindowExtras::Entry& extrasOf(Win32WindowCore* w) {
  App app(w->app().shared_from_this());
  // Runs on every call, so it relies on manage leaving a value that is already stored in place. A
  // fresh WindowExtras each time would lose the saved fullscreen state.
  app.manage(WindowExtras{});
  auto& entries = app.state<WindowExtras>()->entries;
  // Stale entries go before the search because Windows reuses HWND values: a new window could
  // otherwise match the entry of a closed one and inherit its fullscreen state.
  std::erase_if(entries, [](const WindowExtras::Entry& e) {
    auto window = e.window.lock();
    return !window || !window->isOpen() || !IsWindow(e.hwnd);
  });
  for (auto& e : entries)
    if (e.hwnd == w->hwnd()) return e;
  entries.push_back({w->app().sharedWindow(w), w->hwnd(), std::nullopt});
  return entries.back();
}

// Null when the window is not fullscreen. The pointer leads into the entry and lives no longer
// than the reference from extrasOf.
const Fullscreen* fullscreenOf(Win32WindowCore* w) {
  const auto& e = extrasOf(w);
  return e.fullscreen ? &*e.fullscreen : nullptr;
}

// The style the window has, or has to go back to when it is fullscreen.
DWORD styleOf(Win32WindowCore* w) {
  // The live style of a fullscreen window has lost kFrameStyles, so reading it here would make a
  // decorated window look bare.
  if (const Fullscreen* f = fullscreenOf(w)) return f->style;
  return static_cast<DWORD>(GetWindowLongPtrW(w->hwnd(), GWL_STYLE));
}

SIZE clientSize(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

RECT windowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// Changes frame styles, keeping the client area as it is; a fullscreen window gets them back
// when it leaves fullscreen.
void changeStyle(Win32WindowCore* w, DWORD add, DWORD remove) {
  auto& extras = extrasOf(w);
  if (extras.fullscreen) {
    // Bits are removed first and added second, so a bit in both sets ends up set. Here only the
    // saved style changes, and the window keeps covering the monitor.
    extras.fullscreen->style = (extras.fullscreen->style & ~remove) | add;
    return;
  }
  HWND hwnd = w->hwnd();
  const DWORD before = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD after = (before & ~remove) | add;
  if (after == before) return;
  // Measured before the style changes, because the new frame takes a different share of the same
  // outer rectangle.
  const SIZE client = clientSize(hwnd);
  SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(after));
  // Windows caches frame data, so a style set with SetWindowLongPtrW needs SWP_FRAMECHANGED to
  // take effect on the frame.
  UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
  SIZE outer{0, 0};
  // The size of a maximised or minimised window comes from that state, so only the frame is
  // recalculated and the zero size in outer is ignored.
  if (IsZoomed(hwnd) || IsIconic(hwnd)) {
    flags |= SWP_NOSIZE;
  } else {
    // The outer size that gives the old client size under the new style, so the window's outer
    // edge moves and its content does not change size.
    outer = outerSizeFor(client, after, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)),
                         windowDpi(hwnd));
  }
  SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, flags);
}

void setDecorations(Win32WindowCore* w, bool on) {
  // The maximise box needs both a caption and a sizing frame. Decorating a window without
  // WS_THICKFRAME therefore brings back the caption, system menu and minimise box only.
  const DWORD maximizeBox = (styleOf(w) & WS_THICKFRAME) ? WS_MAXIMIZEBOX : 0;
  if (on) {
    changeStyle(w, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | maximizeBox, 0);
  } else {
    changeStyle(w, 0, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  }
}

void setResizable(Win32WindowCore* w, bool on) {
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the test compares with the whole
  // mask; a nonzero result could mean a border alone. This mirrors setDecorations, so the two
  // setters reach the same style in either order.
  const DWORD maximizeBox = (styleOf(w) & WS_CAPTION) == WS_CAPTION ? WS_MAXIMIZEBOX : 0;
  if (on) {
    changeStyle(w, WS_THICKFRAME | maximizeBox, 0);
  } else {
    changeStyle(w, 0, WS_THICKFRAME | WS_MAXIMIZEBOX);
  }
}

HMONITOR monitorOf(HWND hwnd) {
  // Falls back to the nearest monitor, so a window lying wholly off screen still gets one.
  return MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
}

// Entering saves placement and styles, strips the frame and covers the monitor; leaving puts the
// saved values back. Between the two, changeStyle and placeWindow work on the saved copy, so
// changes made in fullscreen show on leaving.
void setFullscreen(Win32WindowCore* w, bool on) {
  auto& extras = extrasOf(w);
  HWND hwnd = w->hwnd();
  // Asking for the current state must do nothing: entering twice would save the bare style and
  // monitor-sized window as the state to go back to.
  if (on == extras.fullscreen.has_value()) return;
  if (on) {
    Fullscreen saved;
    // GetWindowPlacement requires the length to be set beforehand.
    saved.placement.length = sizeof saved.placement;
    GetWindowPlacement(hwnd, &saved.placement);
    // A minimised window comes back shown, not minimised again; a maximised one comes back
    // maximised through its placement.
    if (saved.placement.showCmd == SW_SHOWMINIMIZED) saved.placement.showCmd = SW_SHOWNORMAL;
    // Comes after the placement is read, so that still records a maximised window, and before the
    // styles are read, so the maximised or minimised state bit is not saved with them.
    if (IsIconic(hwnd) || IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    saved.style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    saved.exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(monitorOf(hwnd), &monitor);
    SetWindowLongPtrW(hwnd, GWL_STYLE,
                      static_cast<LONG_PTR>((saved.style & ~kFrameStyles) | WS_POPUP));
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(saved.exStyle & ~kEdgeExStyles));
    // rcMonitor is the full monitor, taskbar area included; rcWork would leave that strip
    // uncovered.
    const RECT& m = monitor.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    extras.fullscreen = saved;
    return;
  }
  // Copied out first, since reset destroys the stored value that the calls below still need.
  const Fullscreen saved = *extras.fullscreen;
  extras.fullscreen.reset();
  SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(saved.style));
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(saved.exStyle));
  // Moves and sizes nothing; it only makes the system recalculate the frame for the restored
  // styles. Position, size and show state follow from SetWindowPlacement.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  SetWindowPlacement(hwnd, &saved.placement);
}

// Moves the window's top-left corner and/or gives its client area a size. A maximised or
// fullscreen window keeps its place; the change is for the place it goes back to.
void placeWindow(Win32WindowCore* w, std::optional<POINT> corner, std::optional<SIZE> client) {
  HWND hwnd = w->hwnd();
  auto& extras = extrasOf(w);
  // The style the window goes back to, so that in fullscreen the outer size is worked out with the
  // frame it will have then.
  const DWORD style = styleOf(w);
  const DWORD exStyle = extras.fullscreen
                            ? extras.fullscreen->exStyle
                            : static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  std::optional<SIZE> outer;
  if (client) outer = outerSizeFor(*client, style, exStyle, windowDpi(hwnd));
  if (extras.fullscreen || IsZoomed(hwnd) || IsIconic(hwnd)) {
    WINDOWPLACEMENT local{};
    local.length = sizeof local;
    // In fullscreen this aliases the saved placement, so the edits below are stored directly;
    // otherwise it is a local copy that must be read first and written back at the end.
    WINDOWPLACEMENT& placement = extras.fullscreen ? extras.fullscreen->placement : local;
    if (!extras.fullscreen) GetWindowPlacement(hwnd, &placement);
    RECT& normal = placement.rcNormalPosition;
    // The normal place is in work-area coordinates: the screen's, less the taskbar's side.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(monitorOf(hwnd), &monitor);
    // With a 40-pixel taskbar along the top, dy is 40, so a corner asked for at screen y 100 is
    // stored as 60. A taskbar at the bottom or right leaves both offsets at 0.
    const LONG dx = monitor.rcWork.left - monitor.rcMonitor.left;
    const LONG dy = monitor.rcWork.top - monitor.rcMonitor.top;
    // Shifts the whole rectangle, keeping its size. It must come before the size step, which
    // measures from the new left and top.
    if (corner) OffsetRect(&normal, corner->x - dx - normal.left, corner->y - dy - normal.top);
    if (outer) {
      normal.right = normal.left + outer->cx;
      normal.bottom = normal.top + outer->cy;
    }
    if (!extras.fullscreen) SetWindowPlacement(hwnd, &placement);
    return;
  }
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  // Whichever part was not given is masked by its flag, so the zeros passed for it below are
  // ignored.
  if (!corner) flags |= SWP_NOMOVE;
  if (!outer) flags |= SWP_NOSIZE;
  // Without SWP_NOSIZE the system holds the size to the window's smallest (WM_GETMINMAXINFO).
  SetWindowPos(hwnd, nullptr, corner ? corner->x : 0, corner ? corner->y : 0, outer ? outer->cx : 0,
               outer ? outer->cy : 0, flags);
}

// Shared body of the on/off commands: reads one boolean argument and passes it to apply. A failed
// read returns its error before the window is touched.
Result<json> boolSetter(Win32WindowCore* w, const CommandRequest& q, const char* key,
                        void (*apply)(Win32WindowCore*, bool)) {
  auto value = boolArg(q.args, key);
  if (!value) return value.error();
  apply(w, value.value());
  return json();
}

void setAlwaysOnTop(Win32WindowCore* w, bool on) {
  SetWindowPos(w->hwnd(), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

Result<json> createWindow(const CommandRequest& q) {
  // Attributes and flags are both read before the window is created, so a bad argument leaves no
  // half-configured window behind. No window exists yet to ask for a scale, hence the primary
  // monitor's.
  auto attributes = commands::windowAttributesArg(q.args, primaryScale());
  if (!attributes) return attributes.error();
  auto flags = commands::windowFlagsArg(q.args);
  if (!flags) return flags.error();
  auto created = q.app.createWindow(attributes.value());
  if (!created) return created.error();
  auto* w = static_cast<Win32WindowCore*>(created.value().core().get());
  if (!w->hwnd()) return json{{"label", created.value().label()}};
  const commands::WindowFlags& f = flags.value();
  if (f.resizable) setResizable(w, *f.resizable);
  if (f.decorations) setDecorations(w, *f.decorations);
  if (f.alwaysOnTop) setAlwaysOnTop(w, *f.alwaysOnTop);
  // Maximising comes before fullscreen so that the saved placement records it and leaving
  // fullscreen returns to a maximised window.
  if (f.maximized.value_or(false)) ShowWindow(w->hwnd(), SW_MAXIMIZE);
  if (f.fullscreen.value_or(false)) setFullscreen(w, true);
  // Hiding comes last because SW_MAXIMIZE also shows the window.
  if (!f.visible.value_or(true)) ShowWindow(w->hwnd(), SW_HIDE);
  return json{{"label", created.value().label()}};
}

using WindowHandler = Result<json> (*)(Win32WindowCore*, const CommandRequest&);
// A plain function pointer is enough for the handler, because the lambdas in the table capture
// nothing and convert to it.
struct WindowCommand {
  const char* name;
  WindowHandler handler;
};

// The window's HWND: the wrappers hand over open windows, whose HWND exists.
const WindowCommand kWindowCommands[] = {
    {"window|scale_factor",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       return json(w->scaleFactor());
     }},
    {"window|inner_position",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       // The client area's own origin is 0,0; ClientToScreen turns it into a screen position.
       POINT origin{0, 0};
       ClientToScreen(w->hwnd(), &origin);
       return pointJson(origin.x, origin.y);
     }},
    {"window|outer_position",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       const RECT r = windowRect(w->hwnd());
       return pointJson(r.left, r.top);
     }},
    {"window|inner_size",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       const SIZE s = clientSize(w->hwnd());
       return sizeJson(s.cx, s.cy);
     }},
    {"window|outer_size",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       const RECT r = windowRect(w->hwnd());
       return sizeJson(r.right - r.left, r.bottom - r.top);
     }},
    {"window|is_fullscreen",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       return json(fullscreenOf(w) != nullptr);
     }},
    {"window|is_minimized",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       return json(IsIconic(w->hwnd()) != FALSE);
     }},
    {"window|is_maximized",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       return json(IsZoomed(w->hwnd()) != FALSE);
     }},
    {"window|is_focused",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       // The foreground window is a top-level one, so this stays true while a child of the window
       // has the keyboard focus.
       return json(GetForegroundWindow() == w->hwnd());
     }},
    {"window|is_decorated",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       return json((styleOf(w) & WS_CAPTION) == WS_CAPTION);
     }},
    {"window|is_resizable",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       return json((styleOf(w) & WS_THICKFRAME) != 0);
     }},
    {"window|is_visible",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       return json(IsWindowVisible(w->hwnd()) != FALSE);
     }},
    {"window|current_monitor",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       return monitorJson(monitorOf(w->hwnd()));
     }},
    {"window|theme",
     [](Win32WindowCore*, const CommandRequest& q) -> Result<json> {
       return json(currentTheme(q.app));
     }},
    {"window|internal_toggle_maximize",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       // A window that cannot be resized cannot be maximised either.
       if (!(styleOf(w) & WS_THICKFRAME) || fullscreenOf(w)) return json();
       ShowWindow(w->hwnd(), IsZoomed(w->hwnd()) ? SW_RESTORE : SW_MAXIMIZE);
       return json();
     }},
    {"window|set_title",
     [](Win32WindowCore* w, const CommandRequest& q) -> Result<json> {
       auto title = commands::stringArg(q.args, "title");
       if (!title) return title.error();
       if (!SetWindowTextW(w->hwnd(), toUtf16(title.value()).c_str())) {
         return Error{"the title was not set"};
       }
       return json();
     }},
    {"window|minimize",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       ShowWindow(w->hwnd(), SW_MINIMIZE);
       return json();
     }},
    {"window|unminimize",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       // SW_RESTORE also takes a maximised window back to its normal size, so it is sent only to a
       // minimised one.
       if (IsIconic(w->hwnd())) ShowWindow(w->hwnd(), SW_RESTORE);
       return json();
     }},
    {"window|maximize",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       // Ignored in fullscreen, where maximising would change the live window behind the saved
       // placement's back.
       if (!fullscreenOf(w)) ShowWindow(w->hwnd(), SW_MAXIMIZE);
       return json();
     }},
    {"window|unmaximize",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       // The check matters because SW_RESTORE would also bring up a minimised window.
       if (IsZoomed(w->hwnd())) ShowWindow(w->hwnd(), SW_RESTORE);
       return json();
     }},
    {"window|show",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       // SW_SHOW leaves a minimised window minimised, so that case needs SW_RESTORE. Focus is
       // asked for afterwards, once the window is up.
       ShowWindow(w->hwnd(), IsIconic(w->hwnd()) ? SW_RESTORE : SW_SHOW);
       if (auto s = w->setFocus(); !s) return s.error();
       return json();
     }},
    {"window|hide",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       ShowWindow(w->hwnd(), SW_HIDE);
       return json();
     }},
    // As the close button does: the window goes once the loop runs.
    {"window|close",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       if (!PostMessageW(w->hwnd(), WM_CLOSE, 0, 0)) return Error{"the window cannot be closed"};
       return json();
     }},
    {"window|set_focus",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       if (auto s = w->setFocus(); !s) return s.error();
       return json();
     }},
    {"window|set_size",
     [](Win32WindowCore* w, const CommandRequest& q) -> Result<json> {
       auto width = integerArg(q.args, "width", 1, kMaxSide);
       if (!width) return width.error();
       auto height = integerArg(q.args, "height", 1, kMaxSide);
       if (!height) return height.error();
       // Width and height are for the client area; placeWindow adds the frame.
       placeWindow(w, std::nullopt,
                   SIZE{static_cast<LONG>(width.value()), static_cast<LONG>(height.value())});
       return json();
     }},
    {"window|set_min_size",
     [](Win32WindowCore* w, const CommandRequest& q) -> Result<json> {
       // {"width": null, "height": null} (or neither) lifts the bound.
       auto width = commands::optionalIntegerArg(q.args, "width", 1, kMaxSide);
       if (!width) return width.error();
       auto height = commands::optionalIntegerArg(q.args, "height", 1, kMaxSide);
       if (!height) return height.error();
       std::optional<LogicalSize> min;
       // One bound may be given alone; the other then becomes 1 pixel, which in effect leaves it
       // free.
       if (width.value() || height.value()) {
         const double s = w->scaleFactor();
         // The arguments are physical pixels and the back end takes logical ones: 600 at a scale
         // of 1.5 becomes 400.
         min = LogicalSize{static_cast<double>(width.value().value_or(1)) / s,
                           static_cast<double>(height.value().value_or(1)) / s};
       }
       // The back end holds the window to it from now on, and grows a smaller one.
       if (auto s = w->setMinInnerSize(min); !s) return s.error();
       return json();
     }},
    {"window|set_position",
     [](Win32WindowCore* w, const CommandRequest& q) -> Result<json> {
       // Negative values are valid, since monitors left of or above the primary one have negative
       // coordinates.
       auto x = integerArg(q.args, "x", -kMaxCoordinate, kMaxCoordinate);
       if (!x) return x.error();
       auto y = integerArg(q.args, "y", -kMaxCoordinate, kMaxCoordinate);
       if (!y) return y.error();
       placeWindow(w, POINT{static_cast<LONG>(x.value()), static_cast<LONG>(y.value())},
                   std::nullopt);
       return json();
     }},
    {"window|set_resizable",
     [](Win32WindowCore* w, const CommandRequest& q) {
       return boolSetter(w, q, "resizable", setResizable);
     }},
    {"window|set_decorations",
     [](Win32WindowCore* w, const CommandRequest& q) {
       return boolSetter(w, q, "decorations", setDecorations);
     }},
    {"window|set_always_on_top",
     [](Win32WindowCore* w, const CommandRequest& q) {
       return boolSetter(w, q, "alwaysOnTop", setAlwaysOnTop);
     }},
    {"window|set_fullscreen",
     [](Win32WindowCore* w, const CommandRequest& q) {
       return boolSetter(w, q, "fullscreen", setFullscreen);
     }},
    {"window|center",
     [](Win32WindowCore* w, const CommandRequest&) -> Result<json> {
       MONITORINFO monitor{};
       monitor.cbSize = sizeof monitor;
       if (!GetMonitorInfoW(monitorOf(w->hwnd()), &monitor)) {
         return Error{"the window is on no monitor"};
       }
       const RECT& work = monitor.rcWork;
       RECT r = windowRect(w->hwnd());
       // A fullscreen window's live rectangle is the whole monitor, so the size comes from the
       // place it goes back to. Only width and height are used, so the work-area coordinates of
       // that rectangle do not matter.
       if (const Fullscreen* f = fullscreenOf(w)) r = f->placement.rcNormalPosition;
       const LONG width = r.right - r.left;
       const LONG height = r.bottom - r.top;
       placeWindow(w,
                   POINT{work.left + (work.right - work.left - width) / 2,
                         work.top + (work.bottom - work.top - height) / 2},
                   std::nullopt);
       return json();
     }},
};

// Commands that need no target window.
const std::pair<const char*, Result<json> (*)(const CommandRequest&)> kAppWindowCommands[] = {
    {"window|create", createWindow},
    {"window|primary_monitor",
     [](const CommandRequest&) -> Result<json> { return monitorJson(primaryMonitor()); }},
    {"window|available_monitors",
     [](const CommandRequest&) -> Result<json> {
       json list = json::array();
       // The callback is a plain function and cannot capture, so the list travels through the
       // LPARAM. The enumeration ends before the call returns, so the local outlives its use.
       EnumDisplayMonitors(
           nullptr, nullptr,
           [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
             reinterpret_cast<json*>(data)->push_back(monitorJson(monitor));
             // TRUE carries the enumeration on to the next monitor.
             return TRUE;
           },
           reinterpret_cast<LPARAM>(&list));
       return list;
     }},
};

}  // namespace

// Handlers in the first table take the request alone and are registered as they are; the others
// need a window, which onWindow supplies.
void addWindowCommands(CommandRegistry& r) {
  for (const auto& [name, handler] : kAppWindowCommands) r.add(name, handler);
  for (const auto& c : kWindowCommands) r.add(c.name, onWindow(c.handler));
}

}  // namespace orvela::host::win32
