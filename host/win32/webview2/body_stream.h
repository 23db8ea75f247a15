#pragma once
// A response body for WebResourceRequested, as the runtime wants it: an agile stream (the
// runtime may read it from a thread of its own) over bytes it owns, read-only.

#include <windows.h>

#include <objidl.h>

#include <string>

#include "host/win32/webview2/com_ptr.h"

namespace orvela::webview2 {

// Null when memory runs out.
ComPtr<IStream> makeBodyStream(std::string bytes);

}  // namespace orvela::webview2
