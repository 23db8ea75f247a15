/*
 * Prepares the launch context for starting another program: it is stamped with the current event's
 * time, and one renderer variable is dropped from the child's environment.
 */
#include "host/gtk/shell_launch.h"

#include "host/gtk/renderer.h"

namespace orvela::host::gtk {

GObjectPtr<GdkAppLaunchContext> launchContext(GdkDisplay* display) {
  GObjectPtr<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(display));
  gdk_app_launch_context_set_timestamp(context.get(), gtk_get_current_event_time());
  // Unset on the context alone, so this process keeps its own copy.
  if (rendererVariableIsOurs()) {
    g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(context.get()),
                                  "WEBKIT_DISABLE_DMABUF_RENDERER");
  }
  return context;
}

}  // namespace orvela::host::gtk
