// The part of the GTK back end that lives in the executable: posting to the main loop, and the
// loading of the web engine's part, a module that brings GTK, the display and WebKitGTK when the
// loop is about to run. Debian's GTK and WebKitGTK libraries bind every symbol when they load,
// which costs a launch tens of milliseconds; one that only hands off to the running instance and
// ends needs none of them, nor a display, and links GLib only.

#include <dlfcn.h>
#include <glib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "host/core/backend.h"
#include "host/core/executable_path.h"
#include "host/core/private_files.h"
#include "host/gtk/log_filter.h"
#include "host/gtk/module.h"
#include "host/gtk/renderer.h"

// Where an installed module lives, relative to the installed executable's folder
// (e.g. "../lib/orvela"), so that an install works under any prefix.
#ifndef ORVELA_WEBKIT_MODULE_INSTALL_DIR
#define ORVELA_WEBKIT_MODULE_INSTALL_DIR ""
#endif

// Present when a program links the engine's objects itself (test programs); the shipped
// executable loads them as a module instead.
extern "C" orvela::host::gtk::WebEngine* orvela_create_webkit_backend() __attribute__((weak));

namespace orvela::host::gtk {

namespace {

std::string executableDir() {
  auto exe = executablePath();
  if (!exe) return {};
  auto slash = exe.value().rfind('/');
  return slash == std::string::npos ? std::string() : exe.value().substr(0, slash);
}

// The module beside the executable (build tree), else the installed one.
Result<CreateWebEngine> loadModule() {
  if (orvela_create_webkit_backend) return &orvela_create_webkit_backend;
  const std::string exeDir = executableDir();
  const std::string installed(ORVELA_WEBKIT_MODULE_INSTALL_DIR);
  std::string tried;
  for (const std::string& dir :
       {exeDir, installed.empty() || exeDir.empty() ? std::string() : exeDir + "/" + installed}) {
    if (dir.empty()) continue;
    std::string path = dir + "/" + kWebKitModuleName;
    if (access(path.c_str(), R_OK) != 0) {
      tried += (tried.empty() ? "" : ", ") + path;
      continue;
    }
    // Lazy, as a program's own libraries are bound at start. Deep binding makes the engine's
    // libraries look for their own symbols among themselves before the whole program: WebKit
    // resolves tens of thousands of them at load, and that search order roughly halves the
    // time it takes. Kept open for the life of the process.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!handle) return Error{std::string("cannot load the web engine: ") + dlerror()};
    auto create = reinterpret_cast<CreateWebEngine>(dlsym(handle, kWebKitModuleEntry));
    if (!create) return Error{std::string("the web engine module is incomplete: ") + path};
    return create;
  }
  return Error{"the web engine module is missing (looked for " + tried + ")"};
}

class LoaderBackend final : public detail::Backend {
 public:
  Status init(detail::AppCore& app) override {
    // The display and the toolkit wait for the loop: a launch that only hands its arguments to
    // the running instance ends before then, so it never opens one and needs none.
    app_ = &app;
    // GLib's names for the process, set early so that the toolkit, once it starts, takes them:
    // GDK uses the program name as the windows' instance name and the Wayland app id.
    const Config& config = app.context().config;
    if (!config.identifier.empty()) g_set_prgname(config.identifier.c_str());
    // The human-readable name (sound settings, accessibility); GLib takes it once a process.
    static bool named = false;
    if (!named && !config.productName.empty()) {
      g_set_application_name(config.productName.c_str());
      named = true;
    }
    // Before anything logs and before the engine starts its processes, which inherit both.
    files::restrictNewFiles();
    collapseRepeatedLogMessages();
    return {};
  }

  Status run(std::function<void()> onReady) override {
    if (auto s = ensureEngine(); !s) return s;
    if (quitRequested_) return {};
    return engine_->run(std::move(onReady));
  }

  void quit() override {
    quitRequested_ = true;
    if (engine_) engine_->quit();
  }

  Result<std::shared_ptr<detail::WindowCore>> createWindow(
      detail::AppCore& app, const WindowAttributes& attributes) override {
    if (auto s = ensureEngine(); !s) return s.error();
    return engine_->createWindow(app, attributes);
  }

  void post(std::function<void()> fn) override {
    // The default main context's sources may be added from any thread.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void releaseResources() override {
    if (engine_) engine_->releaseResources();
  }

 private:
  // The engine, and with it the display, comes in when the loop is about to run or a window is
  // wanted, whichever is first; plug-ins have been set up by then.
  // A failure (no display, say) stays: later calls get the same error.
  Status ensureEngine() {
    if (engineFailure_) return *engineFailure_;
    if (engine_) return {};
    if (!app_) return Error{"the host is not set up"};
    Status made = makeEngine();
    if (!made) engineFailure_ = made.error();
    return made;
  }

  Status makeEngine() {
    // Before WebKit loads: it reads the renderer from the environment as it starts.
    chooseRenderer();
    auto create = loadModule();
    if (!create) return create.error();
    engine_.reset(create.value()());
    if (!engine_) return Error{"the web engine could not be set up"};
    return engine_->init(*app_);
  }

  detail::AppCore* app_ = nullptr;
  std::unique_ptr<WebEngine> engine_;
  std::optional<Error> engineFailure_;
  bool quitRequested_ = false;
};

}  // namespace

}  // namespace orvela::host::gtk

namespace orvela::host::detail {
std::unique_ptr<Backend> makeDefaultBackend() {
  return std::make_unique<gtk::LoaderBackend>();
}
}  // namespace orvela::host::detail
