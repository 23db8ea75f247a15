#pragma once
// The "webview" family, written once: the core reads the arguments, finds the web view and
// answers; the back end's primitives act on one web view of one of its windows. Places and
// sizes are physical pixels of the window's client area.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/commands_window.h"

namespace orvela::host::commands {

struct Bounds {
  Point position;
  Size size;
};

class WebviewPrimitives {
 public:
  virtual ~WebviewPrimitives() = default;
  using Window = detail::WindowCore;

  // A further web view in the window; it becomes ready later and then loads url.
  virtual Status add(Window& w, const std::string& label, Bounds bounds, std::string url) = 0;
  // Closes it; the window goes with its last web view.
  virtual Status close(Window& w, std::string_view webview) = 0;
  virtual Result<Bounds> bounds(Window& w, std::string_view webview) = 0;
  // The web view keeps what it is given from now on instead of filling the window.
  virtual Status place(Window& w, std::string_view webview, std::optional<Point> position,
                       std::optional<Size> size) = 0;
  // true: it fills the window's client area and follows its size again.
  virtual Status setAutoResize(Window& w, std::string_view webview, bool follow) = 0;
  virtual Status focus(Window& w, std::string_view webview) = 0;
  virtual Result<double> zoom(Window& w, std::string_view webview) = 0;
  virtual Status setZoom(Window& w, std::string_view webview, double zoom) = 0;
  virtual Result<bool> isVisible(Window& w, std::string_view webview) = 0;
  virtual Status setVisible(Window& w, std::string_view webview, bool visible) = 0;
  virtual Status reload(Window& w, std::string_view webview) = 0;
  virtual Result<std::string> documentTitle(Window& w, std::string_view webview) = 0;
  virtual Status toggleDevtools(Window& w, std::string_view webview) = 0;
};

void addWebviewCommands(CommandRegistry& registry, std::shared_ptr<WebviewPrimitives> primitives);

}  // namespace orvela::host::commands
