// The webview family's primitives on Win32 (the core's commands_webview.cpp holds the commands):
// a window's web views are WebView2 controllers in its client area. The first follows the client
// area; a web view given a place or a size keeps it. Bounds can be set while a web view is still
// being made; what else a web view does needs its controller.

#include "host/core/commands_webview.h"
#include "host/win32/commands_win32.h"

namespace orvela::host::win32 {

namespace {

using commands::Bounds;
using commands::Point;
using commands::Size;

Result<Win32Webview*> viewOf(detail::WindowCore& w, std::string_view label) {
  Win32Webview* view = static_cast<Win32WindowCore&>(w).findView(label);
  if (!view) return Error{"no web view labelled \"" + std::string(label) + "\""};
  return view;
}

Error notReady(const Win32Webview* v) {
  return Error{"the web view \"" + v->label() + "\" is not ready yet"};
}

// The web view's controller, or the error that it has none yet.
Result<ICoreWebView2Controller*> controllerOf(detail::WindowCore& w, std::string_view label) {
  auto v = viewOf(w, label);
  if (!v) return v.error();
  if (!v.value()->controller()) return notReady(v.value());
  return v.value()->controller();
}

Result<ICoreWebView2*> coreOf(detail::WindowCore& w, std::string_view label) {
  auto v = viewOf(w, label);
  if (!v) return v.error();
  if (!v.value()->core()) return notReady(v.value());
  return v.value()->core();
}

Status checked(HRESULT hr, const char* what) {
  if (FAILED(hr)) return Error{what};
  return {};
}

class Win32WebviewPrimitives final : public commands::WebviewPrimitives {
 public:
  Status add(Window& core, const std::string& label, Bounds b, std::string url) override {
    auto& w = static_cast<Win32WindowCore&>(core);
    const RECT bounds{static_cast<LONG>(b.position.x), static_cast<LONG>(b.position.y),
                      static_cast<LONG>(b.position.x + b.size.width),
                      static_cast<LONG>(b.position.y + b.size.height)};
    if (Status s = w.addWebview(label, bounds, std::move(url)); !s) return s;
    if (Win32Webview* added = w.findView(label)) added->setAutoResize(false);
    return {};
  }
  Status close(Window& w, std::string_view label) override {
    const std::string copy(label);
    return static_cast<Win32WindowCore&>(w).removeWebview(copy);
  }
  Result<Bounds> bounds(Window& w, std::string_view label) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    const RECT b = v.value()->bounds();
    return Bounds{{b.left, b.top}, {b.right - b.left, b.bottom - b.top}};
  }
  Status place(Window& w, std::string_view label, std::optional<Point> at,
               std::optional<Size> size) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    RECT r = v.value()->bounds();
    if (at) OffsetRect(&r, static_cast<LONG>(at->x) - r.left, static_cast<LONG>(at->y) - r.top);
    if (size) {
      r.right = r.left + static_cast<LONG>(size->width);
      r.bottom = r.top + static_cast<LONG>(size->height);
    }
    v.value()->setAutoResize(false);
    return v.value()->setBounds(r);
  }
  Status setAutoResize(Window& w, std::string_view label, bool follow) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    v.value()->setAutoResize(follow);
    if (!follow) return {};
    // Back to the whole client area at once, not only at the next resize.
    RECT client{};
    GetClientRect(static_cast<Win32WindowCore&>(w).hwnd(), &client);
    return v.value()->setBounds(client);
  }
  Status focus(Window& w, std::string_view label) override {
    auto c = controllerOf(w, label);
    if (!c) return c.error();
    return checked(c.value()->MoveFocus(webview2::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC),
                   "the web view did not take the focus");
  }
  Result<double> zoom(Window& w, std::string_view label) override {
    auto c = controllerOf(w, label);
    if (!c) return c.error();
    double zoom = 1;
    if (FAILED(c.value()->get_ZoomFactor(&zoom))) return Error{"the web view hides its zoom"};
    return zoom;
  }
  Status setZoom(Window& w, std::string_view label, double zoom) override {
    auto c = controllerOf(w, label);
    if (!c) return c.error();
    return checked(c.value()->put_ZoomFactor(zoom), "the web view refused the zoom factor");
  }
  Result<bool> isVisible(Window& w, std::string_view label) override {
    auto c = controllerOf(w, label);
    if (!c) return c.error();
    BOOL visible = FALSE;
    if (FAILED(c.value()->get_IsVisible(&visible))) return Error{"the web view hides its state"};
    return visible != FALSE;
  }
  Status setVisible(Window& w, std::string_view label, bool visible) override {
    auto c = controllerOf(w, label);
    if (!c) return c.error();
    return checked(c.value()->put_IsVisible(visible ? TRUE : FALSE),
                   "the web view did not change its visibility");
  }
  Status reload(Window& w, std::string_view label) override {
    auto core = coreOf(w, label);
    if (!core) return core.error();
    return checked(core.value()->Reload(), "the web view did not reload");
  }
  Result<std::string> documentTitle(Window& w, std::string_view label) override {
    auto core = coreOf(w, label);
    if (!core) return core.error();
    wchar_t* title = nullptr;
    if (FAILED(core.value()->get_DocumentTitle(&title)) || !title) {
      return Error{"the web view hides its document's title"};
    }
    std::string out = toUtf8(title);
    CoTaskMemFree(title);
    return out;
  }
  // WebView2 opens its developer tools in a window of their own and offers no call that closes
  // them: every call opens them, or brings them forward; the user closes them.
  Status toggleDevtools(Window& w, std::string_view label) override {
    auto core = coreOf(w, label);
    if (!core) return core.error();
    webview2::ComPtr<webview2::ICoreWebView2Settings> settings;
    if (FAILED(core.value()->get_Settings(settings.put())) || !settings ||
        FAILED(settings->put_AreDevToolsEnabled(TRUE))) {
      return Error{"the developer tools cannot be enabled"};
    }
    return checked(core.value()->OpenDevToolsWindow(), "the developer tools did not open");
  }
};

}  // namespace

void addWebviewCommands(CommandRegistry& r) {
  commands::addWebviewCommands(r, std::make_shared<Win32WebviewPrimitives>());
}

}  // namespace orvela::host::win32
