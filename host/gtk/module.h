#pragma once
// The contract between the executable and the web engine module it loads.

#include "host/core/backend.h"

namespace orvela::host::gtk {

inline constexpr const char* kWebKitModuleName = "orvela-webkit.so";
inline constexpr const char* kWebKitModuleEntry = "orvela_create_webkit_backend";

// Makes the engine's back end; the display is open already. The caller owns the result.
using CreateWebKitBackend = detail::Backend* (*)();

}  // namespace orvela::host::gtk
