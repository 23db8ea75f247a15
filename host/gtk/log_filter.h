#pragma once
// GLib's log messages of this process pass through a RepeatFilter before they reach stderr.

namespace orvela::host::gtk {

// Installs the filter as the process's log writer; once, before anything logs.
void collapseRepeatedLogMessages();

}  // namespace orvela::host::gtk
