#pragma once
// The guard's platform layer on Linux (see instance.h): an flock()ed lock file and a Unix stream
// socket in the user's runtime directory. Nothing here knows the host.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/result.h"
#include "src/guard/handoff.h"
#include "src/guard/instance.h"

namespace orvela::guard {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Names formed from the application identifier and fixed suffixes only.
struct InstanceNames {
  std::string lock;           // <identifier>-sim
  std::string endpointClass;  // <identifier>-sic
  std::string endpointTitle;  // <identifier>-siw

  static InstanceNames fromIdentifier(std::string_view identifier);
  std::string lockFile() const { return lock + ".lock"; }
  std::string socketFile() const { return endpointClass + "-" + endpointTitle + ".sock"; }
};

// The directory holding the lock and the endpoint.
class RuntimeDir {
 public:
  // $XDG_RUNTIME_DIR when set to a directory that is ours and not writable by others;
  // otherwise <fallbackParent>/orvela-<euid> through openPrivate().
  static std::optional<RuntimeDir> resolve(const char* xdgRuntimeDir,
                                           const std::string& fallbackParent = "/tmp");
  // Creates `path` with mode 0700 when missing; refuses anything but a real directory (no
  // symlink) owned by the effective user with mode exactly 0700.
  static std::optional<RuntimeDir> openPrivate(const std::string& path);
  // Opens an existing directory as it is.
  static std::optional<RuntimeDir> openExisting(const std::string& path);

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // A sun_path for `name` in this directory; through /proc/self/fd while this object lives
  // when the plain path does not fit. Nothing when neither fits.
  std::optional<std::string> socketPath(const std::string& name) const;

 private:
  RuntimeDir(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::string path_;
};

enum class LockState {
  Acquired,     // this process holds the instance lock
  Taken,        // another process holds it
  Unavailable,  // the lock file could not be created or locked
};

// An exclusive flock() on the lock file; released when the handle goes.
class InstanceLock {
 public:
  static std::pair<LockState, InstanceLock> tryAcquire(const RuntimeDir& dir,
                                                       const std::string& fileName);
  InstanceLock() = default;
  bool held() const { return static_cast<bool>(fd_); }
  void release();

 private:
  explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Answers to a message: 1 when it was a hand-off and the handler returned, 0 for another tag.
inline constexpr std::uint8_t kAnswerHandled = 1;
inline constexpr std::uint8_t kAnswerIgnored = 0;

// The listening endpoint. All work happens in dispatch(), which never blocks; the owner calls
// it whenever fd() is readable (it is an epoll descriptor covering the listening socket, the
// connections and a timer for slow peers).
class Receiver {
 public:
  using OnHandOff = guard::OnHandOff;

  // replaceStale removes an existing socket file first; pass it only while holding the lock.
  static host::Result<std::unique_ptr<Receiver>> open(const RuntimeDir& dir,
                                                      const std::string& fileName,
                                                      bool replaceStale, OnHandOff onHandOff,
                                                      ReceiverOptions options = {});
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  int fd() const { return epoll_.get(); }
  void dispatch();

 private:
  struct Connection {
    UniqueFd fd;
    std::vector<std::uint8_t> bytes;  // header, then payload
    std::optional<Header> header;
    std::chrono::steady_clock::time_point deadline;
  };

  Receiver() = default;
  void acceptAll();
  void service(std::uint64_t id);
  void expire();
  void rearmTimer();

  UniqueFd dir_;
  std::string fileName_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  UniqueFd listen_;
  UniqueFd epoll_;
  UniqueFd timer_;
  OnHandOff onHandOff_;
  ReceiverOptions options_;
  std::map<std::uint64_t, Connection> connections_;
  std::uint64_t nextId_ = 2;  // 0 and 1 are the listening socket and the timer
  std::optional<std::chrono::steady_clock::time_point> listenPausedUntil_;
};

enum class SendOutcome {
  NoEndpoint,  // nothing listens there
  Answered,    // the receiver answered
  Unanswered,  // connected (or the endpoint was busy) but no answer came in time
};

// Connect, send and wait for the answer, all within `timeout`.
SendOutcome sendMessage(const RuntimeDir& dir, const std::string& fileName, std::uint64_t tag,
                        std::span<const std::uint8_t> payload, std::chrono::milliseconds timeout,
                        std::uint8_t* answer = nullptr);

// The decision of claimInstance() with the POSIX pieces as they are; the owner serves the
// receiver itself (claimInstance() serves it from a watcher thread).
struct Startup {
  Role role = Role::Unguarded;
  InstanceLock lock;
  std::unique_ptr<Receiver> receiver;
};

// The guard's decision at start-up. The payload is formed only when it is sent.
Startup startInstance(std::string_view identifier,
                      const std::function<std::vector<std::uint8_t>()>& payload,
                      Receiver::OnHandOff onHandOff, const GuardOptions& options = {});

}  // namespace orvela::guard
