// Bridge commands of the "webview" family on GTK. A window's web views lie in one GtkOverlay:
// the first fills it, later ones are placed by alignment and margins.

#include <cmath>

#include "host/core/page_bridge.h"
#include "host/gtk/commands_gtk.h"

namespace orvela::host::gtk {

using commands::integerArg;
using commands::kMaxCoordinate;
using commands::kMaxSide;
using commands::optionalIntegerArg;
using commands::pointJson;
using commands::sizeJson;

namespace {

GtkWidget* widgetOf(GtkWebview* v) {
  return GTK_WIDGET(v->view);
}

// Rounds to the nearest GTK pixel, halves away from zero: 801 physical pixels at scale 2 become
// 401. One pixel at scale 3 becomes 0, which is why callers that set a size raise the result to at
// least 1.
int toGtk(std::int64_t physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

// From now on the web view keeps the place and size it is given instead of filling the window.
void pin(GtkWidget* widget) {
  // A widget that fills its cell is stretched beyond its size request. Start alignment makes the
  // request the actual size and lets the margins act as the position.
  gtk_widget_set_halign(widget, GTK_ALIGN_START);
  gtk_widget_set_valign(widget, GTK_ALIGN_START);
}

// Moves the web view by its margins, from physical pixels. The coordinates must not be negative,
// since GTK margins cannot be.
void place(GtkWebview* v, std::int64_t x, std::int64_t y) {
  GtkWidget* widget = widgetOf(v);
  const int s = scaleOf(v->window);
  int w = -1, h = -1;
  // GTK reports -1 for a side without a request of its own, so a value below 1 marks a view that
  // still fills the window. Without the step below, start alignment would let such a view shrink
  // to its natural size.
  gtk_widget_get_size_request(widget, &w, &h);
  // A web view that filled the window keeps the size it has now once it is placed.
  if (w < 1 || h < 1) {
    gtk_widget_set_size_request(widget, std::max(1, gtk_widget_get_allocated_width(widget)),
                                std::max(1, gtk_widget_get_allocated_height(widget)));
  }
  pin(widget);
  gtk_widget_set_margin_start(widget, toGtk(x, s));
  gtk_widget_set_margin_top(widget, toGtk(y, s));
}

// Checks the arguments, the target window and the label before addWebview, so that a request
// refused on those grounds leaves no half-made view behind.
Result<json> createWebview(const CommandRequest& q) {
  // The window to add to is named by "window"; "label" names the new web view.
  auto placement = commands::webviewPlacementArg(q.args);
  if (!placement) return placement.error();
  const commands::WebviewPlacement& p = placement.value();
  // The lookup gets p.window in place of this request's own arguments, because their "label" names
  // the view to be made and not a target.
  auto window = targetGtkWindow({q.app, q.window, q.webviewLabel, p.window});
  if (!window) return window.error();
  // Only the label and the first page are used from these attributes; size and position come from
  // the placement.
  auto attributes = commands::windowAttributesArg(q.args, primaryScale());
  if (!attributes) return attributes.error();
  if (auto free = commands::labelIsFree(q.app, attributes.value().label); !free)
    return free.error();
  // The view is laid out inside this window, so the window's scale counts here and not the primary
  // one.
  const int s = scaleOf(window.value());

  auto added = window.value()->addWebview(attributes.value().label);
  if (!added) return added.error();
  window.value()->navigate(added.value()->label,
                           bridge::firstPageUrl(attributes.value().firstPage));
  GtkWidget* widget = widgetOf(added.value());
  pin(widget);
  gtk_widget_set_size_request(widget, std::max(1, toGtk(p.width, s)),
                              std::max(1, toGtk(p.height, s)));
  gtk_widget_set_margin_start(widget, toGtk(p.x, s));
  gtk_widget_set_margin_top(widget, toGtk(p.y, s));
  return json{{"label", added.value()->label}, {"window", window.value()->label()}};
}

}  // namespace

void addWebviewCommands(CommandRegistry& r) {
  r.add("webview|webview_position", onWebview([](GtkWebview* v, const CommandRequest&) {
          // GTK stores nothing when it cannot translate, for instance before the widgets are
          // realized, so the zeros are then the answer.
          int x = 0, y = 0;
          GtkWidget* toplevel = GTK_WIDGET(v->window->gtkWindow());
          gtk_widget_translate_coordinates(widgetOf(v), toplevel, 0, 0, &x, &y);
          const int s = scaleOf(v->window);
          return Result<json>(pointJson(x * s, y * s));
        }));
  r.add("webview|webview_size", onWebview([](GtkWebview* v, const CommandRequest&) {
          // The allocation is that of the last layout, so a size just requested shows up only
          // after GTK has laid out the window again.
          const int s = scaleOf(v->window);
          return Result<json>(sizeJson(gtk_widget_get_allocated_width(widgetOf(v)) * s,
                                       gtk_widget_get_allocated_height(widgetOf(v)) * s));
        }));
  r.add("webview|internal_toggle_devtools", onWebview([](GtkWebview* v, const CommandRequest&) {
          WebKitSettings* settings = webkit_web_view_get_settings(v->view);
          // The inspector needs the developer extras, so they are turned on before it is shown.
          // They stay on after it is closed.
          webkit_settings_set_enable_developer_extras(settings, TRUE);
          WebKitWebInspector* inspector = webkit_web_view_get_inspector(v->view);
          // The inspector has a web view of its own exactly while it is shown.
          const bool open = webkit_web_inspector_get_web_view(inspector) != nullptr;
          if (open) {
            webkit_web_inspector_close(inspector);
          } else {
            webkit_web_inspector_show(inspector);
          }
          return Result<json>(json());
        }));
  r.add("webview|create_webview", createWebview);
  r.add("webview|create_webview_window", [](const CommandRequest& q) -> Result<json> {
    // No window exists yet to take a scale from, so the primary scale serves.
    auto attributes = commands::windowAttributesArg(q.args, primaryScale());
    if (!attributes) return attributes.error();
    auto created = q.app.createWindow(attributes.value());
    if (!created) return created.error();
    return json{{"label", created.value().label()}, {"window", created.value().label()}};
  });
  r.add("webview|webview_close", onWebview([](GtkWebview* v, const CommandRequest&) {
          // Closing takes the view away, so the label is copied first rather than passed as a
          // reference into it.
          std::string label = v->label;
          if (auto s = v->window->closeWebview(label); !s) return Result<json>(s.error());
          return Result<json>(json());
        }));
  r.add("webview|set_webview_size", onWebview([](GtkWebview* v, const CommandRequest& q) {
          auto width = integerArg(q.args, "width", 1, kMaxSide);
          if (!width) return Result<json>(width.error());
          auto height = integerArg(q.args, "height", 1, kMaxSide);
          if (!height) return Result<json>(height.error());
          const int s = scaleOf(v->window);
          // The size only takes hold together with start alignment, as a filling view would be
          // stretched over it. A view that was never placed then sits at the top left.
          pin(widgetOf(v));
          gtk_widget_set_size_request(widgetOf(v), std::max(1, toGtk(width.value(), s)),
                                      std::max(1, toGtk(height.value(), s)));
          return Result<json>(json());
        }));
  r.add("webview|set_webview_position", onWebview([](GtkWebview* v, const CommandRequest& q) {
          // Zero is the lowest coordinate here, unlike for windows, because place turns it into a
          // margin.
          auto x = integerArg(q.args, "x", 0, kMaxCoordinate);
          if (!x) return Result<json>(x.error());
          auto y = integerArg(q.args, "y", 0, kMaxCoordinate);
          if (!y) return Result<json>(y.error());
          place(v, x.value(), y.value());
          return Result<json>(json());
        }));
  r.add("webview|set_webview_focus", onWebview([](GtkWebview* v, const CommandRequest&) {
          gtk_widget_grab_focus(widgetOf(v));
          return Result<json>(json());
        }));
  r.add("webview|set_webview_zoom", onWebview([](GtkWebview* v, const CommandRequest& q) {
          auto zoom = commands::numberArg(q.args, "zoom");
          if (!zoom) return Result<json>(zoom.error());
          // Both bounds are themselves allowed; 1 is the page's normal size.
          if (zoom.value() < 0.1 || zoom.value() > 10) {
            return Result<json>(Error{"argument \"zoom\" must be from 0.1 to 10"});
          }
          webkit_web_view_set_zoom_level(v->view, zoom.value());
          return Result<json>(json());
        }));
}

}  // namespace orvela::host::gtk
