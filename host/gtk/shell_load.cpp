// The progress line and the first-paint report.

#include "host/gtk/shell_load.h"

namespace orvela::host::gtk {

namespace {

constexpr guint kPulseMs = 80;
// The script and its message handler must be in this same world: elsewhere the script finds no
// handler and returns without a report.
constexpr const char* kPaintWorld = "orvela-load";
// The name is also spelled out in kPaintScript and in the signal detail in watchFirstPaint; the
// three must change together.
constexpr const char* kPaintHandler = "orvelaPainted";

// Paint timing (W3C) reports the first contentful paint; buffered, so one that came before the
// observer is reported too.
constexpr const char* kPaintScript = R"js((() => {
  const handler = window.webkit && window.webkit.messageHandlers.orvelaPainted;
  if (!handler) return;
  try {
    new PerformanceObserver((list, observer) => {
      observer.disconnect();
      handler.postMessage("");
    }).observe({type: "paint", buffered: true});
  } catch (e) {
    handler.postMessage("");
  }
})();)js";

}  // namespace

ProgressLine::ProgressLine(GtkOverlay* overlay) {
  bar_ = gtk_progress_bar_new();
  // The theme's on-screen-display look: a bare line in the accent colour, as browsers show.
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "osd");
  // With kPulseMs, this moves the block by the bar's length in about a second: 1 / 0.08 = 12.5
  // pulses of 80 ms.
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(bar_), 0.08);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  gtk_widget_set_halign(bar_, GTK_ALIGN_FILL);
  // Keeps a gtk_widget_show_all on the window from revealing the line while no timer runs; only
  // show() makes it visible.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_set_can_focus(bar_, FALSE);
  atk_object_set_name(gtk_widget_get_accessible(bar_), "Carregando");
  gtk_overlay_add_overlay(overlay, bar_);
  // The line never takes the pointer from the page under it.
  gtk_overlay_set_overlay_pass_through(overlay, bar_, TRUE);
  // The overlay may be destroyed before this object. The timer holds the bar's raw pointer, so it
  // must stop here; with bar_ null, show() does nothing and the destructor leaves the widget
  // alone.
  g_signal_connect(bar_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* line = static_cast<ProgressLine*>(self);
                     if (line->pulse_) g_source_remove(line->pulse_);
                     line->pulse_ = 0;
                     line->bar_ = nullptr;
                   }),
                   this);
}

ProgressLine::~ProgressLine() {
  if (pulse_) g_source_remove(pulse_);
  if (bar_) {
    // Disconnected before the destroy, or the handler above would run and remove the timer a
    // second time, since pulse_ still holds its old id.
    g_signal_handlers_disconnect_by_data(bar_, this);
    gtk_widget_destroy(bar_);
  }
}

void ProgressLine::show(bool shown) {
  // pulse_ doubles as the shown state, as GLib's source ids are never 0. A repeated call returns
  // here, so no second timer starts and g_source_remove is never given 0.
  if (!bar_ || shown == (pulse_ != 0)) return;
  if (shown) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), 0);
    gtk_widget_show(bar_);
    pulse_ = g_timeout_add(
        kPulseMs,
        [](gpointer bar) -> gboolean {
          gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
          return G_SOURCE_CONTINUE;
        },
        bar_);
  } else {
    g_source_remove(pulse_);
    pulse_ = 0;
    gtk_widget_hide(bar_);
  }
}

WebKitUserContentManager* watchFirstPaint(WebKitWebView* view, PaintedCallback painted,
                                          gpointer data) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (!content) return nullptr;
  // At document start, the observer is in place before the page's own scripts run; top frame only,
  // so a frame's paint is not taken for the document's.
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kPaintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPaintWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kPaintHandler,
                                                                       kPaintWorld);
  g_signal_connect(content, "script-message-received::orvelaPainted", G_CALLBACK(painted), data);
  return content;
}

}  // namespace orvela::host::gtk
