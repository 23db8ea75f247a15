#pragma once
// Finding and loading the installed WebView2 runtime without Microsoft's loader DLL, and the
// single-threaded COM apartment its objects live in.
//
// The runtime's folder comes from the registry only: no environment variable (such as
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER) can point this program at other binaries.

#include <windows.h>

#include <string>

#include "host/base/result.h"
#include "host/win32/webview2/webview2.h"

namespace orvela::webview2 {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): the documented result when no runtime is installed.
inline constexpr HRESULT kRuntimeNotFound =
    MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_FILE_NOT_FOUND);

// The calling thread's single-threaded apartment, held for the object's life. Enter it on the
// main thread before any WebView2 call: every runtime callback arrives on this thread.
class Apartment {
 public:
  static host::Result<Apartment> enter();

  Apartment(Apartment&& other) noexcept : owned_(other.owned_) { other.owned_ = false; }
  Apartment& operator=(Apartment&&) = delete;
  Apartment(const Apartment&) = delete;
  ~Apartment();

 private:
  Apartment() = default;
  bool owned_ = false;
};

struct RuntimeInstall {
  std::wstring folder;     // the registry's EBWebView value, ending in the runtime's version
  std::wstring version;    // that last component
  std::wstring engineDll;  // <folder>\EBWebView\<arch>\EmbeddedBrowserWebView.dll
};

// The installed evergreen runtime (Stable channel), machine-wide first, then per user. Without
// one the error says so and names kRuntimeNotFound.
host::Result<RuntimeInstall> findInstalledRuntime();

// The engine DLL of an install, loaded and kept for the rest of the process (the runtime may run
// threads of its own after its last object is released, so it is never unloaded).
class Engine {
 public:
  static host::Result<Engine> load(const RuntimeInstall& install);

  // Starts creating an environment for the installed runtime; the handler runs later, on this
  // thread. The result is the export's own.
  HRESULT createEnvironment(
      LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

  const RuntimeInstall& install() const { return install_; }

 private:
  Engine(RuntimeInstall install, CreateWebViewEnvironmentWithOptionsInternalFn create)
      : install_(std::move(install)), create_(create) {}

  RuntimeInstall install_;
  CreateWebViewEnvironmentWithOptionsInternalFn create_;
};

// Finds and loads the runtime, then starts creating an environment; every failure is described
// with its HRESULT. On success the handler will be called exactly once.
host::Status createEnvironment(LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace orvela::webview2
