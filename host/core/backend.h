#pragma once
// What a back end (a toolkit plus a web engine) provides to the engine-neutral core. Only the
// core and the back ends include this header.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/commands.h"
#include "host/core/host.h"

namespace orvela::host::detail {

class AppCore;

// One top-level window with its web views, owned by the back end.
class WindowCore {
 public:
  virtual ~WindowCore() = default;
  const std::string& label() const { return label_; }
  virtual std::vector<std::string> webviewLabels() const = 0;
  virtual bool isOpen() const = 0;
  virtual Status restoreIfMinimised() = 0;
  virtual Status setFocus() = 0;
  virtual Result<std::string> title() const = 0;
  // Runs a script in the page of one of the window's web views; nothing comes back.
  virtual void runPageScript(std::string_view webviewLabel, const std::string& script) = 0;

 protected:
  explicit WindowCore(std::string label) : label_(std::move(label)) {}

 private:
  std::string label_;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Readies the back end; it may connect to the window system only once run() or
  // createWindow() needs it. Nothing is shown yet.
  virtual Status init(AppCore& app) = 0;
  // Runs the loop on the calling thread until quit(); onReady runs once the loop is running.
  // An error means the loop could not start.
  virtual Status run(std::function<void()> onReady) = 0;
  virtual void quit() = 0;
  // Creates and shows the window at once; the back end reports its end through
  // AppCore::windowClosed.
  virtual Result<std::shared_ptr<WindowCore>> createWindow(AppCore& app,
                                                           const WindowAttributes& attributes) = 0;
#ifndef _WIN32
  virtual FdWatch watchReadable(int fd, std::function<void()> onReadable) = 0;
#endif
  virtual void releaseResources() = 0;
};

// The back end linked into this program.
std::unique_ptr<Backend> makeDefaultBackend();

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(Context context, std::unique_ptr<Backend> backend)
      : context_(std::move(context)), backend_(std::move(backend)) {
    addCoreCommands(commands_);
  }

  const Context& context() const { return context_; }
  Backend& backend() { return *backend_; }
  CommandRegistry& commands() { return commands_; }

  bool storeState(std::type_index type, std::shared_ptr<void> value);
  void* lookupState(std::type_index type) const;

  Result<Window> createWindow(const WindowAttributes& attributes);
  std::optional<Window> webviewWindow(std::string_view label) const;
  std::vector<Window> windows() const;
  // The registry's own reference to a window, or null once it has closed.
  std::shared_ptr<WindowCore> sharedWindow(const WindowCore* window) const;
  // Called by the back end when a window is gone; the last one ends the loop.
  void windowClosed(WindowCore* window);

  void setPlugins(std::vector<Plugin> plugins) { plugins_ = std::move(plugins); }
  // The status the process ends with once the loop is over (0 unless the application asked).
  void setExitCode(int code) { exitCode_ = code; }
  int exitCode() const { return exitCode_; }
  void emit(const App& app, RunEvent event);

 private:
  Context context_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> state_;
  std::vector<std::shared_ptr<WindowCore>> windows_;
  std::vector<Plugin> plugins_;
  CommandRegistry commands_;
  int exitCode_ = 0;
};

}  // namespace orvela::host::detail
