#pragma once
// Small files of the program's own, private to the user: written whole or not at all.

#include <cstddef>
#include <string>
#include <string_view>

#include "host/base/result.h"

namespace orvela::host {

// Replaces path with bytes: a readable file is either the old one or the new one, never a part.
// The file is readable and writable by the user alone (0600 on POSIX).
Status writeFileAtomically(const std::string& path, std::string_view bytes);

// The file's bytes; an error when it cannot be read or holds more than maxBytes.
Result<std::string> readSmallFile(const std::string& path, std::size_t maxBytes);

}  // namespace orvela::host
