/*
 * Asks the system for the running program's path, through GetModuleFileNameW on Windows and the
 * /proc/self/exe link elsewhere.
 */
#include "host/core/executable_path.h"

#ifdef _WIN32
#include <windows.h>

#include "host/base/utf16.h"
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace orvela::host {

Result<std::string> executablePath() {
#ifdef _WIN32
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return Error{"the program's path is unknown"};
    // A path that filled the buffer may have been cut short.
    if (n < path.size()) {
      path.resize(n);
      return utf16::toUtf8(
          std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()));
    }
    // The buffer doubles from MAX_PATH; a path that still fills one of at least 32768 characters
    // ends the search.
    if (path.size() >= 32768) return Error{"the program's path is too long"};
    path.resize(path.size() * 2);
  }
#else
  char path[PATH_MAX];
  // readlink adds no terminating null, so n alone gives the length of the string.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return Error{"the program's path is unknown"};
  return std::string(path, static_cast<std::size_t>(n));
#endif
}

}  // namespace orvela::host
