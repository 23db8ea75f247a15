#ifdef _WIN32

#include <windows.h>

#include <string>
#include <utility>

#include "host/base/utf16.h"
#include "host/core/atomic_file.h"

namespace orvela::host {

namespace {

Error failure(const std::string& what, const std::string& path) {
  return Error{what + " " + path + " (error " + std::to_string(GetLastError()) + ")"};
}

// The folder part of a path with either separator; empty for a bare name.
std::size_t nameStart(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? 0 : slash + 1;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!valid()) return true;
    return CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != FALSE;
  }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_;
};

}  // namespace

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  // The new bytes go to a file of their own beside the old one, which one move then puts in
  // its place; the move waits until it is on disk (WRITE_THROUGH). The profile folder is the
  // user's own (%LOCALAPPDATA%), whose default rights give no one else access.
  const std::string temporary =
      path + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount64());
  Handle file(CreateFileW(utf16::toWide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failure("cannot create", temporary);
  auto discard = [&](Error error) -> Status {
    file.close();
    DeleteFileW(utf16::toWide(temporary).c_str());
    return error;
  };
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file.get(), p, chunk, &written, nullptr) || written == 0)
      return discard(failure("cannot write", temporary));
    p += written;
    left -= written;
  }
  if (!FlushFileBuffers(file.get())) return discard(failure("cannot write", temporary));
  if (!file.close()) return discard(failure("cannot write", temporary));
  if (!MoveFileExW(utf16::toWide(temporary).c_str(), utf16::toWide(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return discard(failure("cannot replace", path));
  }
  return {};
}

Result<std::string> readSmallFile(const std::string& path, std::size_t maxBytes) {
  Handle file(CreateFileW(utf16::toWide(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failure("cannot open", path);
  std::string out;
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      return failure("cannot read", path);
    }
    if (n == 0) break;
    if (out.size() + n > maxBytes) {
      return Error{path + " is larger than " + std::to_string(maxBytes) + " bytes"};
    }
    out.append(buffer, n);
  }
  return out;
}

std::string lockFileOf(const std::string& path) {
  const std::size_t start = nameStart(path);
  return path.substr(0, start) + "." + path.substr(start) + ".lock";
}

Result<FileLock> FileLock::acquire(const std::string& path) {
  const std::string lock = lockFileOf(path);
  Handle file(CreateFileW(utf16::toWide(lock).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failure("cannot open", lock);
  OVERLAPPED whole{};
  // Waits for the other instance's turn to end.
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    return failure("cannot lock", lock);
  }
  return FileLock(reinterpret_cast<std::intptr_t>(file.release()));
}

void FileLock::release() {
  // Closing the handle drops the lock.
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}

}  // namespace orvela::host

#endif  // _WIN32
