#pragma once
// What the running instance does when a later launch hands off to it.

#include <string>
#include <vector>

#include "host/core/app.h"

namespace orvela {

// Brings the window "main" back to the user: restored if minimised, then focused.
void handleSecondLaunch(const host::App& app, std::vector<std::string> args,
                        std::string workingDir);

}  // namespace orvela
