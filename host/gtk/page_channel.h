#pragma once

#include "host/gtk/gtk_backend.h"

namespace orvela::host::gtk {

// A content manager carrying the bridge for one web view (caller owns the reference).
WebKitUserContentManager* createBridgeContent(GtkWebview& webview);

}  // namespace orvela::host::gtk
