#ifndef _WIN32

#include "host/core/download_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "host/core/private_files.h"

#include "host/core/private_files.h"

namespace orvela::host::downloads {

namespace {

// Errors carry the reason the window shows.
Error failure(int error, const char* otherwise) {
  if (error == ENOSPC || error == EDQUOT) return Error{Texts::kReasonNoSpace};
  return Error{otherwise};
}

// Hidden, and named so a person who finds one left over by a crash knows whose it is.
constexpr const char* kStagingPrefix = ".orvela-download-";

// Moves from into folder as name unless name exists; false with errno EEXIST when it does.
bool moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // A file system without the flag: a hard link fails on an existing name just the same.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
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
  std::string pattern = folder + "/" + kStagingPrefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return failure(errno, Texts::kReasonFolder);
  std::string dir(buffer.data());
  return Staging(folder, dir, dir + "/" + name);
}

Staging::Staging(Staging&& other) noexcept
    : folder_(std::move(other.folder_)),
      dir_(std::exchange(other.dir_, std::string())),
      file_(std::move(other.file_)) {}

Staging& Staging::operator=(Staging&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::move(other.folder_);
    dir_ = std::exchange(other.dir_, std::string());
    file_ = std::move(other.file_);
  }
  return *this;
}

Staging::~Staging() {
  discard();
}

void Staging::discard() {
  if (dir_.empty()) return;
  // Only what is directly inside: the engine makes files here, never folders.
  int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* d = fdopendir(fd)) {
      while (dirent* entry = readdir(d)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
          continue;
        }
        unlinkat(dirfd(d), entry->d_name, 0);
      }
      closedir(d);
    } else {
      close(fd);
    }
  }
  rmdir(dir_.c_str());
  dir_.clear();
}

Result<std::string> Staging::commit(const std::string& name, unsigned number) {
  if (dir_.empty()) return Error{"the download was discarded"};
  Result<std::string> out = Error{Texts::kReasonNames};
  for (unsigned n = number; n <= kMaxNumber; ++n) {
    std::string candidate = numberedName(name, n);
    if (moveWithoutReplacing(file_, folder_ + "/" + candidate)) {
      out = candidate;
      break;
    }
    if (errno != EEXIST) {
      out = failure(errno, Texts::kReasonOther);
      break;
    }
  }
  discard();
  return out;
}

std::size_t removeLeftoverStaging(const std::string& folder) {
  std::size_t removed = 0;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return 0;
  }
  const std::size_t prefix = std::strlen(kStagingPrefix);
  std::vector<std::string> names;
  while (dirent* entry = readdir(d))
    if (std::strncmp(entry->d_name, kStagingPrefix, prefix) == 0) names.push_back(entry->d_name);
  for (const auto& name : names) {
    struct stat st;
    // Folders only, of this user only; a link of that name is not followed.
    if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid()) {
      continue;
    }
    int inner = openat(dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    if (DIR* files = fdopendir(inner)) {
      while (dirent* entry = readdir(files)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
          continue;
        }
        // The engine writes files here, never folders: a folder inside keeps the whole.
        unlinkat(dirfd(files), entry->d_name, 0);
      }
      closedir(files);
    } else {
      close(inner);
    }
    if (unlinkat(dirfd(d), name.c_str(), AT_REMOVEDIR) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

}  // namespace orvela::host::downloads

#endif
