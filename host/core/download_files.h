#pragma once
// The file side of downloads (download_files.cpp, and the system calls in download_files_posix.cpp
// and download_files_win32.cpp): the downloads folder, free names, and the private staging folder
// in which the engine writes. The engine never sees a name in the downloads folder, so whatever it
// does to its file (create it early, delete it on failure) cannot touch the user's files, and the
// partial file never carries the final name.
#include <string>

#include "host/base/result.h"
#include "host/core/downloads.h"

namespace orvela::host::downloads {

// Creates the folder, and missing parents, for this user only when it does not exist.
Status ensureFolder(const std::string& path);

// True when anything (a file, a folder, a dangling symbolic link) bears name in folder.
bool nameTaken(const std::string& folder, const std::string& name);

// Removes the staging folders (and the partial files in them) that a run which ended abruptly
// left in folder, the ones this user owns; returns how many went.
std::size_t removeLeftoverStaging(const std::string& folder);

class Staging {
 public:
  // A new private folder inside folder; the engine is to write staging.file().
  static Result<Staging> create(const std::string& folder, const std::string& name);

  Staging(Staging&& other) noexcept;
  Staging& operator=(Staging&& other) noexcept;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  // Removes the staging folder with what the engine left in it, unless committed.
  ~Staging();

  const std::string& file() const { return file_; }
  const std::string& folder() const { return folder_; }

  // Moves the finished file into the downloads folder as numberedName(name, number), or under
  // the next free number when something has taken that name meanwhile; never replaces
  // anything. Returns the name used; the staging folder is gone afterwards either way.
  Result<std::string> commit(const std::string& name, unsigned number);
  void discard();

 private:
  Staging(std::string folder, std::string dir, std::string file)
      : folder_(std::move(folder)), dir_(std::move(dir)), file_(std::move(file)) {}

  std::string folder_;  // the downloads folder
  std::string dir_;     // the staging folder inside it; empty once gone
  std::string file_;
};

}  // namespace orvela::host::downloads
