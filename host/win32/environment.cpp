#include "host/win32/environment.h"

#include <windows.h>

#include "host/win32/utf16.h"

namespace orvela::host::win32 {

std::optional<std::string> environmentUtf8(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size() + 1));
    if (n == 0) {
      // Unset, or set to the empty text.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      value.clear();
      break;
    }
    if (n <= value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n - 1);  // n counts the terminating NUL when the buffer was too small
  }
  return toUtf8Strict(value);
}

}  // namespace orvela::host::win32
