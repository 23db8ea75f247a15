#pragma once
// The web view's per-user data folder: the user's local application data folder
// (FOLDERID_LocalAppData) joined with the application identifier, %LOCALAPPDATA%\<identifier>.

#include <optional>
#include <string>
#include <string_view>

#include "host/base/result.h"

namespace orvela::host::win32 {

// The folder's path; nothing when the known folder cannot be resolved.
std::optional<std::wstring> userDataFolderPath(std::string_view identifier);

// Creates the folder and any missing parents; an existing folder is fine. The error carries the
// system's reason.
Status createFolderWithParents(const std::wstring& path);

// What the web view is given when it is created: the folder, created when missing; nothing when
// it cannot be resolved (the web view then keeps its own default); an error when it cannot be
// created.
Result<std::optional<std::wstring>> prepareUserDataFolder(std::string_view identifier);

}  // namespace orvela::host::win32
