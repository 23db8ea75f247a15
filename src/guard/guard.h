#pragma once
// One running instance per graphical session. A later launch hands its working directory and
// arguments to the running instance and ends with status 0 before any window exists.

#include <functional>
#include <string>
#include <vector>

#include "host/core/app.h"

namespace orvela::guard {

// Runs on the main thread of the first instance, once per later launch.
using SecondLaunchHandler =
    std::function<void(const host::App&, std::vector<std::string> args, std::string workingDir)>;

host::Plugin createGuard(SecondLaunchHandler handler);

}  // namespace orvela::guard
