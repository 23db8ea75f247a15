#pragma once
// The bridge's transport on WebKitGTK: the page script at document start, and a script message
// channel that hands what pages post to the core.

#include "host/gtk/gtk_backend.h"

namespace orvela::host::gtk {

// The script world the page script, its channel and the texts sent to pages share. Null is the
// page's own world; a named world would keep the channel out of the page's reach.
inline constexpr const char* kBridgeWorld = nullptr;

// A content manager carrying the bridge for one web view (caller owns the reference).
WebKitUserContentManager* createBridgeContent(GtkWebview& webview);

}  // namespace orvela::host::gtk
