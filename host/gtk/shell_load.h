#pragma once
// What a window shows while its page loads: the progress line, drawn by GTK in the theme's
// accent colour, and the report that the new document painted something. Internal to host/gtk.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orvela::host::gtk {

// A thin indeterminate line along the top of an overlay, above the page and the bars. It lives
// as long as the overlay.
class ProgressLine {
 public:
  explicit ProgressLine(GtkOverlay* overlay);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void show(bool shown);
  bool shown() const { return pulse_ != 0; }

 private:
  GtkWidget* bar_ = nullptr;
  guint pulse_ = 0;
};

// Calls painted once each top-level document of view has painted content, as the page's own
// paint timing reports it; the report comes from a script world of its own. Returns the content
// manager the handler is connected to (disconnect by data when done), or null.
using PaintedCallback = void (*)(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
WebKitUserContentManager* watchFirstPaint(WebKitWebView* view, PaintedCallback painted,
                                          gpointer data);

}  // namespace orvela::host::gtk
