#pragma once
// The web engine's profile belongs to the user alone: what the program and its engine create is
// private from the start, and an existing profile that others can read is closed again.
#ifdef _WIN32

#include <string>

#include "host/base/result.h"

namespace orvela::host::files {

// Creates the folder (path in UTF-8) and its missing parents for the user alone: a protected
// DACL that grants full control to the user and to SYSTEM, inherited by everything made inside,
// so the engine's files are private from the start. An existing folder of the user's gets the
// same DACL, which Windows hands down to what is inside. A folder that another user owns is
// refused and left as it is.
Status makePrivateFolder(const std::string& path);

}  // namespace orvela::host::files

#else

#include <optional>
#include <string>
#include <vector>

#include "host/base/result.h"

namespace orvela::host::files {

// From now on this process and the engine processes it starts create files for the user alone
// (0600 files, 0700 folders).
void restrictNewFiles();

// Creates the folder and missing parents, each for the user alone (0700). The error names path
// and the system's reason; *error, when given, gets the error number.
Status makeFolders(const std::string& path, int* error = nullptr);

// makeFolders, and an existing folder loses what group and others may do with it.
Status makePrivateFolder(const std::string& path);

// Why nothing can be written in folder, or nothing when it can: a file is made and removed
// there, and each of the named files that exists is opened for writing.
std::optional<std::string> whyNotWritable(const std::string& folder,
                                          const std::vector<std::string>& files = {});

// Takes from root and every file and folder below it, not following symbolic links, what group
// and others may do. Entries of other users are left alone. Returns how many it changed.
std::size_t closeTree(const std::string& root);

}  // namespace orvela::host::files

#endif
