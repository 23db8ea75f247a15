/*
 * Builds and runs one top-level Win32 window. Creation makes it hidden with the object's pointer
 * as creation parameter, sizes it once its DPI is known, then shows it; from WM_NCCREATE on, the
 * window procedure finds the object through GWLP_USERDATA and turns messages into the owner's
 * callbacks. The shared state is hwnd_, set at WM_NCCREATE and null again from WM_NCDESTROY, which
 * the methods test to tell an open window from a closed one. Sizes are kept in logical client
 * pixels and become outer physical pixels only when applied, so they hold at any DPI.
 */
#include "host/win32/window.h"

#include <cmath>

#include "host/win32/system_error.h"
#include "host/win32/system_functions.h"
#include "host/win32/utf16.h"
#include "host/win32/window_icon.h"

namespace orvela::host::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"orvela-window";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;

// Functions of Windows 10 (1607, 1703), looked up so that the program also starts without them.
struct DpiFunctions {
  decltype(&SetProcessDpiAwarenessContext) setAwarenessContext = nullptr;
  decltype(&GetThreadDpiAwarenessContext) threadAwarenessContext = nullptr;
  decltype(&GetAwarenessFromDpiAwarenessContext) awarenessFromContext = nullptr;
  decltype(&GetDpiForWindow) dpiForWindow = nullptr;
  decltype(&AdjustWindowRectExForDpi) adjustForDpi = nullptr;
};

// Looked up once, on the first call. A pointer stays null where the system lacks the function, so
// callers test each one before use.
const DpiFunctions& dpiFunctions() {
  static const DpiFunctions functions = [] {
    DpiFunctions f;
    const wchar_t* user32 = L"user32.dll";
    f.setAwarenessContext =
        lookUp<decltype(f.setAwarenessContext)>(user32, "SetProcessDpiAwarenessContext");
    f.threadAwarenessContext =
        lookUp<decltype(f.threadAwarenessContext)>(user32, "GetThreadDpiAwarenessContext");
    f.awarenessFromContext =
        lookUp<decltype(f.awarenessFromContext)>(user32, "GetAwarenessFromDpiAwarenessContext");
    f.dpiForWindow = lookUp<decltype(f.dpiForWindow)>(user32, "GetDpiForWindow");
    f.adjustForDpi = lookUp<decltype(f.adjustForDpi)>(user32, "AdjustWindowRectExForDpi");
    return f;
  }();
  return functions;
}

// The first call's outcome stands for the whole process: later calls neither register again nor
// look at their procedure argument, and a failure is remembered too.
bool registerWindowClass(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour given in place of a brush is its index plus one, so that index 0 is not
    // taken for no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0;
  }();
  return registered;
}

}  // namespace

// Tries the newer V2 context first and falls back to plain per-monitor awareness, which earlier
// Windows 10 releases know. Call it before any window is made, since the awareness applies to
// windows created afterwards.
bool enablePerMonitorDpiAwareness() {
  const DpiFunctions& f = dpiFunctions();
  if (f.setAwarenessContext == nullptr) return false;
  if (f.setAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
      f.setAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))
    return true;
  // Refused because the process already is (Wine makes every process per-monitor aware).
  return f.threadAwarenessContext != nullptr && f.awarenessFromContext != nullptr &&
         f.awarenessFromContext(f.threadAwarenessContext()) == DPI_AWARENESS_PER_MONITOR_AWARE;
}

UINT windowDpi(HWND window) {
  if (const auto dpiFor = dpiFunctions().dpiForWindow) {
    // GetDpiForWindow answers 0 for an invalid handle; that case falls through to 96, the same as
    // when the function is absent.
    if (const UINT dpi = dpiFor(window)) return dpi;
  }
  return USER_DEFAULT_SCREEN_DPI;
}

// Rounds to the nearest pixel, halves away from zero: 800 at 144 DPI gives 1200, and 101 at 120
// DPI gives 126 (from 126.25).
int physicalPixels(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

TopLevelWindow::TopLevelWindow(WindowSetup setup, Callbacks callbacks)
    : setup_(std::move(setup)), callbacks_(std::move(callbacks)) {}

// A window already destroyed by the system has left hwnd_ null, so it is not destroyed twice. When
// the destructor does the destroying, neither the destroying nor the destroyed callback runs.
TopLevelWindow::~TopLevelWindow() {
  if (hwnd_ != nullptr) {
    // Gone from here on: no callback reaches a half-destroyed object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

// Turns a logical client size into the physical size of the whole window. The adjustment moves the
// left and top edges below zero, hence the differences at the end: a client width of 800 with 8
// pixels of frame on each side runs from -8 to 808, which is 816.
SIZE TopLevelWindow::outerSize(double width, double height, UINT dpi) const {
  RECT rect{0, 0, physicalPixels(width, dpi), physicalPixels(height, dpi)};
  // The frame the window has now: commands may take its caption or its sizing border away.
  const DWORD style = hwnd_ ? static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)) : kStyle;
  const DWORD exStyle =
      hwnd_ ? static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)) : kExStyle;
  if (const auto adjust = dpiFunctions().adjustForDpi) {
    adjust(&rect, style, FALSE, exStyle, dpi);
  } else {
    // Without the per-DPI function the frame is measured at the system's DPI, while the client
    // part is still scaled by dpi.
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

Result<std::unique_ptr<TopLevelWindow>> TopLevelWindow::create(WindowSetup setup,
                                                               Callbacks callbacks) {
  if (!registerWindowClass(&TopLevelWindow::procedure))
    return Error{"cannot register the window class: " + systemErrorText(GetLastError())};
  // The object has to exist before CreateWindowExW, because messages reach it while that call is
  // still running.
  std::unique_ptr<TopLevelWindow> window(
      new TopLevelWindow(std::move(setup), std::move(callbacks)));
  // Created hidden at the system's default place, then sized at its own DPI and shown.
  HWND hwnd = CreateWindowExW(kExStyle, kWindowClass, window->setup_.title.c_str(), kStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                              nullptr, GetModuleHandleW(nullptr), window.get());
  if (hwnd == nullptr) return Error{"cannot create the window: " + systemErrorText(GetLastError())};
  const UINT dpi = windowDpi(hwnd);
  const SIZE size = window->outerSize(window->setup_.innerWidth, window->setup_.innerHeight, dpi);
  // Resizing and showing send messages at once, so the callbacks can run before create has
  // returned the window to its owner.
  SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (window->setup_.icon) {
    // WM_SETICON does not hand the icon over to the window: the members must keep both icons alive
    // for as long as the window shows them.
    window->bigIcon_ = iconFromImage(*window->setup_.icon);
    window->smallIcon_ = iconFromImage(*window->setup_.icon);
    if (window->bigIcon_)
      SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->bigIcon_.get()));
    if (window->smallIcon_)
      SendMessageW(hwnd, WM_SETICON, ICON_SMALL,
                   reinterpret_cast<LPARAM>(window->smallIcon_.get()));
  }
  ShowWindow(hwnd, SW_SHOWDEFAULT);
  UpdateWindow(hwnd);
  return window;
}

Result<std::wstring> TopLevelWindow::title() const {
  if (hwnd_ == nullptr) return Error{"the window is closed"};
  // One place more than the length, for the terminator; the resize then cuts to the count really
  // copied, since the reported length may be larger than the text.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Each side is bounded by itself, and an empty value lifts that side's bound. A window smaller
// than the new bound grows at once; a larger one keeps its size.
void TopLevelWindow::setMinInnerSize(std::optional<double> width, std::optional<double> height) {
  setup_.minInnerWidth = width;
  setup_.minInnerHeight = height;
  if (hwnd_ == nullptr) return;
  // The same size again: WM_GETMINMAXINFO applies the new bound to it.
  RECT outer{};
  GetWindowRect(hwnd_, &outer);
  SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK TopLevelWindow::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* window =
        static_cast<TopLevelWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    // Set here because CreateWindowExW has not returned yet, and handle works with hwnd_ for the
    // messages that follow.
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<TopLevelWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // There is no object before WM_NCCREATE (WM_GETMINMAXINFO comes earlier) or once the pointer has
  // been cleared.
  if (window == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return window->handle(message, wParam, lParam);
}

LRESULT TopLevelWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      if (setup_.minInnerWidth || setup_.minInnerHeight) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // The tracking size includes the frame, so the client bound goes through outerSize: 400
        // logical pixels at 144 DPI become 600 plus the frame. The 0 for a missing side is only a
        // filler, as that side keeps the system's value.
        const SIZE min = outerSize(setup_.minInnerWidth.value_or(0),
                                   setup_.minInnerHeight.value_or(0), windowDpi(hwnd_));
        if (setup_.minInnerWidth) info->ptMinTrackSize.x = min.cx;
        if (setup_.minInnerHeight) info->ptMinTrackSize.y = min.cy;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // The system's suggestion keeps the logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // Client size in physical pixels; a minimised window reports 0 by 0 here.
      if (callbacks_.resized) callbacks_.resized(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_SETFOCUS:
      if (callbacks_.focused) {
        callbacks_.focused();
        return 0;
      }
      return DefWindowProcW(hwnd_, message, wParam, lParam);
    case WM_MOVE:
      if (callbacks_.moved) callbacks_.moved();
      return 0;
    case WM_APPCOMMAND:
      // TRUE marks the command as taken; one the callback declines goes on to the system's default
      // handling.
      if (callbacks_.command && callbacks_.command(GET_APPCOMMAND_LPARAM(lParam))) return TRUE;
      return DefWindowProcW(hwnd_, message, wParam, lParam);
    case WM_DESTROY:
      // The child windows and hwnd_ still exist at this point, unlike in the destroyed callback.
      // No quit message is posted, so closing a window does not by itself end the message loop.
      if (callbacks_.destroying) callbacks_.destroying();
      return 0;
    case WM_NCDESTROY: {
      HWND hwnd = hwnd_;
      // Cleared before the callback, so that the owner already sees the window as closed. After
      // the callback only the local handle is used, no member.
      hwnd_ = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (callbacks_.destroyed) callbacks_.destroyed();
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

Status restoreIfMinimised(HWND window) {
  if (!IsWindow(window)) return Error{"no such window"};
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  return {};
}

// A hidden, minimised or already foreground window counts as success with nothing done, so a
// minimised one must go through restoreIfMinimised first to get the focus.
Status focusWindow(HWND window) {
  if (!IsWindow(window)) return Error{"no such window"};
  if (!IsWindowVisible(window) || IsIconic(window) || GetForegroundWindow() == window) return {};
  if (SetForegroundWindow(window)) return {};
  // A process may take the foreground right after input it made itself.
  INPUT alt[2]{};
  alt[0].type = INPUT_KEYBOARD;
  alt[0].ki.wVk = VK_LMENU;
  alt[1] = alt[0];
  // The release is sent together with the press; without it the system would take Alt as still
  // held down.
  alt[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, alt, sizeof(INPUT));
  if (SetForegroundWindow(window)) return {};
  return Error{"the system did not give the window the foreground"};
}

}  // namespace orvela::host::win32
