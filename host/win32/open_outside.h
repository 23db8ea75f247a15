#pragma once
// Addresses and files handed to the rest of Windows: the user's browser, the application
// registered for a scheme, and whether a saved file may be opened. The rules are the core's
// (host/core/schemes.h, host/core/downloads.h); this is how Windows is asked.

#include <windows.h>

#include <optional>
#include <string>

#include "host/core/new_window.h"

namespace orvela::host::win32 {

// Hands uri to the default browser (OpenIn::DefaultBrowser, web addresses only) or to the
// application registered for its scheme (OpenIn::SystemHandler): only the schemes that go
// without a question (mail, telephone, messages); the window asks about the rest and decides
// which gesture may start one. True when something was started.
bool openOutside(HWND owner, OpenIn where, const std::string& uri);

// Starts the application registered for an address already judged by the core's rules.
// ShellExecute gets the serialised URL with what a command line would split on encoded.
bool handOver(HWND owner, const std::string& address);

// The name of the application Windows would start for scheme (its friendly name, as Windows
// shows it), or nothing when no application is registered for it.
std::optional<std::string> schemeHandlerName(const std::string& scheme);

// Whether the downloads bar may offer to open the saved file at path, downloaded from source:
// judged from the type Windows registered for its extension (and whether Windows itself counts
// the extension as dangerous) and from the file's zone (file_zone.h), as the core's rules say.
bool mayOpenDownloaded(const std::wstring& path, const std::string& source);

}  // namespace orvela::host::win32
