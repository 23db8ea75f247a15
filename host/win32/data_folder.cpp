/*
 * Works out the web view's per-user folder and makes sure it exists. prepareUserDataFolder
 * resolves the path first and, if there is one, creates it through createFolderWithParents, which
 * turns the error code from createChain into readable text. An unresolved path is passed on as an
 * empty value, not as an error.
 */
#include "host/win32/data_folder.h"

#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include "host/win32/system_error.h"
#include "host/win32/utf16.h"

namespace orvela::host::win32 {

std::optional<std::wstring> userDataFolderPath(std::string_view identifier) {
  PWSTR base = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
  std::optional<std::wstring> path;
  if (SUCCEEDED(hr) && base != nullptr && *base != L'\0') {
    path = base;
    if (path->back() != L'\\') path->push_back(L'\\');
    *path += toUtf16(identifier);
  }
  CoTaskMemFree(base);  // also on failure, as the function's contract asks
  return path;
}

namespace {

// ERROR_SUCCESS, or why the folder (or one of its parents) could not be made.
DWORD createChain(const std::wstring& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
  // Read at once, before another API call can overwrite it.
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    // Make the parent first, then try again.
    const std::size_t cut = path.find_last_of(L"\\/");
    // Stops at the drive: in C:\a the cut follows the colon, so no attempt is made to create "C:".
    if (cut != std::wstring::npos && cut > 0 && path[cut - 1] != L':') {
      if (const DWORD parent = createChain(path.substr(0, cut)); parent != ERROR_SUCCESS)
        return parent;
      // With only C:\a present, C:\a\b\c fails first, the recursion makes C:\a\b, and this second
      // try succeeds.
      if (CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
      error = GetLastError();
    }
  }
  // A file of the same name gives this error too, so only a directory counts as success.
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return ERROR_SUCCESS;
  }
  return error;
}

}  // namespace

Status createFolderWithParents(const std::wstring& path) {
  const DWORD error = createChain(path);
  if (error == ERROR_SUCCESS) return {};
  return Error{"cannot create the folder " + toUtf8(path) + ": " + systemErrorText(error)};
}

Result<std::optional<std::wstring>> prepareUserDataFolder(std::string_view identifier) {
  std::optional<std::wstring> path = userDataFolderPath(identifier);
  if (!path) return std::optional<std::wstring>();
  if (Status created = createFolderWithParents(*path); !created) return created.error();
  return path;
}

}  // namespace orvela::host::win32
