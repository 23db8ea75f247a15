// The window family's primitives on Win32 (the core's commands_window.cpp holds the commands).
// Win32 carries a change out before the call returns, so a read right after a change sees it.
// Sizes are physical pixels: the client area ("inner") and the window rectangle ("outer") as
// GetClientRect and GetWindowRect report them.

#include <shobjidl.h>
#include <uxtheme.h>  // MARGINS

#include <cmath>

#include "host/core/backend.h"
#include "host/core/commands_window.h"
#include "host/win32/commands_win32.h"
#include "host/win32/window.h"
#include "host/win32/window_icon.h"

namespace orvela::host::win32 {

namespace {

using commands::Monitor;
using commands::Point;
using commands::Size;
using commands::WindowFlag;
using webview2::ComPtr;

// Taken off while a window is fullscreen. With any of them left, a border or title bar would show
// at the monitor's edges.
constexpr DWORD kFrameStyles =
    WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// The extended styles that draw raised or sunken edges, taken off for fullscreen as well.
constexpr DWORD kEdgeExStyles =
    WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
constexpr wchar_t kExtrasProperty[] = L"orvela-window-extras";

// A window made fullscreen by window|set_fullscreen: what it goes back to.
struct Fullscreen {
  // Holds the normal rectangle and whether the window was maximised. placeWindow edits it while
  // the window is fullscreen.
  WINDOWPLACEMENT placement{};
  // The style to go back to. styleOf reads it and changeStyle edits it in place of the real one
  // while the window is fullscreen.
  DWORD style = 0;
  DWORD exStyle = 0;
};

// What Win32 does not keep for a window. It hangs on the window as a property, with the window
// procedure that carries the states Win32 asks for again and again (the z-order, the largest
// size, the cursor); the window frees it when it is destroyed.
struct Extras {
  // The procedure that was in place before extrasProcedure; every message not fully answered there
  // goes on to it.
  WNDPROC previous = nullptr;
  std::optional<Fullscreen> fullscreen;
  // The largest client area in physical pixels. It is turned into an outer size each time the
  // system asks, so a later change of frame or DPI is taken into account.
  std::optional<SIZE> maxClient;
  bool onBottom = false;
  bool closable = true;
  bool cursorHidden = false;
  bool grabbed = false;
  bool ignoresCursor = false;
  bool shadow = false;
  // 255 is opaque. Together with ignoresCursor it decides in applyLayering whether the window is
  // layered.
  BYTE alpha = 255;
  std::optional<commands::CursorIcon> cursor;
  // The window's own theme; without one it has the application's.
  std::optional<std::string> theme;
  // WM_SETICON does not take ownership, so the handles have to live here for as long as the window
  // shows them.
  UniqueIcon bigIcon, smallIcon;
};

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

DWORD exStyleOf(HWND hwnd) {
  return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
}

// The pointer held inside the client area.
void clipToClient(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  // Mapped to a null window, which means the screen; the 2 makes the call treat the rectangle as
  // its two corner points. ClipCursor wants screen coordinates.
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  ClipCursor(&r);
}

// Returns the system's shared cursors, which are loaded by id and must not be destroyed.
const wchar_t* cursorId(commands::CursorIcon icon) {
  using commands::CursorIcon;
  switch (icon) {
    case CursorIcon::Default:
      return IDC_ARROW;
    case CursorIcon::Pointer:
      return IDC_HAND;
    case CursorIcon::Text:
      return IDC_IBEAM;
    case CursorIcon::Crosshair:
      return IDC_CROSS;
    case CursorIcon::Move:
      return IDC_SIZEALL;
    case CursorIcon::Wait:
      return IDC_WAIT;
    case CursorIcon::Help:
      return IDC_HELP;
    case CursorIcon::NotAllowed:
      return IDC_NO;
    case CursorIcon::Grab:
      // Windows has no grabbing hand among its standard cursors, so the pointing one stands in.
      return IDC_HAND;
  }
  return IDC_ARROW;
}

// Runs ahead of the window's own procedure. It changes a message's data on the way in (z-order),
// corrects the answer on the way out (largest size), or answers by itself (cursor), and passes
// everything else on.
LRESULT CALLBACK extrasProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* e = static_cast<Extras*>(GetPropW(hwnd, kExtrasProperty));
  if (!e) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Kept in a local, because WM_NCDESTROY frees `e` and still has to call it.
  const WNDPROC previous = e->previous;
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      if (e->onBottom) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        // Whatever place in the z-order was asked for, the bottom is put in its stead.
        // SWP_NOZORDER has to be cleared as well, or the system would ignore the new value.
        pos->hwndInsertAfter = HWND_BOTTOM;
        pos->flags &= ~static_cast<UINT>(SWP_NOZORDER);
      }
      break;
    case WM_GETMINMAXINFO: {
      // The window's own procedure goes first, so that the limits it sets are in place; only the
      // largest tracking size is then overwritten.
      const LRESULT result = CallWindowProcW(previous, hwnd, message, wParam, lParam);
      if (e->maxClient) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // The limit is kept for the client area, while the system wants the size of the whole
        // window, so the frame is added with the styles and DPI of this moment.
        const SIZE max =
            outerSizeFor(*e->maxClient, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                         exStyleOf(hwnd), windowDpi(hwnd));
        info->ptMaxTrackSize = {max.cx, max.cy};
      }
      return result;
    }
    case WM_SETCURSOR:
      // Web views ask their parent first: what is set here holds over the whole client area.
      if (LOWORD(lParam) == HTCLIENT && (e->cursorHidden || e->cursor)) {
        // A hidden cursor wins over a chosen one; SetCursor with null shows none. The icon is read
        // only when the window has one, since the condition above lets nothing else through.
        // Returning TRUE ends the processing, so the window below does not set its own cursor.
        SetCursor(e->cursorHidden ? nullptr : LoadCursorW(nullptr, cursorId(*e->cursor)));
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
    case WM_SIZE:
    case WM_MOVE:
      // The system lets go of a clip when another window is activated.
      if (e->grabbed && LOWORD(wParam) != WA_INACTIVE) clipToClient(hwnd);
      break;
    case WM_NCDESTROY: {
      // The clip belongs to the whole desktop and would outlast the window.
      if (e->grabbed) ClipCursor(nullptr);
      // The old procedure goes back and the property is removed before the memory is freed, so
      // that nothing can find the dead object. The last message is then passed on through the
      // saved pointer.
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      RemovePropW(hwnd, kExtrasProperty);
      delete e;
      return CallWindowProcW(previous, hwnd, message, wParam, lParam);
    }
    default:
      break;
  }
  return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

// Gets the window's Extras and, on the first call, makes them and hooks the procedure; so even a
// mere read installs it. The reference is good until WM_NCDESTROY and must not be used after the
// window is destroyed. Call it on the window's thread.
Extras& extrasOf(HWND hwnd) {
  if (auto* e = static_cast<Extras*>(GetPropW(hwnd, kExtrasProperty))) return *e;
  auto* e = new Extras;
  SetPropW(hwnd, kExtrasProperty, e);
  // SetWindowLongPtrW returns the procedure it replaces. No message is dispatched on this thread
  // between the swap and the assignment, so extrasProcedure does not run with `previous` still
  // null.
  e->previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&extrasProcedure)));
  return *e;
}

Win32WindowCore* win32Of(detail::WindowCore& w) {
  // Unchecked: this back end's windows are Win32WindowCore objects.
  return static_cast<Win32WindowCore*>(&w);
}
HWND hwndOf(detail::WindowCore& w) {
  return win32Of(w)->hwnd();
}

// The style the window has, or has to go back to when it is fullscreen.
DWORD styleOf(HWND hwnd) {
  const Extras& e = extrasOf(hwnd);
  if (e.fullscreen) return e.fullscreen->style;
  return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
}

// Changes frame styles, keeping the client area as it is; a fullscreen window gets them back
// when it leaves fullscreen.
void changeStyle(HWND hwnd, DWORD add, DWORD remove) {
  Extras& e = extrasOf(hwnd);
  if (e.fullscreen) {
    // Only the saved style changes, so the frame does not appear over the fullscreen picture.
    // `remove` is applied before `add`; a bit in both ends up set.
    e.fullscreen->style = (e.fullscreen->style & ~remove) | add;
    return;
  }
  const DWORD before = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD after = (before & ~remove) | add;
  if (after == before) return;
  // Measured before the style changes, because the frame takes its room from the client area.
  const SIZE client = clientSize(hwnd);
  SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(after));
  // The system keeps frame data cached; without SWP_FRAMECHANGED the new style would not show
  // until something else recalculated the frame.
  UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
  SIZE outer{0, 0};
  if (IsZoomed(hwnd) || IsIconic(hwnd)) {
    // The system decides the size of a maximised or minimised window, so only the frame is
    // refreshed.
    flags |= SWP_NOSIZE;
  } else {
    outer = outerSizeFor(client, after, exStyleOf(hwnd), windowDpi(hwnd));
  }
  SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, flags);
}

void changeExStyle(HWND hwnd, DWORD add, DWORD remove) {
  Extras& e = extrasOf(hwnd);
  // Unlike changeStyle, the change is made to the real window as well, since these styles matter
  // in fullscreen too. The saved copy has to follow, because leaving fullscreen writes it back
  // whole.
  if (e.fullscreen) e.fullscreen->exStyle = (e.fullscreen->exStyle & ~remove) | add;
  const DWORD before = exStyleOf(hwnd);
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>((before & ~remove) | add));
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Layered while the window is see-through or lets clicks through.
void applyLayering(HWND hwnd) {
  const Extras& e = extrasOf(hwnd);
  // Two reasons share one style bit, so both are looked at each time: ending click-through must
  // not undo a window's transparency, and the other way round.
  const bool layered = e.alpha < 255 || e.ignoresCursor;
  // Each of the two bits goes into either the add or the remove mask. At alpha 128 without
  // click-through, WS_EX_LAYERED is added and WS_EX_TRANSPARENT removed.
  changeExStyle(hwnd, (layered ? WS_EX_LAYERED : 0) | (e.ignoresCursor ? WS_EX_TRANSPARENT : 0),
                (layered ? 0 : WS_EX_LAYERED) | (e.ignoresCursor ? 0 : WS_EX_TRANSPARENT));
  // Comes after the style, which the call requires. A window that has just become layered is not
  // drawn until its attributes are set, so this also runs at alpha 255.
  if (layered) SetLayeredWindowAttributes(hwnd, 0, e.alpha, LWA_ALPHA);
}

bool hasCaption(DWORD style) {
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. A plain non-zero test would take a window
  // with only a thin border for one with a title bar.
  return (style & WS_CAPTION) == WS_CAPTION;
}

HMONITOR monitorOf(HWND hwnd) {
  // The nearest monitor is taken, so a window dragged off every screen still has one.
  return MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
}

std::optional<Monitor> monitorInfo(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // The size tells the system that this is the longer structure, the one with the device name.
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  const RECT& m = info.rcMonitor;
  const RECT& w = info.rcWork;
  Monitor out;
  out.name = toUtf8(info.szDevice);
  out.position = {m.left, m.top};
  out.size = {m.right - m.left, m.bottom - m.top};
  // The part the taskbar leaves free: on a 1920 x 1080 monitor with a 40 pixel taskbar at the
  // bottom it starts at the monitor's corner and measures 1920 x 1040.
  out.workPosition = {w.left, w.top};
  out.workSize = {w.right - w.left, w.bottom - w.top};
  out.scaleFactor = monitorScale(monitor);
  return out;
}

void setFullscreen(HWND hwnd, bool on) {
  Extras& e = extrasOf(hwnd);
  // A second request to enter would save the fullscreen style and place as the ones to go back to,
  // and the real ones would be lost.
  if (on == e.fullscreen.has_value()) return;
  if (on) {
    Fullscreen saved;
    saved.placement.length = sizeof saved.placement;
    // Read before the window is restored below, while it still tells whether the window was
    // maximised.
    GetWindowPlacement(hwnd, &saved.placement);
    // A minimised window comes back shown, not minimised again; a maximised one comes back
    // maximised through its placement.
    if (saved.placement.showCmd == SW_SHOWMINIMIZED) saved.placement.showCmd = SW_SHOWNORMAL;
    // Left maximised or minimised, the window would not take a plain position and size as its own.
    if (IsIconic(hwnd) || IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    // Read after the restore, so that the saved style is that of the restored window.
    saved.style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    saved.exStyle = exStyleOf(hwnd);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(monitorOf(hwnd), &monitor);
    SetWindowLongPtrW(hwnd, GWL_STYLE,
                      static_cast<LONG_PTR>((saved.style & ~kFrameStyles) | WS_POPUP));
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(saved.exStyle & ~kEdgeExStyles));
    const RECT& m = monitor.rcMonitor;
    // The monitor's full rectangle is used, not its work area, so the window covers the taskbar's
    // place too.
    SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    e.fullscreen = saved;
    return;
  }
  const Fullscreen saved = *e.fullscreen;
  // Cleared before the styles are written; from here on the helpers treat the window as an
  // ordinary one again.
  e.fullscreen.reset();
  SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(saved.style));
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(saved.exStyle));
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  // Comes last, when the frame is back. It gives the window its normal rectangle, including any
  // change placeWindow made meanwhile, and maximises it again if it was so before.
  SetWindowPlacement(hwnd, &saved.placement);
}

// Moves the window's top-left corner and/or gives its client area a size. A maximised or
// fullscreen window keeps its place; the change is for the place it goes back to.
void placeWindow(HWND hwnd, std::optional<POINT> corner, std::optional<SIZE> client) {
  Extras& e = extrasOf(hwnd);
  const DWORD style = styleOf(hwnd);
  // While fullscreen, the frame to reckon with is the one the window will have afterwards, not the
  // bare one it has now.
  const DWORD exStyle = e.fullscreen ? e.fullscreen->exStyle : exStyleOf(hwnd);
  std::optional<SIZE> outer;
  // SetWindowPos and the placement both want the outer size, so the frame is added to the client
  // size asked for.
  if (client) outer = outerSizeFor(*client, style, exStyle, windowDpi(hwnd));
  if (e.fullscreen || IsZoomed(hwnd) || IsIconic(hwnd)) {
    WINDOWPLACEMENT local{};
    local.length = sizeof local;
    // One reference for both cases: the saved placement is edited where it stands, the other is a
    // copy that has to be written back.
    WINDOWPLACEMENT& placement = e.fullscreen ? e.fullscreen->placement : local;
    if (!e.fullscreen) GetWindowPlacement(hwnd, &placement);
    RECT& normal = placement.rcNormalPosition;
    // The normal place is in work-area coordinates: the screen's, less the taskbar's side.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(monitorOf(hwnd), &monitor);
    const LONG dx = monitor.rcWork.left - monitor.rcMonitor.left;
    const LONG dy = monitor.rcWork.top - monitor.rcMonitor.top;
    // Moves the rectangle without resizing it. With a 60 pixel taskbar on the left, dx is 60; a
    // corner at 100 and a left of 20 give an offset of 100 - 60 - 20 = 20, so left becomes 40,
    // which is 100 on the screen.
    if (corner) OffsetRect(&normal, corner->x - dx - normal.left, corner->y - dy - normal.top);
    if (outer) {
      // Follows the move, so the new size is measured from the new corner.
      normal.right = normal.left + outer->cx;
      normal.bottom = normal.top + outer->cy;
    }
    // A fullscreen window gets its edited placement from setFullscreen when it leaves; applying it
    // now would pull the window out of fullscreen.
    if (!e.fullscreen) SetWindowPlacement(hwnd, &placement);
    return;
  }
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  // An omitted corner or size is passed as 0 below, and these flags make the system ignore it.
  if (!corner) flags |= SWP_NOMOVE;
  if (!outer) flags |= SWP_NOSIZE;
  // Without SWP_NOSIZE the system holds the size to the window's smallest (WM_GETMINMAXINFO).
  SetWindowPos(hwnd, nullptr, corner ? corner->x : 0, corner ? corner->y : 0, outer ? outer->cx : 0,
               outer ? outer->cy : 0, flags);
}

bool leftButtonDown() {
  // GetAsyncKeyState reports the physical buttons. With swapped buttons the user's main button is
  // the right one.
  const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(button) & 0x8000) != 0;
}

// The system's move or size loop, as a press on the frame starts it; posted, so that it runs
// once the call has been answered.
Status startFrameLoop(HWND hwnd, WPARAM hit) {
  // The loop ends when the button is released; started without one held, the window would stick to
  // the pointer.
  if (!leftButtonDown()) return Error{"dragging starts only while the mouse button is down"};
  POINT at{};
  GetCursorPos(&at);
  // The page under the pointer holds the mouse capture since the press. It has to let go, or the
  // frame loop would not get the mouse's movements.
  ReleaseCapture();
  if (!PostMessageW(hwnd, WM_NCLBUTTONDOWN, hit, MAKELPARAM(at.x, at.y))) {
    return Error{"the window cannot be dragged"};
  }
  return {};
}

// Holds no state of its own: what has to be remembered for a window is in its Extras, so one
// object serves every window.
class Win32WindowPrimitives final : public commands::WindowPrimitives {
 public:
  std::vector<Monitor> monitors() override {
    std::vector<Monitor> list;
    // The call returns only after the last monitor, so the pointer to the local list stays valid
    // for the callback.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
          if (auto m = monitorInfo(monitor))
            reinterpret_cast<std::vector<Monitor>*>(data)->push_back(*m);
          // TRUE goes on to the next monitor, also past one whose data could not be read.
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&list));
    return list;
  }
  // The namespace has to be named, because the member function hides the free one of the same
  // name.
  std::optional<Monitor> primaryMonitor() override { return monitorInfo(win32::primaryMonitor()); }
  Result<Point> cursorPosition() override {
    POINT at{};
    if (!GetCursorPos(&at)) return Error{"the pointer's place cannot be read"};
    return Point{at.x, at.y};
  }
  double primaryScale() override { return win32::primaryScale(); }
  std::string systemLocale() override {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // Without a locale name the neutral "C" is reported and not an error.
    if (!GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH)) return "C";
    return toUtf8(name);
  }
  std::optional<Image> defaultWindowIcon(detail::AppCore& app) override {
    return detail::defaultWindowIcon(app);
  }

  double scaleFactor(detail::WindowCore& w) override { return win32Of(w)->scaleFactor(); }
  Point innerPosition(detail::WindowCore& w) override {
    POINT origin{0, 0};
    // The client area's own corner is 0, 0; mapped to the screen it gives the place inside the
    // frame.
    ClientToScreen(hwndOf(w), &origin);
    return {origin.x, origin.y};
  }
  Point outerPosition(detail::WindowCore& w) override {
    const RECT r = windowRect(hwndOf(w));
    return {r.left, r.top};
  }
  Size innerSize(detail::WindowCore& w) override {
    const SIZE s = clientSize(hwndOf(w));
    return {s.cx, s.cy};
  }
  Size outerSize(detail::WindowCore& w) override {
    const RECT r = windowRect(hwndOf(w));
    return {r.right - r.left, r.bottom - r.top};
  }
  std::optional<Monitor> currentMonitor(detail::WindowCore& w) override {
    return monitorInfo(monitorOf(hwndOf(w)));
  }
  std::string theme(detail::WindowCore& w) override {
    const Extras& e = extrasOf(hwndOf(w));
    // Three steps: the window's own theme, then the application's choice, then the user's setting;
    // currentTheme takes the last two.
    return e.theme ? *e.theme : currentTheme(App(w.app().shared_from_this()));
  }

  Result<bool> flag(detail::WindowCore& w, WindowFlag flag) override {
    HWND hwnd = hwndOf(w);
    const Extras& e = extrasOf(hwnd);
    // In fullscreen this is the style the window goes back to, so Decorated or Resizable still
    // answers as before although the real frame is gone.
    const DWORD style = styleOf(hwnd);
    const DWORD exStyle = e.fullscreen ? e.fullscreen->exStyle : exStyleOf(hwnd);
    switch (flag) {
      case WindowFlag::Fullscreen:
        return e.fullscreen.has_value();
      case WindowFlag::Minimized:
        return IsIconic(hwnd) != FALSE;
      case WindowFlag::Maximized:
        return IsZoomed(hwnd) != FALSE;
      case WindowFlag::Focused:
        return GetForegroundWindow() == hwnd;
      case WindowFlag::Decorated:
        return hasCaption(style);
      case WindowFlag::Resizable:
        return (style & WS_THICKFRAME) != 0;
      case WindowFlag::Visible:
        return IsWindowVisible(hwnd) != FALSE;
      case WindowFlag::Maximizable:
        return (style & WS_MAXIMIZEBOX) != 0;
      case WindowFlag::Minimizable:
        return (style & WS_MINIMIZEBOX) != 0;
      case WindowFlag::Closable:
        return e.closable;
      case WindowFlag::AlwaysOnTop:
        return (exStyle & WS_EX_TOPMOST) != 0;
      case WindowFlag::AlwaysOnBottom:
        return e.onBottom;
      case WindowFlag::Enabled:
        return IsWindowEnabled(hwnd) != FALSE;
      case WindowFlag::SkipTaskbar:
        return (exStyle & WS_EX_TOOLWINDOW) != 0;
      case WindowFlag::Focusable:
        return (exStyle & WS_EX_NOACTIVATE) == 0;
      case WindowFlag::Shadow:
        // A title bar brings the system's shadow with it; e.shadow records only the one asked for
        // on a window without a title bar.
        return e.shadow || hasCaption(style);
      case WindowFlag::ContentProtected: {
        DWORD affinity = WDA_NONE;
        GetWindowDisplayAffinity(hwnd, &affinity);
        return affinity != WDA_NONE;
      }
      case WindowFlag::IgnoreCursorEvents:
        return e.ignoresCursor;
      case WindowFlag::CursorVisible:
        return !e.cursorHidden;
      case WindowFlag::CursorGrab:
        return e.grabbed;
      // Falls through to the error below, which is how a state that cannot be read is told from
      // one that is off.
      case WindowFlag::VisibleOnAllWorkspaces:
        break;
    }
    return Error{"Windows keeps no such state for a window"};
  }

  Status setFlag(detail::WindowCore& w, WindowFlag flag, bool on) override {
    HWND hwnd = hwndOf(w);
    Extras& e = extrasOf(hwnd);
    const DWORD style = styleOf(hwnd);
    switch (flag) {
      case WindowFlag::Fullscreen:
        setFullscreen(hwnd, on);
        return {};
      case WindowFlag::Minimized:
        // Restoring is limited to a minimised window, because SW_RESTORE would take a maximised
        // one back to its normal size.
        if (on) {
          ShowWindow(hwnd, SW_MINIMIZE);
        } else if (IsIconic(hwnd)) {
          ShowWindow(hwnd, SW_RESTORE);
        }
        return {};
      case WindowFlag::Maximized:
        if (on && !e.fullscreen) ShowWindow(hwnd, SW_MAXIMIZE);
        if (!on && IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        return {};
      case WindowFlag::Focused:
        // Win32 can give the focus to a window but has no request to give it up.
        if (!on) return Error{"a window cannot be told to lose the focus"};
        return win32Of(w)->setFocus();
      case WindowFlag::Visible:
        if (!on) {
          ShowWindow(hwnd, SW_HIDE);
          return {};
        }
        // SW_SHOW leaves a minimised window minimised; SW_RESTORE is what brings it into view.
        ShowWindow(hwnd, IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
        return win32Of(w)->setFocus();
      case WindowFlag::Decorated: {
        // The maximise button comes back only on a resizable window; the thick frame itself is
        // left alone, so removing the decorations does not change whether the window is resizable.
        const DWORD maximizeBox = (style & WS_THICKFRAME) ? WS_MAXIMIZEBOX : 0;
        if (on) {
          changeStyle(hwnd, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | maximizeBox, 0);
        } else {
          changeStyle(hwnd, 0, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
        }
        return {};
      }
      case WindowFlag::Resizable: {
        // The mirror of the rule for decorations: the maximise button needs a title bar to stand
        // in.
        const DWORD maximizeBox = hasCaption(style) ? WS_MAXIMIZEBOX : 0;
        if (on) {
          changeStyle(hwnd, WS_THICKFRAME | maximizeBox, 0);
        } else {
          changeStyle(hwnd, 0, WS_THICKFRAME | WS_MAXIMIZEBOX);
        }
        return {};
      }
      case WindowFlag::Maximizable:
        changeStyle(hwnd, on ? WS_MAXIMIZEBOX : 0, on ? 0 : WS_MAXIMIZEBOX);
        return {};
      case WindowFlag::Minimizable:
        changeStyle(hwnd, on ? WS_MINIMIZEBOX : 0, on ? 0 : WS_MINIMIZEBOX);
        return {};
      case WindowFlag::Closable:
        // The close button and Alt+F4 go through the window menu's Close.
        EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE,
                       MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
        // Recorded because flag() answers from here and does not ask the menu.
        e.closable = on;
        return {};
      case WindowFlag::AlwaysOnTop:
        // Must be cleared first: with it set, extrasProcedure would turn the change below into a
        // move to the bottom.
        if (on) e.onBottom = false;
        SetWindowPos(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return {};
      case WindowFlag::AlwaysOnBottom:
        // From here on extrasProcedure sends every z-order change to the bottom. Turning it off
        // does not raise the window; it stays where it is until something moves it.
        e.onBottom = on;
        if (on) {
          SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
          SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        return {};
      case WindowFlag::Enabled:
        EnableWindow(hwnd, on);
        return {};
      case WindowFlag::SkipTaskbar: {
        // The taskbar looks at the style when the window is shown.
        const bool shown = IsWindowVisible(hwnd) != FALSE;
        if (shown) ShowWindow(hwnd, SW_HIDE);
        // WS_EX_APPWINDOW forces a taskbar button, so it has to go when the tool window style
        // comes.
        changeExStyle(hwnd, on ? WS_EX_TOOLWINDOW : 0, on ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW);
        // SW_SHOWNA shows the window again without activating it, so the focus does not jump to
        // it.
        if (shown) ShowWindow(hwnd, SW_SHOWNA);
        return {};
      }
      case WindowFlag::Focusable:
        // The style says the opposite of the flag: a focusable window is one without
        // WS_EX_NOACTIVATE.
        changeExStyle(hwnd, on ? 0 : WS_EX_NOACTIVATE, on ? WS_EX_NOACTIVATE : 0);
        return {};
      case WindowFlag::Shadow: {
        if (hasCaption(style)) {
          if (on) return {};
          return Error{"Windows draws the shadow of every window with a title bar"};
        }
        using ExtendFn = HRESULT(WINAPI*)(HWND, const MARGINS*);
        // Looked up once; null when the system has no such call.
        static const auto extend = lookUp<ExtendFn>(L"dwmapi.dll", "DwmExtendFrameIntoClientArea");
        if (!extend) return Error{"this Windows has no desktop compositor"};
        // A one-pixel frame inside the window is what makes the compositor draw its shadow.
        const MARGINS margins{on ? 1 : 0, on ? 1 : 0, on ? 1 : 0, on ? 1 : 0};
        const HRESULT hr = extend(hwnd, &margins);
        if (FAILED(hr)) return Error{"the desktop compositor refused the shadow"};
        // Set only after the compositor has agreed, so flag() does not report a shadow that was
        // refused.
        e.shadow = on;
        return {};
      }
      case WindowFlag::ContentProtected:
        // WDA_EXCLUDEFROMCAPTURE leaves the window out of captures altogether. Where it is
        // refused, as on older systems, WDA_MONITOR is tried, which blanks its contents instead.
        // Turning protection off has no second try.
        if (!SetWindowDisplayAffinity(hwnd, on ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE) &&
            !(on && SetWindowDisplayAffinity(hwnd, WDA_MONITOR))) {
          return Error{"Windows refused to keep the window out of screen captures"};
        }
        return {};
      case WindowFlag::IgnoreCursorEvents:
        // Stored first, because applyLayering works out the styles from the Extras.
        e.ignoresCursor = on;
        applyLayering(hwnd);
        return {};
      case WindowFlag::CursorVisible:
        // Only the flag changes; the next WM_SETCURSOR over the client area reads it.
        e.cursorHidden = !on;
        return {};
      case WindowFlag::CursorGrab:
        e.grabbed = on;
        if (on) {
          clipToClient(hwnd);
        } else {
          // There is one clip for the whole desktop; null removes it.
          ClipCursor(nullptr);
        }
        return {};
      case WindowFlag::VisibleOnAllWorkspaces:
        return Error{"Windows lets no program show a window on every virtual desktop"};
    }
    return Error{"unknown window state"};
  }

  Status setTitle(detail::WindowCore& w, const std::string& title) override {
    if (!SetWindowTextW(hwndOf(w), toUtf16(title).c_str())) return Error{"the title was not set"};
    return {};
  }
  Status setInnerSize(detail::WindowCore& w, Size size) override {
    placeWindow(hwndOf(w), std::nullopt,
                SIZE{static_cast<LONG>(size.width), static_cast<LONG>(size.height)});
    return {};
  }
  Status setOuterPosition(detail::WindowCore& w, Point at) override {
    placeWindow(hwndOf(w), POINT{static_cast<LONG>(at.x), static_cast<LONG>(at.y)}, std::nullopt);
    return {};
  }
  Status setMinimumSize(detail::WindowCore& w, std::optional<Size> size) override {
    std::optional<LogicalSize> min;
    if (size) {
      // The size comes in physical pixels and the back end keeps logical ones: at a scale of 1.5,
      // 600 x 450 becomes 400 x 300.
      const double s = win32Of(w)->scaleFactor();
      min =
          LogicalSize{static_cast<double>(size->width) / s, static_cast<double>(size->height) / s};
    }
    // The back end holds the window to it from now on, and grows a smaller one.
    return win32Of(w)->setMinInnerSize(min);
  }
  Status setMaximumSize(detail::WindowCore& w, std::optional<Size> size) override {
    HWND hwnd = hwndOf(w);
    Extras& e = extrasOf(hwnd);
    // Cleared first, so that no size means no limit.
    e.maxClient.reset();
    if (size) e.maxClient = SIZE{static_cast<LONG>(size->width), static_cast<LONG>(size->height)};
    // A maximised or fullscreen window keeps its size for now; the limit is stored and is given
    // out the next time the system asks for it.
    if (!size || IsZoomed(hwnd) || e.fullscreen) return {};
    // A larger window shrinks to the bound now.
    const SIZE client = clientSize(hwnd);
    if (client.cx > e.maxClient->cx || client.cy > e.maxClient->cy) {
      // Each side is bounded by itself: a client area of 1200 x 500 under a limit of 800 x 600
      // becomes 800 x 500.
      placeWindow(hwnd, std::nullopt,
                  SIZE{std::min(client.cx, e.maxClient->cx), std::min(client.cy, e.maxClient->cy)});
    }
    return {};
  }
  Status close(detail::WindowCore& w) override {
    // As the close button does: the window goes once the loop runs.
    if (!PostMessageW(hwndOf(w), WM_CLOSE, 0, 0)) return Error{"the window cannot be closed"};
    return {};
  }
  Status destroy(detail::WindowCore& w) override {
    // Unlike close(), this asks nobody: the window is gone when the call returns, and its Extras
    // with it.
    if (!DestroyWindow(hwndOf(w))) return Error{"the window cannot be destroyed"};
    return {};
  }
  Status requestAttention(detail::WindowCore& w, std::optional<commands::Attention> kind) override {
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = hwndOf(w);
    if (!kind) {
      info.dwFlags = FLASHW_STOP;
    } else if (*kind == commands::Attention::Critical) {
      info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;  // until the user comes to it
    } else {
      // The mild form: the taskbar button flashes three times and the window's own frame is left
      // alone.
      info.dwFlags = FLASHW_TRAY;
      info.uCount = 3;
    }
    FlashWindowEx(&info);
    return {};
  }
  Status setCursorIcon(detail::WindowCore& w, commands::CursorIcon icon) override {
    HWND hwnd = hwndOf(w);
    // Kept for WM_SETCURSOR, which sets it again each time the pointer moves; the system does not
    // remember a window's cursor by itself.
    extrasOf(hwnd).cursor = icon;
    // Now, where the pointer is over the window; else the next time it comes.
    POINT at{};
    if (GetCursorPos(&at) && WindowFromPoint(at) &&
        (WindowFromPoint(at) == hwnd || IsChild(hwnd, WindowFromPoint(at)))) {
      SetCursor(LoadCursorW(nullptr, cursorId(icon)));
    }
    return {};
  }
  Status setCursorPosition(detail::WindowCore& w, Point at) override {
    POINT screen{static_cast<LONG>(at.x), static_cast<LONG>(at.y)};
    // The position is given within the client area, while SetCursorPos wants the screen's
    // coordinates.
    ClientToScreen(hwndOf(w), &screen);
    if (!SetCursorPos(screen.x, screen.y)) return Error{"the pointer cannot be moved"};
    return {};
  }
  Status setProgress(detail::WindowCore& w, commands::ProgressState state, int percent) override {
    ComPtr<ITaskbarList3> taskbar;
    HRESULT hr = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskbarList3, reinterpret_cast<void**>(taskbar.put()));
    // HrInit has to succeed before any other method of the taskbar object may be used.
    if (FAILED(hr) || !taskbar || FAILED(taskbar->HrInit())) {
      return Error{"the taskbar cannot show progress"};
    }
    // Indexed by the number of the ProgressState, so the order here has to follow that
    // enumeration.
    static constexpr TBPFLAG kStates[] = {TBPF_NOPROGRESS, TBPF_NORMAL, TBPF_INDETERMINATE,
                                          TBPF_PAUSED, TBPF_ERROR};
    HWND hwnd = hwndOf(w);
    const bool withValue = state == commands::ProgressState::Normal ||
                           state == commands::ProgressState::Paused ||
                           state == commands::ProgressState::Error;
    // The value goes before the state: setting a value turns an indeterminate bar into a normal
    // one, so the state has the last word. The two states without a value skip this.
    if (withValue) hr = taskbar->SetProgressValue(hwnd, static_cast<ULONGLONG>(percent), 100);
    if (SUCCEEDED(hr)) hr = taskbar->SetProgressState(hwnd, kStates[static_cast<int>(state)]);
    if (FAILED(hr)) return Error{"the taskbar cannot show progress"};
    return {};
  }
  Status startDragging(detail::WindowCore& w) override {
    // A press on the title bar is what moves a window, and the message works for a window without
    // a visible one too.
    return startFrameLoop(hwndOf(w), HTCAPTION);
  }
  Status startResizeDragging(detail::WindowCore& w, commands::ResizeEdge edge) override {
    // Indexed by the number of the ResizeEdge, so the order here has to follow that enumeration.
    static constexpr WPARAM kHits[] = {HTTOP,      HTBOTTOM,  HTRIGHT,       HTLEFT,
                                       HTTOPRIGHT, HTTOPLEFT, HTBOTTOMRIGHT, HTBOTTOMLEFT};
    // The style is tested here, before a size loop is asked for on a window without a sizing
    // frame.
    if (!(styleOf(hwndOf(w)) & WS_THICKFRAME)) return Error{"the window is not resizable"};
    return startFrameLoop(hwndOf(w), kHits[static_cast<int>(edge)]);
  }
  Status setIcon(detail::WindowCore& w, const Image* icon) override {
    HWND hwnd = hwndOf(w);
    if (!icon) {
      const std::optional<Image>& fallback = defaultWindowIcon(w.app());
      if (fallback) icon = &*fallback;
    }
    UniqueIcon big, small;
    if (icon) {
      // Two icons are made from the same image because each handle has its own owner; one handle
      // in both would be destroyed twice.
      big = iconFromImage(*icon);
      small = iconFromImage(*icon);
      if (!big || !small) return Error{"the image cannot be an icon"};
    }
    // The window is switched to the new icons before the old ones are released below; the other
    // way round it would for a moment refer to destroyed handles.
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
    Extras& e = extrasOf(hwnd);
    e.bigIcon = std::move(big);
    e.smallIcon = std::move(small);
    return {};
  }
  Status setTheme(detail::WindowCore& w, std::optional<std::string> theme) override {
    HWND hwnd = hwndOf(w);
    Extras& e = extrasOf(hwnd);
    e.theme = std::move(theme);
    // The parameter hides the method, hence `this`. With the override removed, the method gives
    // the application's theme, so the frame goes back to that one.
    applyThemeToWindow(hwnd, this->theme(w) == "dark");
    return {};
  }
  Status setOpacity(detail::WindowCore& w, double opacity) override {
    HWND hwnd = hwndOf(w);
    // Takes an opacity from 0 to 1: 0.5 gives 127.5, rounded to 128. At 1 the result is 255, and
    // applyLayering takes the layered style off again unless clicks pass through.
    extrasOf(hwnd).alpha = static_cast<BYTE>(std::lround(opacity * 255));
    applyLayering(hwnd);
    return {};
  }
  Status setOwner(detail::WindowCore& w, detail::WindowCore* owner) override {
    // For a top-level window this index sets the owner, not a parent: the window stays above its
    // owner and is destroyed with it. Null makes it independent again.
    SetWindowLongPtrW(hwndOf(w), GWLP_HWNDPARENT,
                      reinterpret_cast<LONG_PTR>(owner ? hwndOf(*owner) : nullptr));
    return {};
  }
};

}  // namespace

void addWindowCommands(CommandRegistry& r) {
  // The core supplies the handlers, and they reach Win32 through this one shared object.
  commands::addWindowCommands(r, std::make_shared<Win32WindowPrimitives>());
}

}  // namespace orvela::host::win32
