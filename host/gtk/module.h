#pragma once
// The contract between the executable and the web engine module it loads.

#include <functional>
#include <memory>

#include "host/core/backend.h"

namespace orvela::host::gtk {

inline constexpr const char* kWebKitModuleName = "orvela-webkit.so";
inline constexpr const char* kWebKitModuleEntry = "orvela_create_webkit_backend";

// What the module provides: the toolkit and its display connection, windows with web views and
// the loop that runs them. The executable keeps posting to the main loop (GLib).
class WebEngine {
 public:
  virtual ~WebEngine() = default;
  // Opens the display first; its failure leaves nothing set up.
  virtual Status init(detail::AppCore& app) = 0;
  virtual Status run(std::function<void()> onReady) = 0;
  virtual void quit() = 0;
  virtual Result<std::shared_ptr<detail::WindowCore>> createWindow(
      detail::AppCore& app, const WindowAttributes& attributes) = 0;
  // Drops what the engine holds, the display too, before a process that never ran its loop
  // ends.
  virtual void releaseResources() = 0;
};

// Makes the engine, not yet initialised. The caller owns the result.
using CreateWebEngine = WebEngine* (*)();

}  // namespace orvela::host::gtk
