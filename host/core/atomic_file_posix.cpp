/*
 * Implements the small-file operations with POSIX calls: whole-file replacement, size-limited
 * reading and an advisory lock held through an open descriptor. Descriptors are owned by a small
 * guard, so early error returns close them. The lock is taken on a separate file because the
 * rename gives the data file a new inode, which a lock on the old one would not cover.
 */
#ifndef _WIN32

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "host/core/atomic_file.h"

namespace orvela::host {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Reads errno, so it must be called before any other call that can change it.
Error failure(const std::string& what, const std::string& path) {
  return Error{what + " " + path + ": " + std::strerror(errno)};
}

// Gives "a/b" for "a/b/c", "/" for "/c" and "." for a bare "c".
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  // The new bytes go to a file of their own beside the old one, which a rename then replaces in
  // one step (POSIX rename is atomic within a file system).
  std::string temporary = path + ".XXXXXX";
  // mkostemp overwrites the six X characters in place, so temporary holds the real name from here
  // on.
  Fd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return failure("cannot create", temporary);
  // The error argument is built before the body runs, so unlink cannot disturb the errno it
  // reports.
  auto discard = [&](Error error) -> Status {
    ::unlink(temporary.c_str());
    return error;
  };
  if (fchmod(fd.get(), 0600) != 0) return discard(failure("cannot protect", temporary));
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // write may take only part of the bytes, so the loop advances by what was accepted and retries
  // after a signal.
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return discard(failure("cannot write", temporary));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // On disk before the name points at it, so a crash cannot leave an empty file behind.
  if (fsync(fd.get()) != 0) return discard(failure("cannot write", temporary));
  // Closed by hand to see its result; release leaves -1 behind, so the destructor does not close
  // the number again.
  if (::close(fd.release()) != 0) return discard(failure("cannot write", temporary));
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return discard(failure("cannot replace", path));
  }
  // Syncing the folder makes the rename itself durable. The new file is already in place, so a
  // failure here is not reported.
  Fd folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) fsync(folder.get());
  return {};
}

Result<std::string> readSmallFile(const std::string& path, std::size_t maxBytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return failure("cannot open", path);
  std::string out;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("cannot read", path);
    if (n == 0) break;
    // Tested before appending: with a limit of 10000, reads of 8192 and then 1809 bytes are
    // refused, while exactly 10000 pass.
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      return Error{path + " is larger than " + std::to_string(maxBytes) + " bytes"};
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string lockFileOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "." + path + ".lock";
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".lock";
}

Result<FileLock> FileLock::acquire(const std::string& path) {
  const std::string lock = lockFileOf(path);
  // O_NOFOLLOW makes the open fail if the lock's name is a symbolic link.
  Fd fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return failure("cannot open", lock);
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failure("cannot lock", lock);
  }
  // Ownership moves to the FileLock; without release, the guard would close the descriptor and
  // drop the lock on return.
  return FileLock(fd.release());
}

void FileLock::release() {
  // Closing the descriptor drops the lock.
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

}  // namespace orvela::host

#endif  // _WIN32
