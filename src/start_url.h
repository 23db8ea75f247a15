#pragma once
// Start-up decisions of the program: where the main window begins.

#include <optional>
#include <string>
#include <string_view>

#include "host/core/app.h"

namespace orvela {

// The built-in start page: the platform's https page at "/inicio".
std::string builtInStartPage();

// The value of ORVELA_URL as the system holds it: nullopt when unset, and on systems whose
// environment is UTF-16 also when it is not valid Unicode; otherwise its bytes (UTF-8 there).
std::optional<std::string> startUrlSetting();

// The start URL from the value of ORVELA_URL (nullopt when unset): the value unchanged when it
// is valid UTF-8, the empty text included; otherwise the built-in start page.
std::string resolveStartUrl(std::optional<std::string_view> value);

// The first page of the main window: the parsed URL when the start URL is an absolute URL
// (WHATWG URL Standard, no base), otherwise the local page "index.html".
host::FirstPage chooseFirstPage(std::string_view startUrl);

// The main window as the setup hook creates it.
host::WindowAttributes mainWindowAttributes(host::FirstPage firstPage);

// The one-shot setup hook; it owns the start URL and releases it when it has run.
host::SetupHook makeSetupHook(std::string startUrl);

}  // namespace orvela
