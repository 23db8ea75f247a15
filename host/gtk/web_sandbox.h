#pragma once
// The web processes' confinement: WebKitGTK's bubblewrap sandbox, turned on where it can run.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace orvela::host::gtk {

// Finds out, in a thread of its own, whether the sandbox can run here: one run of bubblewrap and
// a question to the session bus, a few milliseconds that the first page need not wait for when
// this starts before the toolkit does. Later calls do nothing. Reads the environment on the
// calling thread.
void startSandboxTrial();

// Turns the sandbox of context on when bubblewrap and xdg-dbus-proxy are installed and this
// system lets bubblewrap make its namespaces and reach the session's buses, with writable the
// only folders of the user's it may write and readable ones it may only read (those that
// exist); otherwise says so once on stderr and leaves the web processes as they are. Before the
// first web process starts. Waits for the trial (and starts it when nothing did).
void confineWebProcesses(WebKitWebContext* context, const std::vector<std::string>& writable,
                         const std::vector<std::string>& readable);

}  // namespace orvela::host::gtk
