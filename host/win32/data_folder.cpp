#include "host/win32/data_folder.h"

// windows.h first.
#include <windows.h>
//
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

Status createFolderWithParents(const std::wstring& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return {};
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    // Make the parent first, then try again.
    const std::size_t cut = path.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0 && path[cut - 1] != L':') {
      if (Status parent = createFolderWithParents(path.substr(0, cut)); !parent) return parent;
      if (CreateDirectoryW(path.c_str(), nullptr)) return {};
      error = GetLastError();
    }
  }
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  return Error{"cannot create the folder " + toUtf8(path) + ": " + systemErrorText(error)};
}

Result<std::optional<std::wstring>> prepareUserDataFolder(std::string_view identifier) {
  std::optional<std::wstring> path = userDataFolderPath(identifier);
  if (!path) return std::optional<std::wstring>();
  if (Status created = createFolderWithParents(*path); !created) return created.error();
  return path;
}

}  // namespace orvela::host::win32
