#pragma once

#include "host/gtk/gtk_backend.h"

namespace orvela::host::gtk {

// A content manager carrying the bridge for the window's web view (caller owns the reference).
WebKitUserContentManager* createBridgeContent(GtkWindowCore& window);

}  // namespace orvela::host::gtk
