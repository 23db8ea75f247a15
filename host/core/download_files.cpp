// The engine-neutral side of the download files: the staging folder's lifetime and how a
// finished file finds a free name. The system calls are the platform halves'.
#include "host/core/download_files.h"

#include <utility>

#include "host/core/download_files_platform.h"

namespace orvela::host::downloads {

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
  platform::removeStagingFolder(dir_);
  dir_.clear();
}

Result<std::string> Staging::commit(const std::string& name, unsigned number) {
  if (dir_.empty()) return Error{"the download was discarded"};
  Result<std::string> out = Error{Texts::kReasonNames};
  for (unsigned n = number; n <= kMaxNumber; ++n) {
    std::string candidate = numberedName(name, n);
    auto moved = platform::moveWithoutReplacing(file_, folder_, candidate);
    if (!moved) {
      out = moved.error();
      break;
    }
    if (moved.value()) {
      out = std::move(candidate);
      break;
    }
  }
  discard();
  return out;
}

}  // namespace orvela::host::downloads
