#pragma once
// The stand-in engine (tests/win32/standin/) as the installed WebView2 runtime of this session's
// prefix: laid out as an installed runtime, and named by the registry value the loader reads.

#include <windows.h>

#include <string>

#include "tests/win32/support/files.h"

namespace orvela::test {

inline constexpr wchar_t kRuntimeClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

inline std::wstring tempFolder() {
  wchar_t temp[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp, n);
}

// Copies the stand-in DLL (built at `standin`) into <temp>\<name>\120.0.2210.91\EBWebView\x64;
// the runtime's folder, for registerRuntime.
inline std::wstring installStandIn(const std::string& standin, const std::wstring& name) {
  const std::wstring base = tempFolder() + name;
  const std::wstring root = base + L"\\120.0.2210.91";
  for (const std::wstring& folder : {base, root, root + L"\\EBWebView", root + L"\\EBWebView\\x64"})
    CreateDirectoryW(folder.c_str(), nullptr);
  CopyFileW(windowsPath(standin).c_str(),
            (root + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll").c_str(), FALSE);
  return root;
}

inline bool registerRuntime(const std::wstring& folder) {
  return RegSetKeyValueW(
             HKEY_CURRENT_USER, kRuntimeClientState, L"EBWebView", REG_SZ, folder.c_str(),
             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

inline void unregisterRuntime() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRuntimeClientState, 0, KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return;
  RegDeleteValueW(key, L"EBWebView");
  RegCloseKey(key);
}

}  // namespace orvela::test
