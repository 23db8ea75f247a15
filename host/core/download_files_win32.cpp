/*
 * Carries out the Windows system calls for downloads: it makes the downloads folder, checks names,
 * and runs the life of a hidden staging folder inside it. A download starts in a fresh staging
 * folder, is moved out under a name nothing else bears, and the staging folder is then emptied and
 * removed. Paths arrive as UTF-8 and are widened at each call. Failures become the short reasons
 * the window shows, with a full disk told apart from the rest.
 */
#ifdef _WIN32

#include <windows.h>

#include <vector>

#include "host/base/utf16.h"
#include "host/core/download_files.h"
#include "host/core/download_files_platform.h"

namespace orvela::host::downloads {

namespace {

// Errors carry the reason the window shows.
Error failure(DWORD error, const char* otherwise) {
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
    return Error{Texts::kReasonNoSpace};
  }
  return Error{otherwise};
}

// An existing folder counts as success, so a second call does no harm; a file bearing the name
// does not, which is why the attributes are read after ERROR_ALREADY_EXISTS.
bool makeFolder(const std::string& path) {
  if (CreateDirectoryW(utf16::toWide(path).c_str(), nullptr)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = GetFileAttributesW(utf16::toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

Status ensureFolder(const std::string& path) {
  // Each missing parent too; the user's own folders keep the rights they inherit.
  for (std::size_t at = path.find_first_of("\\/", 3); at != std::string::npos;
       at = path.find_first_of("\\/", at + 1)) {
    // The search starts at index 3 to step over a drive root: for "C:\a\b" the only parent tried
    // is "C:\a". A parent that fails is not reported here, since making the last folder then fails
    // too.
    const std::string parent = path.substr(0, at);
    if (GetFileAttributesW(utf16::toWide(parent).c_str()) == INVALID_FILE_ATTRIBUTES)
      makeFolder(parent);
  }
  if (!makeFolder(path)) return failure(GetLastError(), Texts::kReasonFolder);
  return {};
}

bool nameTaken(const std::string& folder, const std::string& name) {
  const DWORD attributes = GetFileAttributesW(utf16::toWide(folder + "\\" + name).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return true;
  // Anything but "no such entry" counts as taken: a name we cannot check is not free.
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

Result<Staging> Staging::create(const std::string& folder, const std::string& name) {
  // Process id, tick count and attempt make the name, so only a clash is worth another try; any
  // other error would repeat and ends the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string dir = folder + "\\" + platform::kStagingPrefix +
                            std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
    if (CreateDirectoryW(utf16::toWide(dir).c_str(), nullptr)) {
      SetFileAttributesW(utf16::toWide(dir).c_str(), FILE_ATTRIBUTE_HIDDEN);
      return Staging(folder, dir, dir + "\\" + name);
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return failure(GetLastError(), Texts::kReasonFolder);
}

namespace platform {

Result<bool> moveWithoutReplacing(const std::string& from, const std::string& folder,
                                  const std::string& name) {
  // Without MOVEFILE_REPLACE_EXISTING: a name that exists (or appeared meanwhile) stays.
  if (MoveFileExW(utf16::toWide(from).c_str(), utf16::toWide(folder + "\\" + name).c_str(),
                  MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  // A taken name is an answer, not an error: false lets Staging::commit go on to the next number,
  // while an error ends its search.
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  return failure(error, Texts::kReasonOther);
}

void removeStagingFolder(const std::string& dir) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(utf16::toWide(dir + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW(utf16::toWide(dir + "\\" + utf16::toUtf8(entry.cFileName)).c_str());
    } while (FindNextFileW(find, &entry));
    // An open search handle keeps the folder in use, so it is closed before the removal below,
    // which succeeds only on an empty folder.
    FindClose(find);
  }
  RemoveDirectoryW(utf16::toWide(dir).c_str());
}

}  // namespace platform

std::size_t removeLeftoverStaging(const std::string& folder) {
  std::size_t removed = 0;
  WIN32_FIND_DATAW entry;
  HANDLE find =
      FindFirstFileW(utf16::toWide(folder + "\\" + platform::kStagingPrefix + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::string> names;
  do {
    // Folders only; a link of that name is not followed.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      names.push_back(utf16::toUtf8(entry.cFileName));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  for (const auto& name : names) {
    platform::removeStagingFolder(folder + "\\" + name);
    // removeStagingFolder returns nothing, so a folder counts as removed only when its name can no
    // longer be looked up.
    if (GetFileAttributesW(utf16::toWide(folder + "\\" + name).c_str()) == INVALID_FILE_ATTRIBUTES)
      ++removed;
  }
  return removed;
}

}  // namespace orvela::host::downloads

#endif  // _WIN32
