#pragma once
// The system's text for a Win32 error code, for error descriptions.

#include <windows.h>

#include <string>

namespace orvela::host::win32 {

// "<text> (error <code>)"; just "error <code>" when the system has no text for it.
std::string systemErrorText(DWORD code);

}  // namespace orvela::host::win32
