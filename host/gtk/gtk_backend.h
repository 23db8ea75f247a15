#pragma once
// The GTK 3 + WebKitGTK back end. Internal to host/gtk.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/backend.h"
#include "host/core/default_window_icon.h"
#include "host/core/page_bridge.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/module.h"

namespace orvela::host::gtk {

class GtkBackend;
class GtkWindowCore;

// The bridge commands that need GTK or WebKit (host/gtk/commands_*.cpp).
void addGtkCommands(CommandRegistry& registry, GtkBackend& backend);

// One web view of a window, with the bridge that its pages call.
struct GtkWebview {
  GtkWindowCore* window = nullptr;
  std::string label;
  WebKitWebView* view = nullptr;  // a child of the window's overlay; null once destroyed
  GObjectPtr<WebKitUserContentManager> content;  // carries the bridge; signals point at this
  std::string seal = bridge::newSeal();          // this view's relay's (see bridge::unseal)
  ~GtkWebview();
};

class GtkWindowCore final : public detail::WindowCore {
 public:
  GtkWindowCore(GtkBackend& backend, detail::AppCore& app, std::string label);
  ~GtkWindowCore() override;

  bool isOpen() const override { return window_ != nullptr; }
  Status restoreIfMinimised() override;
  Status setFocus() override;
  Result<std::string> title() const override;

  GtkWindow* gtkWindow() const { return window_; }
  GtkBackend& backend() const { return backend_; }
  // The first web view: the one the window was created with while it is there.
  WebKitWebView* webview() const { return views_.empty() ? nullptr : views_.front()->view; }
  const std::string& webviewLabel() const {
    return views_.empty() ? label() : views_.front()->label;
  }
  const std::vector<std::unique_ptr<GtkWebview>>& views() const { return views_; }
  GtkWebview* findView(std::string_view label) const;
  // Adds a web view above the others; it opens what the core navigates it to once it is ready.
  // The label must be free in the application.
  Result<GtkWebview*> addWebview(std::string label);
  // Removes one web view; the window closes with its last one.
  Status closeWebview(std::string_view label);
  GtkOverlay* overlay() const { return overlay_; }

 private:
  friend class GtkBackend;

  void loadUrl(std::string_view webview, const std::string& url) override;
  void evaluateScript(std::string_view webview, const std::string& script) override;
  void postText(std::string_view webview, const std::string& text) override;
  void closeWindow() override;
  // Reports the web view ready, or failed when it has no view; later in test builds that ask.
  void reportMade(GtkWebview& slot);

  static void onDestroy(GtkWidget* widget, gpointer self);
  static gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer slot);

  GtkBackend& backend_;
  GtkWindow* window_ = nullptr;    // owned by GTK's toplevel list until destroyed
  GtkOverlay* overlay_ = nullptr;  // child of window_; holds the web views
  std::vector<std::unique_ptr<GtkWebview>> views_;
  bool iconified_ = false;
};

class GtkBackend final : public WebEngine {
 public:
  GtkBackend();
  ~GtkBackend() override;

  Status init(detail::AppCore& app) override;
  Status run(std::function<void()> onReady) override;
  void quit() override;
  Result<std::shared_ptr<detail::WindowCore>> createWindow(
      detail::AppCore& app, const WindowAttributes& attributes) override;
  void releaseResources() override;

  detail::AppCore* app() const { return app_; }
  std::shared_ptr<detail::WindowCore> sharedWindow(const GtkWindowCore* window) const {
    return app_ ? app_->sharedWindow(window) : nullptr;
  }

  // The one web context every web view shares, made on first use.
  Result<WebKitWebContext*> webContext();

 private:
  static void serveLocal(WebKitURISchemeRequest* request, gpointer self);

  detail::AppCore* app_ = nullptr;
  GObjectPtr<WebKitWebContext> context_;
  bool looping_ = false;
  bool quitRequested_ = false;
  std::function<void()> onReady_;
#ifdef ORVELA_TEST_BUILD
 public:
  struct TestControl;
  struct TestControlDeleter {
    void operator()(TestControl* control) const;
  };
  std::unique_ptr<TestControl, TestControlDeleter> test_;
  void testWindowCreated(GtkWindowCore& window);
  // What the local scheme's handler answered: status 0 when it refused with an error.
  void testLocalRequest(std::string_view uri, int status, std::size_t bytes);
#endif
};

}  // namespace orvela::host::gtk
