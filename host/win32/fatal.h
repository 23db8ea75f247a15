#pragma once
// The end of a start that failed: one line on standard error, then the process ends at once with
// a failure status. No dialog, no unwinding, no clean-up.

#include <string_view>

namespace orvela::host::win32 {

[[noreturn]] void endWithStartupError(std::string_view line);

}  // namespace orvela::host::win32
