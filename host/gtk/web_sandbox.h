#pragma once
// The web processes' confinement: WebKitGTK's bubblewrap sandbox, turned on where it can run.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace orvela::host::gtk {

// Turns the sandbox of context on when bubblewrap and xdg-dbus-proxy are installed and this
// system lets bubblewrap make its namespaces and reach the session's buses, with writable the
// only folders of the user's it may write and readable ones it may only read (those that
// exist); otherwise says so once on stderr and leaves the web processes as they are. Before the
// first web process starts.
void confineWebProcesses(WebKitWebContext* context, const std::vector<std::string>& writable,
                         const std::vector<std::string>& readable);

}  // namespace orvela::host::gtk
