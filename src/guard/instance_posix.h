#pragma once
// The guard's platform layer on Linux (see instance.h): an flock()ed lock file and a Unix stream
// socket in a folder only the user can write, one pair per graphical session (the login session
// and, within it, the display). Nothing here knows the host.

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

// A value as a piece of a file name: letters, digits, "_" and "-" as they are, every other byte
// as %XX; a result longer than 12 bytes becomes "~" and 12 hex digits of its hash, so that the
// socket's address stays short.
std::string nameComponent(std::string_view value);

// Where one instance may run: one login session and one display in it.
struct Scope {
  std::string session;  // the login session's id; empty when unknown
  std::string display;  // "w" + WAYLAND_DISPLAY, or "x" + DISPLAY without its screen; empty: none

  // From the values the system gives (null or empty: unset). The session is XDG_SESSION_ID, else
  // the audit session (/proc/self/sessionid) unless that is unset (4294967295).
  static Scope from(const char* sessionId, std::string_view auditSession, const char* wayland,
                    const char* x11);
  static Scope current();

  // The session's part of the key, a prefix shared by every display of the session.
  std::string sessionKey() const;
  std::string key() const;
};

// Names formed from the application identifier and fixed suffixes, then the scope's key.
struct InstanceNames {
  std::string lock;           // <identifier>-sim
  std::string endpointClass;  // <identifier>-sic
  std::string endpointTitle;  // <identifier>-siw
  std::string scope;          // Scope::key(); empty in tests that name no scope

  static InstanceNames fromIdentifier(std::string_view identifier, std::string scope = {});
  std::string lockFile() const;
  std::string socketFile() const;
  // The start of the socket names of every display of the scope's session.
  std::string sessionSocketPrefix(const Scope& scope) const;
};

// What decides where the lock and the endpoint live.
struct RuntimeEnv {
  std::string xdgRuntimeDir;
  std::string xdgStateHome;
  std::string home;
  std::string hostName;
  // The process's environment; the home from the user database when HOME is unset.
  static RuntimeEnv current();
};

// The directory holding the lock and the endpoint, kept open: everything in it is reached
// through its descriptor, so a path swapped after the checks changes nothing.
class RuntimeDir {
 public:
  // $XDG_RUNTIME_DIR when it is the user's own (see openOwned). Otherwise a folder under the
  // user's state home, which survives cache cleaners that might delete a held lock:
  // <state>/<identifier>/run-<host>, each made 0700 and checked (see privateChild), where
  // <state> is $XDG_STATE_HOME, else ~/.local/state, and must be the user's own. The host's
  // name keeps machines that share a home apart. Nothing when no such folder can be had.
  static std::optional<RuntimeDir> resolve(const RuntimeEnv& env, std::string_view identifier);
  // A directory owned by the effective user that neither group nor others can write; with
  // `create`, missing folders on the way are made with mode 0700, each checked the same way.
  // Symlinks are followed: they sit in folders only the user can change.
  static std::optional<RuntimeDir> openOwned(const std::string& path, bool create);
  // Opens an existing directory as it is (tests).
  static std::optional<RuntimeDir> openExisting(const std::string& path);

  // A folder of this program inside this one: made 0700 when missing; anything but a real
  // directory (a symlink, a file) or one owned by someone else is refused; the mode of our own
  // is set to 0700.
  std::optional<RuntimeDir> privateChild(const std::string& name) const;
  // Names in this directory that start with prefix and end with suffix, sorted.
  std::vector<std::string> list(std::string_view prefix, std::string_view suffix) const;

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // A sun_path for `name` in this directory: through /proc/self/fd while this object lives,
  // so that no path above it is looked up again; the plain path where /proc is missing.
  // Nothing when neither fits.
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
  // Refuses a symlink, and anything but a regular file of the effective user.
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

  // holdsLock: this process holds the instance lock, so the name is its own to take: the new
  // socket is bound under a temporary name and renamed over whatever socket (or symlink) is
  // there, so that the name always leads to a socket. Without the lock an existing name fails.
  static host::Result<std::unique_ptr<Receiver>> open(const RuntimeDir& dir,
                                                      const std::string& fileName, bool holdsLock,
                                                      OnHandOff onHandOff,
                                                      ReceiverOptions options = {},
                                                      OnActivationToken onToken = {});
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  int fd() const { return epoll_.get(); }
  void dispatch();
  // Removes the socket's name while it is still ours; call it while holding the lock, before
  // the lock goes, so that the removal never meets a successor's socket. The socket itself
  // stays open until the receiver goes.
  void withdraw();

 private:
  struct Connection {
    UniqueFd fd;
    std::vector<std::uint8_t> bytes;  // header, then payload
    std::optional<Header> header;
    std::uint64_t discard = 0;  // payload bytes of an oversized message still to be skipped
    std::chrono::steady_clock::time_point deadline;
  };

  Receiver() = default;
  void acceptAll();
  void service(std::uint64_t id);
  void expire();
  void rearmTimer();
  bool nameIsOurs() const;

  UniqueFd dir_;
  std::string fileName_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  UniqueFd listen_;
  UniqueFd epoll_;
  UniqueFd timer_;
  OnHandOff onHandOff_;
  OnActivationToken onToken_;
  ReceiverOptions options_;
  // By id, which grows with every accepted connection: the first is the oldest.
  std::map<std::uint64_t, Connection> connections_;
  std::uint64_t nextId_ = 2;  // 0 and 1 are the listening socket and the timer
  std::optional<std::chrono::steady_clock::time_point> listenPausedUntil_;
};

enum class SendOutcome {
  NoEndpoint,  // no socket there, or nothing listens on it
  NotOurs,     // a symlink, a socket of another user, or a listener of another user
  Answered,    // the receiver answered
  Unanswered,  // connected (or the endpoint was busy) but no answer came in time
  Dropped,     // the receiver closed the connection without an answer
};

// Connect, check that the listener is our own user, send and wait for the answer, all within
// `timeout`. Nothing is sent to a listener that is not ours.
SendOutcome sendMessage(const RuntimeDir& dir, const std::string& fileName, std::uint64_t tag,
                        std::span<const std::uint8_t> payload, std::chrono::milliseconds timeout,
                        std::uint8_t* answer = nullptr);

// How long a launch that finds the lock taken and no endpoint keeps trying before it runs on
// its own: a holder is between its lock and its endpoint, or on its way out.
inline constexpr std::chrono::milliseconds kEndpointGrace{1000};

// The decision of claimInstance() with the POSIX pieces as they are; the owner serves the
// receiver itself (claimInstance() serves it from a watcher thread).
struct Startup {
  Role role = Role::Unguarded;
  InstanceLock lock;
  std::unique_ptr<Receiver> receiver;

  Startup() = default;
  Startup(Startup&&) = default;
  Startup& operator=(Startup&& other) noexcept;
  ~Startup() { end(); }

  // The holder's way out: the lock goes before the endpoint, the endpoint's name before the
  // lock (see Receiver::withdraw). A launch meanwhile either reaches this endpoint, or finds no
  // endpoint and tries the lock again until it is free.
  void end();
};

// The guard's decision at start-up. The payload is formed only when it is sent. A launch with
// no display hands off to an instance on any display of its login session.
Startup startInstance(std::string_view identifier,
                      const std::function<std::vector<std::uint8_t>()>& payload,
                      Receiver::OnHandOff onHandOff, const GuardOptions& options = {},
                      const Scope& scope = Scope::current());

}  // namespace orvela::guard
