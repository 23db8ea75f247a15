#pragma once
// The Win32 back end's window as its bridge commands see it: a top-level window with its WebView2
// web views. The back end (win32_backend.cpp) defines it; the commands (commands_*.cpp) use only
// what is declared here.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/result.h"
#include "host/core/backend.h"
#include "host/core/default_window_icon.h"
#include "host/win32/webview2/com_ptr.h"
#include "host/win32/webview2/webview2.h"

namespace orvela::host::win32 {

using webview2::ICoreWebView2;
using webview2::ICoreWebView2Controller;

class Win32WindowCore;

// One web view of a window.
class Win32Webview {
 public:
  virtual ~Win32Webview() = default;
  virtual const std::string& label() const = 0;
  virtual Win32WindowCore& window() const = 0;
  // The engine's objects once the web view is ready; null while it is pending.
  virtual ICoreWebView2Controller* controller() const = 0;
  virtual ICoreWebView2* core() const = 0;
  // Bounds in client-area physical pixels.
  virtual RECT bounds() const = 0;
  virtual Status setBounds(RECT bounds) = 0;
  // Whether the web view follows the client area when the window is resized.
  virtual void setAutoResize(bool follow) = 0;
};

class Win32WindowCore : public detail::WindowCore {
 public:
  using detail::WindowCore::WindowCore;

  // The top-level window; null once it is destroyed.
  virtual HWND hwnd() const = 0;
  // Physical pixels per logical pixel at the window's DPI (DPI / 96).
  virtual double scaleFactor() const = 0;
  // The web view of that label, ready or not; null for an unknown label (commands::onWebview).
  virtual Win32Webview* findView(std::string_view webview) = 0;
  // A further web view in this window at bounds (client-area physical pixels); it becomes ready
  // later, through the core's delayed-readiness path, and loads url once ready.
  virtual Status addWebview(std::string label, RECT bounds, std::string url) = 0;
  // Closes one web view and reports it through webviewRemoved.
  virtual Status removeWebview(std::string_view webview) = 0;
  // The smallest client area the user may give the window (WM_GETMINMAXINFO), in logical pixels
  // at the window's DPI; nothing lifts the bound. window|set_min_size answers the error of a
  // back end that keeps the bound it made the window with.
  virtual Status setMinInnerSize(std::optional<LogicalSize> size) {
    (void)size;
    return Error{"this window keeps the smallest size it was made with"};
  }
};

}  // namespace orvela::host::win32
