// Bridge commands of the "webview" family on Win32: a window's web views are WebView2
// controllers in its client area. The first follows the client area; a web view given a place
// or a size keeps it. Bounds are client-area physical pixels; they can be set while a web view
// is still being made, while focus, zoom and the developer tools need its controller.

#include "host/core/page_bridge.h"
#include "host/win32/commands_win32.h"

namespace orvela::host::win32 {

using commands::integerArg;
using commands::kMaxCoordinate;
using commands::kMaxSide;
using commands::pointJson;
using commands::sizeJson;

namespace {

Error notReady(const Win32Webview* v) {
  return Error{"the web view \"" + v->label() + "\" is not ready yet"};
}

Result<json> place(Win32Webview* v, std::optional<POINT> corner, std::optional<SIZE> size) {
  RECT r = v->bounds();
  if (corner) OffsetRect(&r, corner->x - r.left, corner->y - r.top);
  if (size) {
    r.right = r.left + size->cx;
    r.bottom = r.top + size->cy;
  }
  // From now on the web view keeps the place and size it is given instead of filling the window.
  v->setAutoResize(false);
  if (auto s = v->setBounds(r); !s) return s.error();
  return json();
}

Result<json> createWebview(const CommandRequest& q) {
  // The window to add to is named by "window"; "label" names the new web view.
  auto placement = commands::webviewPlacementArg(q.args);
  if (!placement) return placement.error();
  const commands::WebviewPlacement& p = placement.value();
  auto window = targetWin32Window({q.app, q.window, q.webviewLabel, p.window});
  if (!window) return window.error();
  auto attributes = commands::windowAttributesArg(q.args, primaryScale());
  if (!attributes) return attributes.error();
  if (auto free = commands::labelIsFree(q.app, attributes.value().label); !free) {
    return free.error();
  }
  const RECT bounds{static_cast<LONG>(p.x), static_cast<LONG>(p.y),
                    static_cast<LONG>(p.x + p.width), static_cast<LONG>(p.y + p.height)};
  const std::string label = attributes.value().label;
  if (auto s = window.value()->addWebview(label, bounds,
                                          bridge::firstPageUrl(attributes.value().firstPage));
      !s) {
    return s.error();
  }
  if (Win32Webview* added = window.value()->findView(label)) added->setAutoResize(false);
  return json{{"label", label}, {"window", window.value()->label()}};
}

}  // namespace

void addWebviewCommands(CommandRegistry& r) {
  r.add("webview|webview_position", onWebview([](Win32Webview* v, const CommandRequest&) {
          const RECT b = v->bounds();
          return Result<json>(pointJson(b.left, b.top));
        }));
  r.add("webview|webview_size", onWebview([](Win32Webview* v, const CommandRequest&) {
          const RECT b = v->bounds();
          return Result<json>(sizeJson(b.right - b.left, b.bottom - b.top));
        }));
  // WebView2 opens its developer tools in a window of their own and offers no call that closes
  // them: every call opens them, or brings them forward; the user closes them.
  r.add("webview|internal_toggle_devtools", onWebview([](Win32Webview* v, const CommandRequest&) {
          ICoreWebView2* core = v->core();
          if (!core) return Result<json>(notReady(v));
          webview2::ComPtr<webview2::ICoreWebView2Settings> settings;
          if (FAILED(core->get_Settings(settings.put())) || !settings ||
              FAILED(settings->put_AreDevToolsEnabled(TRUE))) {
            return Result<json>(Error{"the developer tools cannot be enabled"});
          }
          if (FAILED(core->OpenDevToolsWindow())) {
            return Result<json>(Error{"the developer tools did not open"});
          }
          return Result<json>(json());
        }));
  r.add("webview|create_webview", createWebview);
  r.add("webview|create_webview_window", [](const CommandRequest& q) -> Result<json> {
    auto attributes = commands::windowAttributesArg(q.args, primaryScale());
    if (!attributes) return attributes.error();
    auto created = q.app.createWindow(attributes.value());
    if (!created) return created.error();
    return json{{"label", created.value().label()}, {"window", created.value().label()}};
  });
  // The window goes with its last web view.
  r.add("webview|webview_close", onWebview([](Win32Webview* v, const CommandRequest&) {
          const std::string label = v->label();
          if (auto s = v->window().removeWebview(label); !s) return Result<json>(s.error());
          return Result<json>(json());
        }));
  r.add("webview|set_webview_size", onWebview([](Win32Webview* v, const CommandRequest& q) {
          auto width = integerArg(q.args, "width", 1, kMaxSide);
          if (!width) return Result<json>(width.error());
          auto height = integerArg(q.args, "height", 1, kMaxSide);
          if (!height) return Result<json>(height.error());
          return place(v, std::nullopt,
                       SIZE{static_cast<LONG>(width.value()), static_cast<LONG>(height.value())});
        }));
  r.add("webview|set_webview_position", onWebview([](Win32Webview* v, const CommandRequest& q) {
          auto x = integerArg(q.args, "x", 0, kMaxCoordinate);
          if (!x) return Result<json>(x.error());
          auto y = integerArg(q.args, "y", 0, kMaxCoordinate);
          if (!y) return Result<json>(y.error());
          return place(v, POINT{static_cast<LONG>(x.value()), static_cast<LONG>(y.value())},
                       std::nullopt);
        }));
  r.add(
      "webview|set_webview_focus", onWebview([](Win32Webview* v, const CommandRequest&) {
        ICoreWebView2Controller* controller = v->controller();
        if (!controller) return Result<json>(notReady(v));
        if (FAILED(controller->MoveFocus(webview2::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC))) {
          return Result<json>(Error{"the web view did not take the focus"});
        }
        return Result<json>(json());
      }));
  r.add("webview|set_webview_zoom", onWebview([](Win32Webview* v, const CommandRequest& q) {
          auto zoom = commands::numberArg(q.args, "zoom");
          if (!zoom) return Result<json>(zoom.error());
          if (zoom.value() < 0.1 || zoom.value() > 10) {
            return Result<json>(Error{"argument \"zoom\" must be from 0.1 to 10"});
          }
          ICoreWebView2Controller* controller = v->controller();
          if (!controller) return Result<json>(notReady(v));
          if (FAILED(controller->put_ZoomFactor(zoom.value()))) {
            return Result<json>(Error{"the web view refused the zoom factor"});
          }
          return Result<json>(json());
        }));
}

}  // namespace orvela::host::win32
