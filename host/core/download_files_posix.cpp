#ifndef _WIN32

#include "host/core/download_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/core/download_files_platform.h"
#include "host/core/private_files.h"

namespace orvela::host::downloads {

namespace {

// Errors carry the reason the window shows.
Error failure(int error, const char* otherwise) {
  if (error == ENOSPC || error == EDQUOT) return Error{Texts::kReasonNoSpace};
  return Error{otherwise};
}

// Removes the files directly inside the folder name in parent (AT_FDCWD: name is a path),
// never following a link; false when the folder cannot be opened.
bool removeFilesIn(int parent, const char* name) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (DIR* d = fdopendir(fd)) {
    while (dirent* entry = readdir(d)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
        continue;
      }
      // The engine writes files here, never folders: a folder inside keeps the whole.
      unlinkat(dirfd(d), entry->d_name, 0);
    }
    closedir(d);
  } else {
    close(fd);
  }
  return true;
}

}  // namespace

Status ensureFolder(const std::string& path) {
  int error = 0;
  if (!files::makeFolders(path, &error)) return failure(error, Texts::kReasonFolder);
  return {};
}

bool nameTaken(const std::string& folder, const std::string& name) {
  struct stat st;
  std::string path = folder + "/" + name;
  // Anything but "no such entry" counts as taken: a name we cannot check is not free.
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

Result<Staging> Staging::create(const std::string& folder, const std::string& name) {
  std::string pattern = folder + "/" + platform::kStagingPrefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return failure(errno, Texts::kReasonFolder);
  std::string dir(buffer.data());
  return Staging(folder, dir, dir + "/" + name);
}

namespace platform {

Result<bool> moveWithoutReplacing(const std::string& from, const std::string& folder,
                                  const std::string& name) {
  const std::string to = folder + "/" + name;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
      // A file system without the flag: a hard link fails on an existing name just the same.
      if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
      }
    }
    if (errno == EEXIST) return false;
    return failure(errno, Texts::kReasonOther);
  }
  return true;
}

void removeStagingFolder(const std::string& dir) {
  removeFilesIn(AT_FDCWD, dir.c_str());
  rmdir(dir.c_str());
}

}  // namespace platform

std::size_t removeLeftoverStaging(const std::string& folder) {
  std::size_t removed = 0;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return 0;
  }
  const std::size_t prefix = std::strlen(platform::kStagingPrefix);
  std::vector<std::string> names;
  while (dirent* entry = readdir(d))
    if (std::strncmp(entry->d_name, platform::kStagingPrefix, prefix) == 0)
      names.push_back(entry->d_name);
  for (const auto& name : names) {
    struct stat st;
    // Folders only, of this user only; a link of that name is not followed.
    if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid()) {
      continue;
    }
    if (!removeFilesIn(dirfd(d), name.c_str())) continue;
    if (unlinkat(dirfd(d), name.c_str(), AT_REMOVEDIR) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

}  // namespace orvela::host::downloads

#endif
