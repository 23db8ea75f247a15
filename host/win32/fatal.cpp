#include "host/win32/fatal.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace orvela::host::win32 {

void endWithStartupError(std::string_view line) {
  // Straight to the handle: a GUI program's C runtime may have no stream for it. The bytes are
  // UTF-8; where nothing is attached the write fails and nothing else happens.
  const std::string text = std::string(line) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
  TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
  ExitProcess(EXIT_FAILURE);
}

}  // namespace orvela::host::win32
