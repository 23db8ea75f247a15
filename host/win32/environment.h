#pragma once
// The process environment as Windows holds it: wide text, names matched without regard to case.

#include <optional>
#include <string>

namespace orvela::host::win32 {

// The variable's value in UTF-8; nothing when it is unset or its value is not valid UTF-16 (it
// holds a lone surrogate). An empty value is a value.
std::optional<std::string> environmentUtf8(const wchar_t* name);

}  // namespace orvela::host::win32
