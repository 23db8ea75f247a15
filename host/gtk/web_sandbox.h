#pragma once
// The web processes' confinement: WebKitGTK's bubblewrap sandbox, turned on where it can run.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace orvela::host::gtk {

// Turns the sandbox of context on when bubblewrap and xdg-dbus-proxy are installed and this
// system lets bubblewrap make its namespaces, with writable as the only writable folders (those
// that exist); otherwise says so once on stderr and leaves the web processes as they are. Before
// the first web process starts.
void confineWebProcesses(WebKitWebContext* context, const std::vector<std::string>& writable);

}  // namespace orvela::host::gtk
