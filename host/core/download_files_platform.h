#pragma once
// What download_files.cpp asks of its platform half (download_files_posix.cpp,
// download_files_win32.cpp): the system calls, each half its own.
#include <string>

#include "host/base/result.h"

namespace orvela::host::downloads::platform {

// Hidden, and named so a person who finds one left over by a crash knows whose it is.
inline constexpr const char* kStagingPrefix = ".orvela-download-";

// Moves the file from into folder as name, never over anything that bears name: true when it
// moved, false when the name is taken (or was taken meanwhile), an error for any other failure.
Result<bool> moveWithoutReplacing(const std::string& from, const std::string& folder,
                                  const std::string& name);

// Removes the staging folder dir with the files the engine left in it (never folders: the
// engine makes none, and a folder inside keeps the whole).
void removeStagingFolder(const std::string& dir);

}  // namespace orvela::host::downloads::platform
