/*
 * Creates folders for the user alone, takes group and other bits away from existing ones, and
 * tests whether a folder can be written. closeOne makes the change on an open descriptor;
 * makePrivateFolder applies it to one folder, closeTree to a root and, through walk, to what lies
 * below. Working on descriptors keeps the check of owner and mode and the fchmod on the same file.
 */
#ifndef _WIN32

#include "host/core/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvela::host::files {

namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;
// A profile is a few hundred entries; the bound keeps a strange tree from holding a thread.
constexpr std::size_t kMaxEntries = 200000;
constexpr int kMaxDepth = 32;

// fd is a folder of ours or a file of ours: takes the group and other bits away.
bool closeOne(int fd, const struct stat& st) {
  if (st.st_uid != geteuid() || (st.st_mode & kOthers) == 0) return false;
  // 07700 drops the file type bits from st_mode and keeps setuid, setgid and sticky: a file of
  // 0100644 becomes 0600.
  return fchmod(fd, st.st_mode & 07700 & ~kOthers) == 0;
}

// Takes ownership of dir, which closedir closes at the end. seen is shared by the whole recursion,
// so once the bound is passed, the levels above stop at their next entry too.
void walk(int dir, int depth, std::size_t& seen, std::size_t& changed) {
  DIR* d = fdopendir(dir);
  if (!d) {
    close(dir);
    return;
  }
  while (dirent* entry = readdir(d)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (++seen > kMaxEntries) break;
    struct stat st;
    if (fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int child = openat(dirfd(d), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) continue;
      struct stat now;
      if (fstat(child, &now) == 0 && now.st_ino == st.st_ino && closeOne(child, now)) ++changed;
      if (depth < kMaxDepth) {
        walk(child, depth + 1, seen, changed);
      } else {
        close(child);
      }
    } else if (S_ISREG(st.st_mode) && (st.st_mode & kOthers)) {
      // O_PATH does not allow fchmod; a non-blocking read-only open is harmless on a file.
      int file = openat(dirfd(d), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (file < 0) continue;
      struct stat now;
      if (fstat(file, &now) == 0 && now.st_ino == st.st_ino && closeOne(file, now)) ++changed;
      close(file);
    }
  }
  closedir(d);
}

}  // namespace

void restrictNewFiles() {
  umask(077);
}

Status makeFolders(const std::string& path, int* error) {
  auto fail = [&](int e) -> Status {
    if (error) *error = e;
    return Error{"cannot create the folder " + path + ": " + std::strerror(e)};
  };
  if (path.empty() || path.front() != '/') return fail(EINVAL);
  // For "/a/b" the first pass makes "/a"; the next finds no slash, and substr with npos gives the
  // whole path, the last one made.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0) {
      // An existing folder may answer EEXIST, EACCES or EROFS; only what is there counts.
      int e = errno;
      struct stat st;
      // On EEXIST a failing stat, as for a dangling link, explains more than mkdir did; otherwise
      // mkdir's own reason, saved before stat could overwrite errno, is reported.
      if (stat(prefix.c_str(), &st) != 0) return fail(e == EEXIST ? errno : e);
      if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    }
    if (slash == std::string::npos) break;
  }
  return {};
}

Status makePrivateFolder(const std::string& path) {
  if (auto s = makeFolders(path); !s) return s;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{"cannot create the folder " + path + ": " + std::strerror(errno)};
  struct stat st;
  if (fstat(fd, &st) == 0) closeOne(fd, st);
  close(fd);
  return {};
}

std::optional<std::string> whyNotWritable(const std::string& folder,
                                          const std::vector<std::string>& files) {
  std::string probe = folder + "/.orvela-probe-XXXXXX";
  int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return std::string(std::strerror(errno));
  close(fd);
  unlink(probe.c_str());
  for (const auto& name : files) {
    std::string path = folder + "/" + name;
    // Without O_CREAT or O_TRUNC the contents stay as they are. A symbolic link fails with ELOOP
    // and is reported; a missing file isn't.
    int f = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f >= 0) {
      close(f);
    } else if (errno != ENOENT) {
      return name + ": " + std::strerror(errno);
    }
  }
  return std::nullopt;
}

std::size_t closeTree(const std::string& root) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t seen = 0, changed = 0;
  struct stat st;
  if (fstat(fd, &st) == 0 && closeOne(fd, st)) ++changed;
  // walk closes fd, so it must not be used or closed after this.
  walk(fd, 0, seen, changed);
  return changed;
}

}  // namespace orvela::host::files

#endif
