// The part of the GTK back end that lives in the executable: display connection, main-loop
// watches and clean-up. The web engine's part is a module loaded only when the loop is about
// to run. WebKitGTK's libraries resolve tens of thousands of symbols when they load, which
// would otherwise make every launch pay for a web engine, even a later launch that only hands
// off to the running instance and ends.

#include <dlfcn.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "host/core/backend.h"
#include "host/core/private_files.h"
#include "host/gtk/log_filter.h"
#include "host/gtk/module.h"

#ifndef ORVELA_WEBKIT_MODULE_FALLBACK_DIR
#define ORVELA_WEBKIT_MODULE_FALLBACK_DIR ""
#endif

// Present when a program links the engine's objects itself (test programs); the shipped
// executable loads them as a module instead.
extern "C" orvela::host::gtk::WebEngine* orvela_create_webkit_backend() __attribute__((weak));

namespace orvela::host::gtk {

namespace {

std::string executableDir() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(n));
  auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// The module beside the executable (build tree, portable install), else the installed one.
Result<CreateWebEngine> loadModule() {
  if (orvela_create_webkit_backend) return &orvela_create_webkit_backend;
  std::string tried;
  for (const std::string& dir : {executableDir(), std::string(ORVELA_WEBKIT_MODULE_FALLBACK_DIR)}) {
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
    app_ = &app;
    // Before anything logs and before the engine starts its processes, which inherit both.
    files::restrictNewFiles();
    collapseRepeatedLogMessages();
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return Error{std::string("cannot open the display") +
                   (display && *display ? std::string(" ") + display : std::string(" (none set)"))};
    }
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

  FdWatch watchReadable(int fd, std::function<void()> onReadable) override {
    auto* callback = new std::function<void()>(std::move(onReadable));
    guint id = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition, gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_CONTINUE;
        },
        callback, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return FdWatch([id] { g_source_remove(id); });
  }

  void releaseResources() override {
    if (engine_) engine_->releaseResources();
    if (GdkDisplay* display = gdk_display_get_default()) {
      gdk_display_flush(display);
      gdk_display_close(display);
    }
  }

 private:
  // The engine comes in when the loop is about to run or a window is wanted, whichever is
  // first; plug-ins have been set up by then.
  Status ensureEngine() {
    if (engine_) return {};
    if (!app_) return Error{"the host is not set up"};
    auto create = loadModule();
    if (!create) return create.error();
    engine_.reset(create.value()());
    if (!engine_) return Error{"the web engine could not be set up"};
    return engine_->init(*app_);
  }

  detail::AppCore* app_ = nullptr;
  std::unique_ptr<WebEngine> engine_;
  bool quitRequested_ = false;
};

}  // namespace

}  // namespace orvela::host::gtk

namespace orvela::host::detail {
std::unique_ptr<Backend> makeDefaultBackend() {
  return std::make_unique<gtk::LoaderBackend>();
}
}  // namespace orvela::host::detail
