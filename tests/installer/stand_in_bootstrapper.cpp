// Stands in for Microsoft's WebView2 bootstrapper in the installer tests: served by the loopback
// server, downloaded and started by the installer. It appends one line (UTF-8) to the file named
// by ORVELA_TEST_BOOTSTRAPPER_LOG: its own path, a tab, its arguments; then acts as
// ORVELA_TEST_BOOTSTRAPPER_MODE says:
//   install  (or unset) registers a per-user runtime, as the real one does: the value pv of the
//            runtime's client key in HKCU; exit status 0
//   old      registers a runtime older than any the program runs on (109.0.1518.78)
//   noop     changes nothing and still exits with 0, like a bootstrapper that gave up quietly
#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>

namespace {

constexpr wchar_t kClientKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kVersion[] = L"120.0.2210.91";
constexpr wchar_t kOldVersion[] = L"109.0.1518.78";

std::wstring env(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, ARRAYSIZE(buffer));
  return n > 0 && n < ARRAYSIZE(buffer) ? std::wstring(buffer, n) : std::wstring();
}

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};

bool appendLine(const std::wstring& path, const std::wstring& line) {
  std::unique_ptr<void, HandleCloser> file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                                       FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    return false;
  }
  const std::wstring text = line + L"\n";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  return WriteFile(file.get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) &&
         written == utf8.size();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 10;
  std::wstring line(self, length);
  line += L"\t";
  for (int i = 1; i < argc; ++i) line += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
  const std::wstring log = env(L"ORVELA_TEST_BOOTSTRAPPER_LOG");
  if (log.empty() || !appendLine(log, line)) return 10;

  const std::wstring mode = env(L"ORVELA_TEST_BOOTSTRAPPER_MODE");
  if (mode == L"noop") return 0;
  const wchar_t* version = mode == L"old" ? kOldVersion : kVersion;
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, kClientKey, L"pv", REG_SZ, version,
                      static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
  return status == ERROR_SUCCESS ? 0 : 11;
}
