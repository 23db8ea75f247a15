#pragma once
// The display connection of the GTK back end. The web engine module opens it when the loop is
// about to run, so that a launch that only hands off to the running instance never needs one.

#include "host/base/result.h"
#include "host/core/context.h"

namespace orvela::host::gtk {

// Initialises GTK on the display, with the windows' class taken from the identifier. An error
// names the display that could not be opened.
Status openDisplay(const Config& config);

// Flushes and closes the display, when one is open.
void closeDisplay();

}  // namespace orvela::host::gtk
