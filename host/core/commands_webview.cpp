// The "webview" family over a back end's primitives.

#include "host/core/commands_webview.h"

#include "host/core/backend.h"
#include "host/core/commands_support.h"
#include "host/core/page_bridge.h"

namespace orvela::host::commands {

namespace {

using Primitives = std::shared_ptr<WebviewPrimitives>;
using Handler = Result<json> (*)(WebviewPrimitives&, detail::WindowCore&, std::string_view,
                                 const CommandRequest&);

Result<json> done(Status status) {
  if (!status) return status.error();
  return json();
}

Result<json> createWebview(WebviewPrimitives& p, const CommandRequest& q) {
  // The window to add to is named by "window"; "label" names the new web view.
  auto placement = webviewPlacementArg(q.args);
  if (!placement) return placement.error();
  const WebviewPlacement& at = placement.value();
  auto window = openTargetWindow({q.app, q.window, q.webviewLabel, at.window});
  if (!window) return window.error();
  auto attributes = windowAttributesArg(q.args, 1);
  if (!attributes) return attributes.error();
  if (auto free = labelIsFree(q.app, attributes.value().label); !free) return free.error();
  const std::string label = attributes.value().label;
  if (Status s = p.add(*window.value(), label, {{at.x, at.y}, {at.width, at.height}},
                       bridge::firstPageUrl(attributes.value().firstPage));
      !s) {
    return s.error();
  }
  return json{{"label", label}, {"window", window.value()->label()}};
}

const std::pair<const char*, Handler> kCommands[] = {
    {"webview|webview_position",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
        const CommandRequest&) -> Result<json> {
       auto b = p.bounds(w, v);
       if (!b) return b.error();
       return pointJson(static_cast<double>(b.value().position.x),
                        static_cast<double>(b.value().position.y));
     }},
    {"webview|webview_size",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
        const CommandRequest&) -> Result<json> {
       auto b = p.bounds(w, v);
       if (!b) return b.error();
       return sizeJson(static_cast<double>(b.value().size.width),
                       static_cast<double>(b.value().size.height));
     }},
    {"webview|internal_toggle_devtools",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v, const CommandRequest&) {
       return done(p.toggleDevtools(w, v));
     }},
    {"webview|webview_close", [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
                                 const CommandRequest&) { return done(p.close(w, v)); }},
    {"webview|set_webview_size",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
        const CommandRequest& q) -> Result<json> {
       auto width = integerArg(q.args, "width", 1, kMaxSide);
       if (!width) return width.error();
       auto height = integerArg(q.args, "height", 1, kMaxSide);
       if (!height) return height.error();
       return done(p.place(w, v, std::nullopt, Size{width.value(), height.value()}));
     }},
    {"webview|set_webview_position",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
        const CommandRequest& q) -> Result<json> {
       auto x = integerArg(q.args, "x", 0, kMaxCoordinate);
       if (!x) return x.error();
       auto y = integerArg(q.args, "y", 0, kMaxCoordinate);
       if (!y) return y.error();
       return done(p.place(w, v, Point{x.value(), y.value()}, std::nullopt));
     }},
    {"webview|set_webview_auto_resize",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
        const CommandRequest& q) -> Result<json> {
       auto follow = boolArg(q.args, "autoResize");
       if (!follow) return follow.error();
       return done(p.setAutoResize(w, v, follow.value()));
     }},
    {"webview|set_webview_focus",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v, const CommandRequest&) {
       return done(p.focus(w, v));
     }},
    {"webview|webview_zoom",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
        const CommandRequest&) -> Result<json> {
       auto zoom = p.zoom(w, v);
       if (!zoom) return zoom.error();
       return json(zoom.value());
     }},
    {"webview|set_webview_zoom",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
        const CommandRequest& q) -> Result<json> {
       auto zoom = numberArg(q.args, "zoom");
       if (!zoom) return zoom.error();
       if (zoom.value() < 0.1 || zoom.value() > 10) {
         return Error{"argument \"zoom\" must be from 0.1 to 10"};
       }
       return done(p.setZoom(w, v, zoom.value()));
     }},
    {"webview|is_webview_visible",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
        const CommandRequest&) -> Result<json> {
       auto visible = p.isVisible(w, v);
       if (!visible) return visible.error();
       return json(visible.value());
     }},
    {"webview|webview_show", [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
                                const CommandRequest&) { return done(p.setVisible(w, v, true)); }},
    {"webview|webview_hide", [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
                                const CommandRequest&) { return done(p.setVisible(w, v, false)); }},
    {"webview|reload", [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
                          const CommandRequest&) { return done(p.reload(w, v)); }},
    {"webview|document_title",
     [](WebviewPrimitives& p, detail::WindowCore& w, std::string_view v,
        const CommandRequest&) -> Result<json> {
       auto title = p.documentTitle(w, v);
       if (!title) return title.error();
       return json(title.value());
     }},
};

}  // namespace

void addWebviewCommands(CommandRegistry& r, Primitives p) {
  for (const auto& [name, entry] : kCommands) {
    const Handler handler = entry;
    r.add(name, [p, handler](const CommandRequest& q) -> Result<json> {
      auto target = targetWebview(q);
      if (!target) return target.error();
      detail::WindowCore& w = *target.value().window;
      const std::string& label = target.value().label;
      if (!w.isOpen() || !w.hasWebview(label)) {
        return Error{"no web view labelled \"" + label + "\""};
      }
      return handler(*p, w, label, q);
    });
  }
  r.add("webview|create_webview", [p](const CommandRequest& q) { return createWebview(*p, q); });
}

}  // namespace orvela::host::commands
