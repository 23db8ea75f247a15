#pragma once
// The local origin is the program's alone: what WebKit is told about its scheme, and the checks
// made before a navigation or a request on it goes ahead. The rule is the core's
// (WindowCore::mayOpen); the engine's own rule for display-isolated schemes comes first.

#include "host/gtk/gtk_backend.h"

namespace orvela::host::gtk {

// Only documents of the local scheme may show, frame or load its URLs.
void isolateLocalScheme(WebKitSecurityManager* security);

// Refuses navigations of the web view (its top frame and its frames, new windows too) that the
// core does not allow.
void guardNavigations(GtkWebview& webview);

// Whether a request on the local scheme may be answered: the web view that asks may open it.
bool mayServeLocal(const GtkBackend& backend, WebKitURISchemeRequest* request);

}  // namespace orvela::host::gtk
