/*
 * Finds the installed WebView2 runtime through the registry, loads its engine DLL and calls the
 * DLL's export to start creating an environment. createEnvironment runs the whole chain:
 * findInstalledRuntime yields the folder, version and DLL path, the version is checked,
 * Engine::load resolves the export, and startEnvironment calls it. A step that fails ends the
 * chain with its own described error. The calling thread should already hold an Apartment; a
 * missing one shows up only in the export's result.
 */
#include "host/win32/webview2/loader.h"

#include <objbase.h>

#include <utility>
#include <vector>

#include "host/win32/webview2/hresult.h"
#include "host/win32/webview2/strings.h"

namespace orvela::webview2 {

namespace {

// EdgeUpdate's client id of the WebView2 Runtime (the Stable channel).
constexpr wchar_t kStableClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

#if defined(__aarch64__) || defined(_M_ARM64)
// Names the subfolder with the engine for this build's architecture, since a process cannot load a
// DLL built for an incompatible one.
constexpr wchar_t kArch[] = L"arm64";
#elif defined(__x86_64__) || defined(_M_X64)
constexpr wchar_t kArch[] = L"x64";
#else
constexpr wchar_t kArch[] = L"x86";
#endif

// Closes its key on scope exit, and does nothing when opening failed and key_ stayed null. put
// does not close a key already held, so use it once per object.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* put() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A REG_SZ value, or empty when the key or value is missing or not a string.
std::wstring readString(HKEY root, const wchar_t* subkey, const wchar_t* name) {
  RegistryKey key;
  // EdgeUpdate writes to the 32-bit view of the machine hive; the user hive has only one.
  if (RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS)
    return {};
  // The size is asked for first and the value read second, so the value can grow between the
  // calls. Four tries bound the loop, after which it counts as missing.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD bytes = 0;
    if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
      return {};
    // One spare character on top of the reported size: 22 bytes give 12 characters, so 24 bytes
    // are offered.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1);
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status =
        RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
    if (status == ERROR_MORE_DATA) continue;  // it grew in between
    if (status != ERROR_SUCCESS) return {};
    return std::wstring(buffer.data());
  }
  return {};
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HRESULT lastError() {
  const DWORD error = GetLastError();
  // HRESULT_FROM_WIN32(0) is S_OK, so a zero error code becomes E_FAIL to keep the result a
  // failure.
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

host::Result<Apartment> Apartment::enter() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // A failed CoInitializeEx must not be paired with CoUninitialize, so both error paths return
  // before an Apartment exists.
  if (hr == RPC_E_CHANGED_MODE)
    return hresultError("the main thread is already in a multi-threaded COM apartment", hr);
  if (FAILED(hr)) return hresultError("COM cannot be initialised on the main thread", hr);
  Apartment apartment;
  apartment.owned_ = true;  // S_FALSE too: every successful call needs its CoUninitialize
  return apartment;
}

Apartment::~Apartment() {
  if (owned_) CoUninitialize();
}

host::Result<RuntimeInstall> findInstalledRuntime() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    std::wstring folder = readString(root, kStableClientState, L"EBWebView");
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (folder.empty()) continue;
    std::wstring dll = folder + L"\\EBWebView\\" + kArch + L"\\EmbeddedBrowserWebView.dll";
    // A value left behind by an uninstalled runtime names a folder that is gone.
    if (!isFile(dll)) continue;
    // Trailing slashes are gone by now, so the last component cannot come out empty: a folder
    // value ending in 110.0.1587.40 and a slash still gives 110.0.1587.40.
    const std::size_t slash = folder.find_last_of(L"\\/");
    std::wstring version = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
    // The first root with an engine file on disk wins, whatever its version.
    return RuntimeInstall{std::move(folder), std::move(version), std::move(dll)};
  }
  return hresultError("no WebView2 runtime is installed", kRuntimeNotFound);
}

host::Result<Engine> Engine::load(const RuntimeInstall& install) {
  // The engine's own dependencies come from its folder and the system's, never the current one.
  HMODULE module =
      LoadLibraryExW(install.engineDll.c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!module)
    return hresultError("the WebView2 runtime " + toUtf8(install.engineDll) + " cannot be loaded",
                        lastError());
  // Pinned as well: nothing may unload it while the runtime's threads may run.
  HMODULE pinned = nullptr;
  // A module handle is the module's base address, so FROM_ADDRESS finds the module without a
  // lookup by name.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(module), &pinned);
  auto create = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(
      reinterpret_cast<void*>(GetProcAddress(module, kCreateEnvironmentExport)));
  if (!create)
    return hresultError(
        "the WebView2 runtime " + toUtf8(install.engineDll) + " has no environment export",
        lastError());
  return Engine(install, create);
}

HRESULT Engine::createEnvironment(
    LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  // true: the runtime checks for a browser process already running on the same data folder.
  return create_(true, 0, userDataFolder, options, handler);
}

bool versionAtLeast(std::wstring_view version, std::wstring_view minimum) {
  auto parts = [](std::wstring_view text, unsigned long long(&out)[4]) {
    for (int i = 0; i < 4; ++i) {
      const std::size_t dot = text.find(L'.');
      const std::wstring_view part = text.substr(0, dot);
      // With nine digits at most, a part stays below 1,000,000,000 and value cannot overflow.
      if (part.empty() || part.size() > 9) return false;
      unsigned long long value = 0;
      for (wchar_t c : part) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<unsigned>(c - L'0');
      }
      out[i] = value;
      // The first three parts must be followed by a dot and the fourth must not: 110.0.1587 fails
      // at i = 2, and 1.2.3.4.5 at i = 3.
      if ((dot == std::wstring_view::npos) != (i == 3)) return false;
      text = dot == std::wstring_view::npos ? std::wstring_view() : text.substr(dot + 1);
    }
    return true;
  };
  unsigned long long have[4], need[4];
  if (!parts(version, have) || !parts(minimum, need)) return false;
  for (int i = 0; i < 4; ++i)
    if (have[i] != need[i]) return have[i] > need[i];
  return true;
}

host::Result<Engine> loadInstalledRuntime() {
  auto install = findInstalledRuntime();
  if (!install) return install.error();
  // Checked before loading, since a loaded engine stays for the life of the process. A folder name
  // that is not four numbers ends here too.
  if (!versionAtLeast(install.value().version, kMinimumRuntimeVersion))
    return host::Error{"the WebView2 Runtime " + toUtf8(install.value().version) +
                       " is too old; version " + toUtf8(kMinimumRuntimeVersion) +
                       " or later is needed"};
  return Engine::load(install.value());
}

host::Status startEnvironment(const Engine& engine, LPCWSTR userDataFolder,
                              ICoreWebView2EnvironmentOptions* options,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const HRESULT hr = engine.createEnvironment(userDataFolder, options, handler);
  // Both codes are failures as well, so they are tested before the general case to get the message
  // about the apartment.
  if (hr == CO_E_NOTINITIALIZED || hr == RPC_E_CHANGED_MODE)
    return hresultError("the WebView2 runtime needs a single-threaded COM apartment", hr);
  if (FAILED(hr))
    return hresultError("the WebView2 runtime " + toUtf8(engine.install().version) +
                            " cannot create its environment",
                        hr);
  return {};
}

host::Status createEnvironment(
    LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  auto engine = loadInstalledRuntime();
  if (!engine) return engine.error();
  // The Engine object ends with this call, but its DLL stays loaded, so the runtime can still
  // finish the work and call the handler later.
  return startEnvironment(engine.value(), userDataFolder, options, handler);
}

}  // namespace orvela::webview2
