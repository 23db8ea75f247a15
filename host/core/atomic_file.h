#pragma once
// Small files of the program's own, private to the user: written whole or not at all.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/base/result.h"

namespace orvela::host {

// Replaces path with bytes: a readable file is either the old one or the new one, never a part.
// The file is readable and writable by the user alone (0600 on POSIX).
Status writeFileAtomically(const std::string& path, std::string_view bytes);

// The file's bytes; an error when it cannot be read or holds more than maxBytes.
Result<std::string> readSmallFile(const std::string& path, std::size_t maxBytes);

// An exclusive lock, shared by every process of the user, on updating the file at path: two
// instances on one profile take turns to re-read, merge and replace it. The lock lives in a
// small file of its own beside path, "." + name + ".lock", which stays (POSIX: flock; Windows:
// LockFileEx). A lock that is not held just ends.
class FileLock {
 public:
  // Waits for the lock and takes it.
  static Result<FileLock> acquire(const std::string& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  // A file descriptor on POSIX, a HANDLE's value on Windows; -1 for none.
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  void release();
  std::intptr_t handle_ = -1;
};

// The lock file that FileLock::acquire(path) uses.
std::string lockFileOf(const std::string& path);

// Replaces the file at path with what merge makes of the bytes it holds (empty when there is no
// file, or one that cannot be read or is larger than maxBytes), all under the file's FileLock:
// merge sees what other instances wrote before, and none writes until this one has.
Status replaceUnderLock(const std::string& path, std::size_t maxBytes,
                        const std::function<std::string(std::string_view current)>& merge);

}  // namespace orvela::host
