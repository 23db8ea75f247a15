// The webview family's primitives on GTK (the core's commands_webview.cpp holds the commands).
// A window's web views lie in one GtkOverlay: the first fills it, later ones are placed by
// alignment and margins.

#include <cmath>

#include "host/core/commands_webview.h"
#include "host/gtk/commands_gtk.h"

namespace orvela::host::gtk {

namespace {

using commands::Bounds;
using commands::Point;
using commands::Size;

// Rounds to the nearest GTK pixel, halves away from zero: 801 physical pixels at scale 2 become
// 401. One pixel at scale 3 becomes 0, which is why callers that set a size raise the result to at
// least 1.
int toGtk(std::int64_t physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

Result<GtkWebview*> viewOf(detail::WindowCore& w, std::string_view label) {
  GtkWebview* view = static_cast<GtkWindowCore&>(w).findView(label);
  if (!view || !view->view) return Error{"no web view labelled \"" + std::string(label) + "\""};
  return view;
}

// From now on the web view keeps the place and size it is given instead of filling the window.
void pin(GtkWidget* widget) {
  // A widget that fills its cell is stretched beyond its size request. Start alignment makes the
  // request the actual size and lets the margins act as the position.
  gtk_widget_set_halign(widget, GTK_ALIGN_START);
  gtk_widget_set_valign(widget, GTK_ALIGN_START);
}

class GtkWebviewPrimitives final : public commands::WebviewPrimitives {
 public:
  Status add(Window& core, const std::string& label, Bounds b, std::string url) override {
    auto& w = static_cast<GtkWindowCore&>(core);
    auto added = w.addWebview(label);
    if (!added) return added.error();
    w.navigate(added.value()->label, std::move(url));
    GtkWidget* widget = GTK_WIDGET(added.value()->view);
    const int s = scaleOf(&w);
    pin(widget);
    gtk_widget_set_size_request(widget, std::max(1, toGtk(b.size.width, s)),
                                std::max(1, toGtk(b.size.height, s)));
    gtk_widget_set_margin_start(widget, toGtk(b.position.x, s));
    gtk_widget_set_margin_top(widget, toGtk(b.position.y, s));
    return {};
  }
  Status close(Window& w, std::string_view label) override {
    const std::string copy(label);
    return static_cast<GtkWindowCore&>(w).closeWebview(copy);
  }
  Result<Bounds> bounds(Window& w, std::string_view label) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    GtkWidget* widget = GTK_WIDGET(v.value()->view);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(v.value()->window->gtkWindow()), 0, 0, &x,
                                     &y);
    const int s = scaleOf(v.value()->window);
    return Bounds{
        {x * s, y * s},
        {gtk_widget_get_allocated_width(widget) * s, gtk_widget_get_allocated_height(widget) * s}};
  }
  Status place(Window& w, std::string_view label, std::optional<Point> at,
               std::optional<Size> size) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    GtkWidget* widget = GTK_WIDGET(v.value()->view);
    const int s = scaleOf(v.value()->window);
    int width = -1, height = -1;
    gtk_widget_get_size_request(widget, &width, &height);
    // A web view that filled the window keeps the size it has now once it is placed.
    if (width < 1 || height < 1) {
      gtk_widget_set_size_request(widget, std::max(1, gtk_widget_get_allocated_width(widget)),
                                  std::max(1, gtk_widget_get_allocated_height(widget)));
    }
    pin(widget);
    if (size) {
      gtk_widget_set_size_request(widget, std::max(1, toGtk(size->width, s)),
                                  std::max(1, toGtk(size->height, s)));
    }
    if (at) {
      gtk_widget_set_margin_start(widget, toGtk(at->x, s));
      gtk_widget_set_margin_top(widget, toGtk(at->y, s));
    }
    return {};
  }
  Status setAutoResize(Window& w, std::string_view label, bool follow) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    GtkWidget* widget = GTK_WIDGET(v.value()->view);
    if (!follow) return place(w, label, std::nullopt, std::nullopt);
    gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
    gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
    gtk_widget_set_size_request(widget, -1, -1);
    gtk_widget_set_margin_start(widget, 0);
    gtk_widget_set_margin_top(widget, 0);
    return {};
  }
  Status focus(Window& w, std::string_view label) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    gtk_widget_grab_focus(GTK_WIDGET(v.value()->view));
    return {};
  }
  Result<double> zoom(Window& w, std::string_view label) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    return webkit_web_view_get_zoom_level(v.value()->view);
  }
  Status setZoom(Window& w, std::string_view label, double zoom) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    webkit_web_view_set_zoom_level(v.value()->view, zoom);
    return {};
  }
  Result<bool> isVisible(Window& w, std::string_view label) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    return gtk_widget_get_visible(GTK_WIDGET(v.value()->view)) != FALSE;
  }
  Status setVisible(Window& w, std::string_view label, bool visible) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    gtk_widget_set_visible(GTK_WIDGET(v.value()->view), visible);
    return {};
  }
  Status reload(Window& w, std::string_view label) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    webkit_web_view_reload(v.value()->view);
    return {};
  }
  Result<std::string> documentTitle(Window& w, std::string_view label) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    const char* title = webkit_web_view_get_title(v.value()->view);
    return std::string(title ? title : "");
  }
  Status toggleDevtools(Window& w, std::string_view label) override {
    auto v = viewOf(w, label);
    if (!v) return v.error();
    WebKitSettings* settings = webkit_web_view_get_settings(v.value()->view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(v.value()->view);
    // The inspector has a web view of its own exactly while it is shown.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return {};
  }
};

}  // namespace

void addWebviewCommands(CommandRegistry& r) {
  commands::addWebviewCommands(r, std::make_shared<GtkWebviewPrimitives>());
}

}  // namespace orvela::host::gtk
