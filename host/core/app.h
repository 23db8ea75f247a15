#pragma once
// The web-view application host: builder, application handle and windows. Engine-neutral:
// nothing here names a toolkit or a web engine.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "host/base/result.h"
#include "host/core/context.h"

namespace orvela::host {

namespace detail {
class AppCore;
class WindowCore;
}  // namespace detail

// Events of the run loop that plug-ins see.
enum class RunEvent {
  Ready,          // the loop runs and the setup hook has been called
  ExitRequested,  // the last window has closed and the loop has ended
  Exit,           // the loop has ended; the process ends right after the hooks
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// The first page of a window: an absolute URL, or a local page path served on the local origin.
struct FirstPage {
  enum class Kind { External, Local };
  Kind kind = Kind::Local;
  std::string location;

  static FirstPage external(std::string href) { return {Kind::External, std::move(href)}; }
  static FirstPage local(std::string path) { return {Kind::Local, std::move(path)}; }
};

struct WindowAttributes {
  std::string label;
  FirstPage firstPage;
  std::string title;
  LogicalSize innerSize{800, 600};
  std::optional<LogicalSize> minInnerSize;
  std::optional<Image> icon;  // the context's default icon when absent
};

// A web-view window; copies refer to the same window. Operations on a closed window fail.
class Window {
 public:
  const std::string& label() const;
  Status restoreIfMinimised() const;
  Status setFocus() const;
  Result<std::string> title() const;
  bool isOpen() const;

  explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}
  const std::shared_ptr<detail::WindowCore>& core() const { return core_; }

 private:
  std::shared_ptr<detail::WindowCore> core_;
};

// The running application; cheap to copy, every copy is the same application.
class App {
 public:
  const std::string& identifier() const;
  const Context& context() const;

  // One value per type: stored only when none of that type is there yet.
  template <class T>
  bool manage(T value) const {
    return storeState(typeid(T), std::make_shared<T>(std::move(value)));
  }
  template <class T>
  T* state() const {
    return static_cast<T*>(lookupState(typeid(T)));
  }

  Result<Window> createWindow(WindowAttributes attributes) const;
  // The window holding the web view `label`, when every web view of that window bears the
  // window's own label.
  std::optional<Window> webviewWindow(std::string_view label) const;
  std::vector<Window> windows() const;

  // The activation token (XDG activation, X11 startup notification) of a launch that handed
  // off: the next Window::setFocus() presents it, so that a window manager that prevents focus
  // stealing lets the window come forward. Used once; an empty one clears it.
  void setActivationToken(std::string token) const;

  // Runs fn on the main thread, soon and in the order posted. Callable from any thread; once
  // the loop has ended nothing posted runs.
  void post(std::function<void()> fn) const;

  // Releases what the host holds in the system (display connection, engine processes) before a
  // process that never runs its loop is ended.
  void releaseResources() const;

  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  bool storeState(std::type_index type, std::shared_ptr<void> value) const;
  void* lookupState(std::type_index type) const;

  std::shared_ptr<detail::AppCore> core_;
};

struct Plugin {
  std::string name;
  std::function<Status(const App&)> setup;            // once, before the loop runs
  std::function<void(const App&, RunEvent)> onEvent;  // every run event, Exit included
};

using SetupHook = std::function<Status(const App&)>;

class Builder {
 public:
  static Builder withDefaults();

  Builder& plugin(Plugin plugin);
  Builder& setup(SetupHook hook);

  // Builds the host and runs the loop on the calling thread. On success it does not return:
  // after the last window has closed and every plug-in saw RunEvent::Exit, the process exits
  // with status 0, or with the code the application was asked to exit with. It returns an error
  // when the host cannot be built or the setup hook fails; the caller ends the process.
  Error run(Context context) &&;

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
};

}  // namespace orvela::host
