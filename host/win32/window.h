#pragma once
// The Win32 side of a top-level window: its class, its size in logical pixels at the window's
// DPI (creation, minimum, DPI changes), its icon, restoring and focusing it.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/base/image.h"
#include "host/base/result.h"
#include "host/win32/handles.h"

namespace orvela::host::win32 {

// Per-monitor DPI awareness for the whole process (version 2 where the system has it, else
// version 1), before any window exists: the manifest declares none. True when the process is
// per-monitor aware afterwards.
bool enablePerMonitorDpiAwareness();

// The window's DPI (96 when the system cannot tell).
UINT windowDpi(HWND window);

// Logical pixels to physical ones at `dpi`, rounded to the nearest pixel.
int physicalPixels(double logical, UINT dpi);

struct WindowSetup {
  std::wstring title;
  double innerWidth = 800;  // logical pixels, client area
  double innerHeight = 600;
  std::optional<double> minInnerWidth;
  std::optional<double> minInnerHeight;
  std::optional<Image> icon;  // big and small window icon
};

class TopLevelWindow {
 public:
  struct Callbacks {
    std::function<void(int width, int height)> resized;  // client size, physical pixels
    std::function<void()> destroyed;                     // the window is gone
    std::function<void()> focused;     // the window got the keyboard focus (WM_SETFOCUS)
    std::function<void()> destroying;  // WM_DESTROY: its child windows still exist
    std::function<void()> moved;       // the window moved on the screen
    // WM_APPCOMMAND (the mouse's side buttons, the keyboard's browser keys): true when taken.
    std::function<bool(int command)> command;
  };

  // Creates the window where the system places it, sizes its client area at the window's DPI and
  // shows it.
  static Result<std::unique_ptr<TopLevelWindow>> create(WindowSetup setup, Callbacks callbacks);
  ~TopLevelWindow();
  TopLevelWindow(const TopLevelWindow&) = delete;
  TopLevelWindow& operator=(const TopLevelWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  bool isOpen() const { return hwnd_ != nullptr; }
  Result<std::wstring> title() const;
  // A new smallest client area in logical pixels (nothing: no bound); a window smaller than
  // that grows to it.
  void setMinInnerSize(std::optional<double> width, std::optional<double> height);

 private:
  explicit TopLevelWindow(WindowSetup setup, Callbacks callbacks);
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  // Outer size for a client size in logical pixels at `dpi`.
  SIZE outerSize(double width, double height, UINT dpi) const;

  WindowSetup setup_;
  Callbacks callbacks_;
  HWND hwnd_ = nullptr;
  UniqueIcon bigIcon_;
  UniqueIcon smallIcon_;
};

// A minimised window is restored (SW_RESTORE); any other is left as it is.
Status restoreIfMinimised(HWND window);

// A visible window that is neither minimised nor the foreground window is made the foreground
// window; when the system refuses, after a press and release of the left Alt key, once more.
// Every other window is left as it is.
Status focusWindow(HWND window);

}  // namespace orvela::host::win32
