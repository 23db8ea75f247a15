#pragma once
// The path of the running program's executable, as the system reports it.

#include <string>

#include "host/base/result.h"

namespace orvela::host {

Result<std::string> executablePath();

}  // namespace orvela::host
