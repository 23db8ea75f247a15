#pragma once
// Finding and loading the installed WebView2 runtime without Microsoft's loader DLL, and the
// single-threaded COM apartment its objects live in.
//
// The runtime's folder comes from the registry only: no environment variable (such as
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER) can point this program at other binaries.

#include <windows.h>

#include <string>
#include <string_view>

#include "host/base/result.h"
#include "host/win32/webview2/webview2.h"

namespace orvela::webview2 {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): the documented result when no runtime is installed.
inline constexpr HRESULT kRuntimeNotFound =
    MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_FILE_NOT_FOUND);

// The first runtime whose SDK has custom schemes (ICoreWebView2EnvironmentOptions4, SDK
// 1.0.1587.40): the local origin exists only with them. The installer checks the same minimum.
inline constexpr wchar_t kMinimumRuntimeVersion[] = L"110.0.1587.40";

// Whether a version "a.b.c.d" is at least minimum, part by part as numbers. A version that is not
// four dot-separated numbers is never enough.
bool versionAtLeast(std::wstring_view version, std::wstring_view minimum);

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

// The installed runtime, checked against kMinimumRuntimeVersion by the version its folder
// names (never by what the runtime does later), and its engine loaded.
host::Result<Engine> loadInstalledRuntime();

// Starts creating an environment on a loaded engine; the export's failures are described with
// their HRESULT. On success the handler will be called exactly once: later on this thread's loop,
// or already before this returns (a runtime may do either).
host::Status startEnvironment(const Engine& engine, LPCWSTR userDataFolder,
                              ICoreWebView2EnvironmentOptions* options,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// loadInstalledRuntime, then startEnvironment.
host::Status createEnvironment(LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace orvela::webview2
