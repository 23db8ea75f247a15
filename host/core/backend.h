#pragma once
// What a back end (a toolkit plus a web engine) provides to the engine-neutral core, and what the
// core offers it in return. Only the core and the back ends include this header.
//
// A back end (host/<name>/, chosen with the CMake cache variable ORVELA_BACKEND) defines:
// - detail::makeDefaultBackend(), the Backend below;
// - a WindowCore subclass for its windows: the window operations and the page transport
//   (loadUrl, evaluateScript, postText, closeWindow);
// - loadDefaultWindowIcon() (host/core/window_icon.h);
// - the bridge commands that need its toolkit, registered from Backend::init();
// - in host/<name>/CMakeLists.txt, the library target orvela_backend (what linking the core
//   brings along) and the CMake function orvela_link_backend(<executable>) with the link steps
//   the program needs (called by src/CMakeLists.txt).
// It reports to the core through WindowCore's webview*/page* calls and AppCore::windowClosed.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/app.h"
#include "host/core/commands.h"

namespace orvela::host::detail {

class AppCore;

// One top-level window with its web views, owned by the back end. The core keeps, per web view,
// whether it is ready, what waits for it, and the address of the document it shows.
class WindowCore {
 public:
  virtual ~WindowCore() = default;
  const std::string& label() const { return label_; }
  AppCore& app() const { return app_; }

  // --- Window operations (back end) ---
  virtual bool isOpen() const = 0;
  virtual Status restoreIfMinimised() = 0;
  virtual Status setFocus() = 0;
  virtual Result<std::string> title() const = 0;

  // --- What the core offers; a web view that is not ready yet holds these back, in order ---
  // The window's web views, the first one first, ready or not.
  std::vector<std::string> webviewLabels() const;
  bool hasWebview(std::string_view webview) const;
  bool isReady(std::string_view webview) const;
  // Opens url in the web view.
  void navigate(std::string_view webview, std::string url);
  // Runs a script in the web view's page; nothing comes back.
  void runScript(std::string_view webview, std::string script);
  // Hands a text to the bridge of the web view's page (replies and events).
  void sendToPage(std::string_view webview, std::string text);
  // The address of the document the web view shows, as last reported; empty before the first.
  std::string committedUrl(std::string_view webview) const;

  // --- What the back end reports ---
  // A web view is being made; it is not ready until webviewReady().
  void webviewAdded(std::string webview);
  // The web view can take navigation, scripts and texts: whatever waited goes out now.
  void webviewReady(std::string_view webview);
  // The web view could not be made. The window goes with its last web view; when the window
  // was made while the application started, the start fails with this error.
  void webviewFailed(std::string_view webview, Error error);
  // The web view is gone (closed, or its window destroyed).
  void webviewRemoved(std::string_view webview);
  // A navigation committed: a new document shows url. Only a committed load changes what the
  // bridge judges calls by: the old document may go on posting after a navigation starts.
  void pageCommitted(std::string_view webview, std::string url);
  // The page posted a text to the bridge. The command it carries may close this web view or
  // its window: the back end must not use them after this returns without checking.
  void pageMessage(std::string_view webview, std::string_view text);

 protected:
  WindowCore(AppCore& app, std::string label) : app_(app), label_(std::move(label)) {}

  // --- Page transport (back end); the core calls these for ready web views only ---
  virtual void loadUrl(std::string_view webview, const std::string& url) = 0;
  virtual void evaluateScript(std::string_view webview, const std::string& script) = 0;
  virtual void postText(std::string_view webview, const std::string& text) = 0;
  // Closes the window; its end comes back through AppCore::windowClosed.
  virtual void closeWindow() = 0;

 private:
  struct Queued {
    enum class Kind { Navigate, Script, Text };
    Kind kind;
    std::string text;
  };
  struct Channel {
    std::string label;
    bool ready = false;
    // A navigation went out from the queue; what was queued after it waits for its document.
    bool awaitingCommit = false;
    std::vector<Queued> queue;
    std::string committedUrl;
  };
  Channel* channel(std::string_view webview);
  const Channel* channel(std::string_view webview) const;
  void enqueue(std::string_view webview, Queued item);
  void flush(Channel& channel);

  AppCore& app_;
  std::string label_;
  std::vector<Channel> channels_;
  bool madeAtStart_ = false;
  friend class AppCore;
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
  // Creates and shows the window with its first web view (labelled like the window), reported
  // through webviewAdded; the web view may become ready only later. The core opens the first
  // page. The back end reports the window's end through AppCore::windowClosed.
  virtual Result<std::shared_ptr<WindowCore>> createWindow(AppCore& app,
                                                           const WindowAttributes& attributes) = 0;
  // Runs fn on the main thread soon, in order; callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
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

  // For the back end's setFocus(): the token of the launch being handled (see App).
  void setActivationToken(std::string token) { activationToken_ = std::move(token); }
  std::string takeActivationToken() { return std::exchange(activationToken_, {}); }

  void setPlugins(std::vector<Plugin> plugins) { plugins_ = std::move(plugins); }
  // The status the process ends with once the loop is over (0 unless the application asked).
  void setExitCode(int code) { exitCode_ = code; }
  int exitCode() const { return exitCode_; }
  void emit(const App& app, RunEvent event);

  // While the setup hook runs: windows made then belong to the start, and a failure to make
  // their web view later still fails the start.
  void setStarting(bool starting) { starting_ = starting; }
  // Ends the loop; the run then returns this error as a failure to start.
  void failStart(Error error);
  const std::optional<Error>& startFailure() const { return startFailure_; }

 private:
  Context context_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> state_;
  std::vector<std::shared_ptr<WindowCore>> windows_;
  std::vector<Plugin> plugins_;
  CommandRegistry commands_;
  int exitCode_ = 0;
  bool starting_ = false;
  std::optional<Error> startFailure_;
  std::string activationToken_;
};

}  // namespace orvela::host::detail
