// The platform-neutral side of the program's small files: a lock's lifetime, and the update in
// which instances on one profile take turns. The lock and the replacing write are the platform
// halves' (atomic_file_posix.cpp, atomic_file_win32.cpp).
#include <utility>

#include "host/core/atomic_file.h"

namespace orvela::host {

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  release();
}

Status replaceUnderLock(const std::string& path, std::size_t maxBytes,
                        const std::function<std::string(std::string_view current)>& merge) {
  auto lock = FileLock::acquire(path);
  if (!lock) return lock.error();
  // Read again under the lock: another instance may have written since this one last read.
  auto current = readSmallFile(path, maxBytes);
  return writeFileAtomically(path, merge(current ? std::string_view(current.value()) : ""));
}

}  // namespace orvela::host
