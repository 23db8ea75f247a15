// How the shell starts another program (the browser, a scheme's or a file's application).
#pragma once

#include <gtk/gtk.h>

#include "host/gtk/gobject_ptr.h"

namespace orvela::host::gtk {

// A launch context on `display` carrying the time of the user's current event (the started
// program may take the focus for it) and the environment the user gave this program, without
// what was set for the web engine alone.
GObjectPtr<GdkAppLaunchContext> launchContext(GdkDisplay* display);

}  // namespace orvela::host::gtk
