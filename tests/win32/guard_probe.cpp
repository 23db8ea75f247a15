// A program with the Win32 guard and nothing else, for the guard tests: it takes the identifier
// from ORVELA_PROBE_IDENTIFIER and appends one JSON line per event to ORVELA_PROBE_LOG (its role
// at start, every hand-off it receives). A holder runs until its thread gets WM_QUIT.
#include <windows.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/win32/utf16.h"
#include "src/guard/instance_win32.h"

namespace {

// The probe's own settings (test variables, ASCII names): the C runtime's wide lookup.
std::optional<std::string> setting(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (!value) return std::nullopt;
  return orvela::host::win32::toUtf8(value);
}

void log(const nlohmann::json& line) {
  const auto path = setting(L"ORVELA_PROBE_LOG");
  if (!path) return;
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  HANDLE file = CreateFileW(orvela::host::win32::toUtf16(*path).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int wmain() {
  namespace guard = orvela::guard::win32;
  const std::string identifier = setting(L"ORVELA_PROBE_IDENTIFIER").value_or("test.orvela.probe");
  guard::Startup startup =
      guard::startInstance(identifier, [](std::vector<std::string> args, std::string dir) {
        log({{"handoff", {{"dir", dir}, {"args", args}}}, {"pid", GetCurrentProcessId()}});
      });
  const char* role = startup.role == guard::Role::Holder      ? "holder"
                     : startup.role == guard::Role::HandedOff ? "handed-off"
                                                              : "unguarded";
  log({{"role", role}, {"pid", GetCurrentProcessId()}});
  if (startup.role != guard::Role::Holder) return 0;

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  guard::releaseInstance(startup);
  log({{"exit", true}, {"pid", GetCurrentProcessId()}});
  return 0;
}
