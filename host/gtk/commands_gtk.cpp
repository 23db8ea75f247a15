// Bridge commands that need GTK or WebKit.

#include "host/gtk/gtk_backend.h"

namespace orvela::host::gtk {

void addGtkCommands(CommandRegistry&, GtkBackend&) {}

}  // namespace orvela::host::gtk
