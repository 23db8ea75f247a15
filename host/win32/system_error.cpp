/*
 * Asks the system for an error code's message, trims the line end and full stop, and appends the
 * number.
 */
#include "host/win32/system_error.h"

#include "host/win32/utf16.h"

namespace orvela::host::win32 {

std::string systemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // When no message is found, n is 0 and text stays null; LocalFree accepts null.
  std::wstring message(text != nullptr ? text : L"", n);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  const std::string number = "error " + std::to_string(code);
  return message.empty() ? number : toUtf8(message) + " (" + number + ")";
}

}  // namespace orvela::host::win32
