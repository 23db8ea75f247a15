/*
 * Decides whether this launch becomes the holder or hands its arguments to a running one, using an
 * flock()ed file and a Unix socket side by side in one folder. Scope and InstanceNames give the
 * file names, RuntimeDir the folder, and startInstance loops between trying the lock and sending
 * to the socket. In the holder, a watcher thread waits on the Receiver and posts its dispatch() to
 * the main thread, where connections are read and handlers run. Shutdown has a fixed order: stop
 * the watcher, withdraw the socket's name, release the lock, close the connections.
 */
#include "src/guard/instance_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace orvela::guard {

namespace {

using Clock = std::chrono::steady_clock;

// Epoll ids of the two fixed descriptors. dispatch() looks up any other id as a connection.
constexpr std::uint64_t kListenId = 0;
constexpr std::uint64_t kTimerId = 1;
// How long accepting pauses when the process is out of descriptors; level-triggered epoll
// would otherwise spin on the pending connection.
constexpr std::chrono::milliseconds kAcceptPause{100};
// A message buffer grows by at most this much per read, so a header that announces a large payload
// does not by itself make the receiver allocate it.
constexpr std::size_t kReadChunk = 64 * 1024;
// Between two tries of a launch that found no endpoint, or whose connection was closed.
constexpr std::chrono::milliseconds kRetryPause{5};

host::Error errnoError(const char* what) {
  return host::Error{std::string(what) + ": " + std::strerror(errno)};
}

// The result is made for poll(): a deadline in the past gives 0, since a negative time-out would
// wait for ever, and the upper cap keeps the value within an int.
int remainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

void pauseFor(std::chrono::milliseconds d) {
  poll(nullptr, 0, static_cast<int>(d.count()));
}

// socketPath() returns only paths shorter than sun_path, so the copy has room for the terminating
// NUL.
std::optional<sockaddr_un> socketAddress(const RuntimeDir& dir, const std::string& name) {
  const auto path = dir.socketPath(name);
  if (!path) return std::nullopt;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path->c_str(), path->size() + 1);
  return addr;
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The time left is computed afresh on each round, so interrupting signals cannot stretch the
    // wait. A positive result may also mean an error or a hang-up on the descriptor; the caller's
    // next send or recv then reports it.
    const int r = poll(&p, 1, remainingMs(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A directory of the effective user that nobody else can add to or take from.
bool isOwnClosedDirectory(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Files under /proc do not announce their length, so this reads until end of file. A file that
// cannot be opened gives an empty string, and a read error ends the text at what has arrived so
// far.
std::string readWhole(const char* path) {
  std::string out;
  UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return out;
    }
  }
}

// The hash goes into file names that separate processes must agree on, so it has to give the same
// value in each of them. std::hash promises that only within one run.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Makes a value usable as a short part of a file name. ":0" becomes "%3a0", and a dot is escaped
// too, which leaves plain dots free as separators. Results longer than 12 characters are replaced
// by "~" and 12 hex digits, the low 48 bits of the hash of the unescaped value. Unhashed results
// contain no "~", so the two forms cannot be confused.
std::string nameComponent(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '-') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.size() <= 12) return out;
  const std::uint64_t h = fnv1a(value);
  out = "~";
  for (int shift = 44; shift >= 0; shift -= 4) out += kHex[(h >> shift) & 15];
  return out;
}

// A session id from the environment wins over the audit session, and Wayland wins over X11. Empty
// strings count as unset. The letter put before the display keeps a Wayland and an X11 display of
// the same name apart.
Scope Scope::from(const char* sessionId, std::string_view auditSession, const char* wayland,
                  const char* x11) {
  Scope s;
  if (sessionId && *sessionId) {
    s.session = sessionId;
  } else {
    while (!auditSession.empty() && (auditSession.back() == '\n' || auditSession.back() == ' ')) {
      auditSession.remove_suffix(1);
    }
    // The kernel's "no audit session".
    if (!auditSession.empty() && auditSession != "4294967295") s.session = auditSession;
  }
  if (wayland && *wayland) {
    s.display = std::string("w") + wayland;
  } else if (x11 && *x11) {
    // host:display.screen names one display whatever the screen.
    std::string d = x11;
    // The dot is searched for only after the last colon, so dots in a host name survive:
    // "my.host:10.0" becomes "my.host:10".
    const std::size_t colon = d.rfind(':');
    if (colon != std::string::npos) {
      const std::size_t dot = d.find('.', colon);
      if (dot != std::string::npos) d.resize(dot);
    }
    s.display = "x" + d;
  }
  return s;
}

Scope Scope::current() {
  return from(std::getenv("XDG_SESSION_ID"), readWhole("/proc/self/sessionid"),
              std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
}

// The closing dot stops one session's key from being a prefix of another's: "s1." does not match
// "s12.".
std::string Scope::sessionKey() const {
  return "s" + nameComponent(session) + ".";
}

// The display's kind letter stays outside the escaping. Session "2" on display "x:0" gives
// "s2.x%3a0", and without a display it gives "s2.n".
std::string Scope::key() const {
  if (display.empty()) return sessionKey() + "n";
  return sessionKey() + display.substr(0, 1) + nameComponent(std::string_view(display).substr(1));
}

InstanceNames InstanceNames::fromIdentifier(std::string_view identifier, std::string scope) {
  const std::string id(identifier);
  return {id + "-sim", id + "-sic", id + "-siw", std::move(scope)};
}

std::string InstanceNames::lockFile() const {
  return lock + (scope.empty() ? "" : "." + scope) + ".lock";
}

std::string InstanceNames::socketFile() const {
  return endpointClass + "-" + endpointTitle + (scope.empty() ? "" : "." + scope) + ".sock";
}

// This is how socketFile() begins for a scope of that session, whatever its display, so listing by
// it finds the session's sockets on other displays.
std::string InstanceNames::sessionSocketPrefix(const Scope& s) const {
  return endpointClass + "-" + endpointTitle + "." + s.sessionKey();
}

RuntimeEnv RuntimeEnv::current() {
  RuntimeEnv env;
  env.xdgRuntimeDir = envValue("XDG_RUNTIME_DIR");
  env.xdgStateHome = envValue("XDG_STATE_HOME");
  env.home = envValue("HOME");
  // A launch without HOME still finds the same folder through the user database, so it meets an
  // instance that was started with HOME set.
  if (env.home.empty()) {
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
      env.home = found->pw_dir;
    }
  }
  // gethostname() may leave a truncated name unterminated. The zeroed array and the byte held back
  // ensure a NUL at the end.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) env.hostName = host;
  return env;
}

// Takes the first folder that passes the checks: the runtime directory, then the state directory,
// then ~/.local/state. The runtime directory is not created when missing, while the other two are.
// Relative paths are skipped, because launches from different working directories would resolve
// them to different folders.
std::optional<RuntimeDir> RuntimeDir::resolve(const RuntimeEnv& env, std::string_view identifier) {
  if (env.xdgRuntimeDir.starts_with('/')) {
    if (auto dir = openOwned(env.xdgRuntimeDir, false)) return dir;
  }
  std::vector<std::string> bases;
  if (env.xdgStateHome.starts_with('/')) bases.push_back(env.xdgStateHome);
  if (env.home.starts_with('/')) bases.push_back(env.home + "/.local/state");
  for (const auto& base : bases) {
    const auto state = openOwned(base, true);
    if (!state) continue;
    const auto app = state->privateChild(std::string(identifier));
    if (!app) continue;
    // A home directory can be shared between machines, while a lock and a socket concern one of
    // them, so the host name becomes part of the folder's name.
    if (auto run = app->privateChild("run-" + nameComponent(env.hostName))) return run;
  }
  return std::nullopt;
}

// Opens a directory and, with create, makes the missing levels from the top down by calling itself
// on the parent. If both parts of "/home/u/.local/state" below "/home/u" are missing, "/home/u" is
// opened first, then ".local" and "state" are made with mode 0700. Each parent opened this way
// must pass the ownership check too, so nothing is created inside a directory that belongs to
// another user.
std::optional<RuntimeDir> RuntimeDir::openOwned(const std::string& path, bool create) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p[0] != '/') return std::nullopt;
  UniqueFd fd(open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd && errno == ENOENT && create) {
    const std::size_t slash = p.rfind('/');
    const std::string name = p.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const auto parent = openOwned(slash == 0 ? "/" : p.substr(0, slash), true);
    if (!parent) return std::nullopt;
    // EEXIST is accepted because another launch may have made the directory since the open above
    // failed.
    if (mkdirat(parent->fd(), name.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    fd.reset(openat(parent->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!fd) return std::nullopt;
  // The check is made on the open descriptor, not on the path, so it describes the directory that
  // is going to be used.
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !isOwnClosedDirectory(st)) return std::nullopt;
  return RuntimeDir(std::move(fd), p);
}

// Takes the folder as it is, without creating it or checking owner and mode. startInstance uses it
// when options.runtimeDir is set.
std::optional<RuntimeDir> RuntimeDir::openExisting(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return RuntimeDir(std::move(fd), path);
}

std::optional<RuntimeDir> RuntimeDir::privateChild(const std::string& name) const {
  if (mkdirat(fd_.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // O_NOFOLLOW refuses a symlink in its place; the checks run on what was opened, so a swap
  // after them changes nothing.
  UniqueFd fd(openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    return std::nullopt;
  }
  // The directory may be an older one with another mode, or the umask may have removed bits from a
  // new one. Where openOwned turns down a directory open to others, this one corrects the mode,
  // and gives up only if that fails.
  if ((st.st_mode & 07777) != 0700 && fchmod(fd.get(), 0700) != 0) return std::nullopt;
  return RuntimeDir(std::move(fd), path_ + "/" + name);
}

std::vector<std::string> RuntimeDir::list(std::string_view prefix, std::string_view suffix) const {
  std::vector<std::string> names;
  // Opening "." anew gives this listing a read position of its own; a duplicate of fd_ would share
  // one with it. After a successful fdopendir() the descriptor belongs to the DIR and closedir()
  // closes it.
  const int self = openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (self < 0) return names;
  std::unique_ptr<DIR, int (*)(DIR*)> d(fdopendir(self), &closedir);
  if (!d) {
    ::close(self);
    return names;
  }
  while (const dirent* e = readdir(d.get())) {
    const std::string_view name(e->d_name);
    // The length test keeps prefix and suffix from matching the same characters of a short name.
    if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
        name.ends_with(suffix)) {
      names.emplace_back(name);
    }
  }
  // readdir() gives no particular order. Sorting makes launches try the sockets in the same order.
  std::sort(names.begin(), names.end());
  return names;
}

// A socket address holds only a short path, so a deep folder is reached through its open
// descriptor. With descriptor 5 the part before the name takes 16 bytes, which leaves 91 of
// Linux's 108 for the name and one for the NUL. Such a path works only in this process and while
// the descriptor is open. Without /proc the plain path is used if it fits.
std::optional<std::string> RuntimeDir::socketPath(const std::string& name) const {
  constexpr std::size_t room = sizeof(sockaddr_un::sun_path);
  if (access("/proc/self/fd", X_OK) == 0) {
    std::string viaFd = "/proc/self/fd/" + std::to_string(fd_.get()) + "/" + name;
    if (viaFd.size() < room) return viaFd;
  }
  std::string plain = path_ + "/" + name;
  if (plain.size() < room) return plain;
  return std::nullopt;
}

// Tells apart a lock held by someone else (Taken) from one that cannot be had at all
// (Unavailable), since startInstance hands off in the first case and carries on alone in the
// second. The lock belongs to the open file, not to its name: the kernel drops it when the process
// dies, so a lock file left on disk blocks nobody.
std::pair<LockState, InstanceLock> InstanceLock::tryAcquire(const RuntimeDir& dir,
                                                            const std::string& fileName) {
  UniqueFd fd(openat(dir.fd(), fileName.c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd) return {LockState::Unavailable, InstanceLock()};
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    return {LockState::Unavailable, InstanceLock()};
  }
  for (;;) {
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      return {LockState::Acquired, InstanceLock(std::move(fd))};
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return {LockState::Taken, InstanceLock()};
    return {LockState::Unavailable, InstanceLock()};
  }
}

// The explicit unlock matters when a forked child still has a copy of the descriptor: closing ours
// alone would leave the lock in force until the child closes its own.
void InstanceLock::release() {
  if (!fd_) return;
  flock(fd_.get(), LOCK_UN);
  fd_.reset();
}

// Builds the endpoint in steps that each leave something the destructor can undo. With the lock,
// the socket is prepared under a temporary name and then renamed over the final one. Without it,
// the final name is bound directly, and bind() fails if anything already has that name.
host::Result<std::unique_ptr<Receiver>> Receiver::open(const RuntimeDir& dir,
                                                       const std::string& fileName, bool holdsLock,
                                                       OnHandOff onHandOff, ReceiverOptions options,
                                                       OnActivationToken onToken) {
  std::unique_ptr<Receiver> r(new Receiver());
  r->onHandOff_ = std::move(onHandOff);
  r->onToken_ = std::move(onToken);
  r->options_ = options;
  // The receiver needs the folder again to withdraw its name, possibly after the caller's
  // RuntimeDir is gone, so it keeps a duplicate.
  r->dir_ = UniqueFd(fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0));
  if (!r->dir_) return errnoError("dup");

  const std::string bindName = holdsLock ? fileName + ".new" : fileName;
  const auto addr = socketAddress(dir, bindName);
  if (!addr) return host::Error{"socket path too long"};
  struct stat st {};
  // A temporary name left by a holder that died while it opened its endpoint; the lock makes
  // it ours now. Only a socket or a symlink: anything else in our folder is not ours to remove.
  if (holdsLock && fstatat(dir.fd(), bindName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISSOCK(st.st_mode) || S_ISLNK(st.st_mode))) {
    unlinkat(dir.fd(), bindName.c_str(), 0);
  }
  r->listen_ = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!r->listen_) return errnoError("socket");
  if (bind(r->listen_.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
    return errnoError("bind");
  }
  // The file's device and inode are noted as the socket's identity, so that nameIsOurs() can later
  // tell it from a successor's under the same name.
  if (fstatat(dir.fd(), bindName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errnoError("stat");
  }
  // From here the destructor removes the file again, whatever fails below.
  r->fileName_ = bindName;
  r->dev_ = st.st_dev;
  r->ino_ = st.st_ino;
  // The mode is set before listen(), so connections are refused until the file has its final
  // permissions.
  if (fchmodat(dir.fd(), bindName.c_str(), 0600, 0) != 0) return errnoError("chmod");
  // Listening starts before the rename, so a launch that finds the final name can connect straight
  // away.
  if (listen(r->listen_.get(), 64) != 0) return errnoError("listen");
  if (holdsLock) {
    // One step from the old socket (a dead holder's, or one on its way out) to ours, so that a
    // launch meanwhile never finds the name missing.
    if (fstatat(dir.fd(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISSOCK(st.st_mode) && !S_ISLNK(st.st_mode)) {
      return host::Error{"the endpoint's name is taken by something else"};
    }
    if (renameat(dir.fd(), bindName.c_str(), dir.fd(), fileName.c_str()) != 0) {
      return errnoError("rename");
    }
    // From here withdraw() has to look for the final name; with the temporary one it would find
    // nothing and leave the socket file behind.
    r->fileName_ = fileName;
  }

  r->epoll_ = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
  if (!r->epoll_) return errnoError("epoll_create1");
  // The timer is in the same epoll set as the sockets, so waiting on that one descriptor also
  // covers connection deadlines and the end of an accept pause.
  r->timer_ = UniqueFd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!r->timer_) return errnoError("timerfd_create");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenId;
  if (epoll_ctl(r->epoll_.get(), EPOLL_CTL_ADD, r->listen_.get(), &ev) != 0) {
    return errnoError("epoll_ctl");
  }
  ev.data.u64 = kTimerId;
  if (epoll_ctl(r->epoll_.get(), EPOLL_CTL_ADD, r->timer_.get(), &ev) != 0) {
    return errnoError("epoll_ctl");
  }
  return r;
}

// An ino_ of 0 means that no file was bound yet or that it was withdrawn already.
bool Receiver::nameIsOurs() const {
  struct stat st {};
  return dir_ && ino_ && fstatat(dir_.get(), fileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == dev_ && st.st_ino == ino_;
}

void Receiver::withdraw() {
  if (nameIsOurs()) unlinkat(dir_.get(), fileName_.c_str(), 0);
  // Clearing the inode makes a second call do nothing. Startup::end() relies on that, as the
  // destructor withdraws again after the lock is released.
  ino_ = 0;
}

Receiver::~Receiver() {
  // Without withdraw(): unlink before closing so that no later launch connects to a socket
  // nobody serves; and only our own file, never a successor's.
  withdraw();
  listen_.reset();
  connections_.clear();
}

// Does what is ready and returns without waiting, as it runs on the main thread. Events beyond the
// 16 taken here stay pending and wake the watcher again. Expiry comes after reading, so a message
// that has already arrived is taken even if its deadline has just passed, and the timer is set
// last, from the connections that remain.
void Receiver::dispatch() {
  epoll_event events[16];
  const int n = epoll_wait(epoll_.get(), events, 16, 0);
  for (int i = 0; i < n; ++i) {
    const std::uint64_t id = events[i].data.u64;
    if (id == kListenId) {
      acceptAll();
    } else if (id == kTimerId) {
      std::uint64_t expirations;
      // Reading clears the expiry; left unread, it would keep the epoll descriptor ready.
      while (read(timer_.get(), &expirations, sizeof expirations) > 0) {
      }
    } else {
      service(id);
    }
  }
  expire();
  rearmTimer();
}

void Receiver::acceptAll() {
  for (;;) {
    UniqueFd fd(accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      // Both errors concern a single attempt, and further connections may be waiting behind it.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The listening socket leaves the epoll set while the connection stays in the backlog.
        // expire() puts it back once the pause is over.
        epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listen_.get(), nullptr);
        listenPausedUntil_ = Clock::now() + kAcceptPause;
      }
      return;
    }
    // Only our own user may hand off; anyone else is dropped before a byte is read.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
      continue;
    }
    if (options_.maxConnections == 0) continue;
    // A full table gives way to the newcomer: the oldest connection, none of which has
    // delivered its message, has had the longest to do so. Idle connections thus cannot keep a
    // later launch out.
    if (connections_.size() >= options_.maxConnections) connections_.erase(connections_.begin());
    // Ids count upwards and are not reused. An event still queued for an erased connection
    // therefore finds nothing in service(), whereas a descriptor number could by then belong to a
    // new connection.
    const std::uint64_t id = nextId_++;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd.get(), &ev) != 0) continue;
    Connection c;
    c.fd = std::move(fd);
    // The deadline is fixed at accept and does not move as bytes arrive, so a sender that trickles
    // its message is dropped as well.
    c.deadline = Clock::now() + options_.connectionTimeout;
    connections_.emplace(id, std::move(c));
    // A launch sends its message as soon as it has connected: read what is there now, before
    // more connections arrive.
    service(id);
  }
}

// Reads one connection as far as its data goes: first the 12 header bytes, then the announced
// length. It can stop after any byte and resume at the next dispatch, because progress is kept in
// the connection. A message with length 3 is complete at 15 bytes. On return the connection may be
// gone, so callers must not hold on to it.
void Receiver::service(std::uint64_t id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  std::array<std::uint8_t, 16 * 1024> scratch;
  for (;;) {
    // An oversized payload is read into scratch and thrown away, with discard counting down what
    // is left. With the default limit of 1048576, a length of 2000000 starts discard at 2000000
    // while bytes stays at the 12 header bytes.
    const bool oversized = c.header && c.header->length > options_.maxPayload;
    std::size_t need;
    if (!c.header) {
      need = kHeaderSize - c.bytes.size();
    } else if (oversized) {
      need = c.discard;
    } else {
      need = kHeaderSize + c.header->length - c.bytes.size();
    }
    // A length of 0 ends here right after the header, before a read of zero bytes could be taken
    // for a closed connection.
    if (c.header && need == 0) break;
    ssize_t got;
    if (oversized) {
      got = read(c.fd.get(), scratch.data(), std::min(need, scratch.size()));
    } else {
      const std::size_t chunk = std::min(need, kReadChunk);
      const std::size_t old = c.bytes.size();
      c.bytes.resize(old + chunk);
      got = read(c.fd.get(), c.bytes.data() + old, chunk);
      // Trims the buffer back to what arrived, since its size is the measure of progress for the
      // next round.
      c.bytes.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
    }
    if (got < 0 && errno == EINTR) continue;
    // Nothing more for now: the connection stays in the table until epoll reports it again or its
    // deadline passes.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {  // closed early, or failed
      connections_.erase(it);
      return;
    }
    if (oversized) c.discard -= static_cast<std::size_t>(got);
    if (!c.header && c.bytes.size() == kHeaderSize) {
      c.header =
          decodeHeader(std::span<const std::uint8_t, kHeaderSize>(c.bytes.data(), kHeaderSize));
      if (c.header->length > options_.maxPayload) c.discard = c.header->length;
    }
  }
  // Whole message: take the connection out first, so that a handler that runs a nested loop
  // finds nothing half-done here.
  Connection done = std::move(c);
  connections_.erase(it);
  std::uint8_t answer = kAnswerIgnored;
  if (done.header->tag == kHandOffTag) {
    HandOff handOff;
    // An oversized hand-off was read only to be skipped: it still brings the window forward,
    // which needs none of its arguments.
    if (done.header->length <= options_.maxPayload) {
      const std::span<const std::uint8_t> payload(done.bytes.data() + kHeaderSize,
                                                  done.header->length);
      handOff = decodePayload(payload);
      std::string token = activationTokenOf(payload);
      if (onToken_ && !token.empty()) onToken_(std::move(token));
    }
    if (onHandOff_) onHandOff_(std::move(handOff));
    // The answer goes out after the handler has returned, so the launch waits for the handler too,
    // up to its own time-out.
    answer = kAnswerHandled;
  }
  // The launch may have given up already. MSG_NOSIGNAL turns that into an ignored error instead of
  // a SIGPIPE, and MSG_DONTWAIT keeps the main thread from blocking. The connection closes on
  // return.
  send(done.fd.get(), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Receiver::expire() {
  const auto now = Clock::now();
  std::erase_if(connections_, [now](const auto& entry) { return entry.second.deadline <= now; });
  if (listenPausedUntil_ && *listenPausedUntil_ <= now) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenId;
    epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listen_.get(), &ev);
    listenPausedUntil_.reset();
  }
}

// Sets the timer to the earliest of the connection deadlines and the end of an accept pause. With
// neither, the zeroed spec disarms it. A wait of 1.5 seconds becomes tv_sec 1 and tv_nsec
// 500000000.
void Receiver::rearmTimer() {
  std::optional<Clock::time_point> next = listenPausedUntil_;
  for (const auto& [id, c] : connections_) {
    if (!next || c.deadline < *next) next = c.deadline;
  }
  itimerspec spec{};
  if (next) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - Clock::now());
    if (left.count() <= 0) left = std::chrono::nanoseconds(1);  // zero would disarm
    spec.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
  }
  timerfd_settime(timer_.get(), 0, &spec, nullptr);
}

// Sends one message and waits for the one-byte answer, with a single deadline over all steps.
// NoEndpoint and NotOurs mean that nothing was sent. Dropped means the other side closed before
// answering, so the caller may try again. Unanswered covers a passed deadline and the remaining
// errors once a listener was found.
SendOutcome sendMessage(const RuntimeDir& dir, const std::string& fileName, std::uint64_t tag,
                        std::span<const std::uint8_t> payload, std::chrono::milliseconds timeout,
                        std::uint8_t* answer) {
  const auto deadline = Clock::now() + timeout;
  // connect() follows a symlink at the name: what is there must be our own socket.
  struct stat st {};
  if (fstatat(dir.fd(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return SendOutcome::NoEndpoint;
  }
  if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) return SendOutcome::NotOurs;
  const auto addr = socketAddress(dir, fileName);
  if (!addr) return SendOutcome::NoEndpoint;
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return SendOutcome::NoEndpoint;
  for (;;) {
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) == 0) break;
    if (errno == EINTR) continue;
    // A full backlog: someone listens but is busy. Unix sockets make no progress on their own
    // here, so retry until the deadline.
    if (errno == EAGAIN) {
      if (remainingMs(deadline) == 0) return SendOutcome::Unanswered;
      // Sleeps at most 2 ms between tries, and less when the deadline is nearer.
      poll(nullptr, 0, std::min(remainingMs(deadline), 2));
      continue;
    }
    return SendOutcome::NoEndpoint;
  }
  // The listener's user as the kernel recorded it when it listened; the name's owner alone
  // proves nothing. Nothing at all goes to anyone else.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
    return SendOutcome::NotOurs;
  }

  std::vector<std::uint8_t> message(kHeaderSize + payload.size());
  const auto header = encodeHeader({tag, static_cast<std::uint32_t>(payload.size())});
  std::copy(header.begin(), header.end(), message.begin());
  std::copy(payload.begin(), payload.end(), message.begin() + kHeaderSize);
  std::size_t sent = 0;
  // A non-blocking socket may take only part of the message. sent marks where the next call goes
  // on.
  while (sent < message.size()) {
    const ssize_t n = send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd.get(), POLLOUT, deadline)) return SendOutcome::Unanswered;
    } else if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      return SendOutcome::Dropped;
    } else {
      return SendOutcome::Unanswered;
    }
  }
  for (;;) {
    std::uint8_t byte;
    const ssize_t n = recv(fd.get(), &byte, 1, 0);
    if (n == 1) {
      if (answer) *answer = byte;
      return SendOutcome::Answered;
    }
    // End of file instead of an answer: the holder closed the connection, for instance to make
    // room for a newer one or because it is ending.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return SendOutcome::Dropped;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd.get(), POLLIN, deadline)) return SendOutcome::Unanswered;
      continue;
    }
    return SendOutcome::Unanswered;
  }
}

namespace {

// Doubles the buffer from 256 bytes while getcwd() reports it as too small, with 2 MiB as the last
// size tried. Any other error, such as a deleted working directory, gives an empty string.
std::string workingDirectory() {
  std::string buf(256, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size())) {
      buf.resize(std::strlen(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

// The kernel separates arguments with NULs, and empty ones are kept: "app", "-x" and "" are stored
// as 8 bytes and come back as three arguments.
std::vector<std::uint8_t> currentHandOffPayload() {
  const std::string cmdline = readWhole("/proc/self/cmdline");
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < cmdline.size()) {
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    args.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  // The token a launcher gave this launch: Wayland's, else X11 startup notification's.
  std::string token = envValue("XDG_ACTIVATION_TOKEN");
  if (token.empty()) token = envValue("DESKTOP_STARTUP_ID");
  // Room for the token and its NUL is set aside before the text is cut, so both together stay
  // within the limit. A token of 40 bytes leaves 1048535 for the text. A token that would not be
  // forwarded takes no room.
  const std::size_t tokenRoom = isActivationToken(token) ? token.size() + 1 : 0;
  // Arguments beyond what the endpoint takes are cut, so that the window still comes forward.
  std::vector<std::uint8_t> payload =
      fitPayload(encodePayload(workingDirectory(), args), kMaxHandOffPayload - tokenRoom);
  appendActivationToken(payload, token);
  return payload;
}

Startup& Startup::operator=(Startup&& other) noexcept {
  if (this != &other) {
    // What this object holds is ended in the proper order first. Moving the members over it
    // directly would release the old lock while the old socket's name was still in place.
    end();
    role = other.role;
    lock = std::move(other.lock);
    receiver = std::move(other.receiver);
  }
  return *this;
}

// The name is withdrawn while the lock still keeps a new holder from putting its own socket there.
// The lock is released before the receiver closes its connections, so a launch that sees its
// connection drop can take the lock on its next try.
void Startup::end() {
  if (receiver && lock.held()) receiver->withdraw();
  lock.release();
  receiver.reset();
}

// Each round tries the lock first and the socket second, because the holder may end at any moment.
// It returns as Holder with whatever could be opened, as HandedOff once a message was delivered or
// its time ran out, or as Unguarded when the lock stays taken and no endpoint appears.
Startup startInstance(std::string_view identifier,
                      const std::function<std::vector<std::uint8_t>()>& payload,
                      Receiver::OnHandOff onHandOff, const GuardOptions& options,
                      const Scope& scope) {
  const InstanceNames names = InstanceNames::fromIdentifier(identifier, scope.key());
  const std::optional<RuntimeDir> dir =
      options.runtimeDir ? RuntimeDir::openExisting(*options.runtimeDir)
                         : RuntimeDir::resolve(RuntimeEnv::current(), identifier);
  Startup s;
  s.role = Role::Holder;
  if (!dir) return s;  // nowhere to guard from: runs on its own, seen by nobody

  const auto deadline = Clock::now() + options.handOffTimeout;
  std::optional<std::vector<std::uint8_t>> message;
  auto sendTo = [&](const std::string& socket) {
    // The payload is formed at the first send and reused for later tries. The time for each try is
    // what is left of the one deadline, so retries do not add up to more.
    if (!message) message = payload();
    return sendMessage(*dir, socket, kHandOffTag, *message,
                       std::chrono::milliseconds(remainingMs(deadline)));
  };

  // Without a display this launch cannot show a window of its own: it goes to the instance on
  // any display of its login session.
  if (scope.display.empty()) {
    // A socket that is stale, foreign or drops the connection is passed over for the next one. If
    // none takes the message, the launch goes on to the lock like any other.
    for (const auto& socket : dir->list(names.sessionSocketPrefix(scope), ".sock")) {
      const SendOutcome o = sendTo(socket);
      if (o == SendOutcome::Answered || o == SendOutcome::Unanswered) {
        s.role = Role::HandedOff;
        return s;
      }
    }
  }

  // When this launch first found the lock taken and no endpoint, in this stretch.
  bool noEndpoint = false;
  Clock::time_point noEndpointSince;
  for (;;) {
    auto [state, lock] = InstanceLock::tryAcquire(*dir, names.lockFile());
    if (state != LockState::Taken) {
      // The holder's path, with the lock or, when it cannot be had, without.
      s.lock = std::move(lock);
      // Moving the handler inside the loop is sound because this branch returns. A receiver that
      // fails to open is left out, and the launch remains the holder with just the lock.
      auto receiver = Receiver::open(*dir, names.socketFile(), s.lock.held(), std::move(onHandOff),
                                     options.receiver, options.onActivationToken);
      if (receiver) s.receiver = std::move(receiver).value();
      return s;
    }
    switch (sendTo(names.socketFile())) {
      case SendOutcome::Answered:
      case SendOutcome::Unanswered:
        s.role = Role::HandedOff;
        return s;
      case SendOutcome::Dropped:
        // The holder went away, or made room for others: try again, from the lock.
        noEndpoint = false;
        if (remainingMs(deadline) == 0) {
          s.role = Role::HandedOff;
          return s;
        }
        break;
      case SendOutcome::NoEndpoint:
      case SendOutcome::NotOurs: {
        const auto now = Clock::now();
        // A holder takes its lock before its socket is in place, so a short time without an
        // endpoint is normal. Only when the gap has lasted for kEndpointGrace, measured from its
        // first round, does this launch stop waiting.
        if (!noEndpoint) noEndpointSince = now;
        noEndpoint = true;
        if (now - noEndpointSince >= kEndpointGrace || remainingMs(deadline) == 0) {
          s.role = Role::Unguarded;
          return s;
        }
        break;
      }
    }
    pauseFor(kRetryPause);
  }
}

namespace {

// The holder's lock and receiver. A watcher thread waits for the receiver's descriptor and has
// the main thread dispatch it; it waits for that dispatch before it looks again, as the
// descriptor stays readable until then.
class PosixHolding final : public Holding {
 public:
  // The thread keeps a pointer to this object, which must therefore stay at its address;
  // claimInstance creates it on the heap. The pipe lets the destructor wake the thread out of a
  // poll() that has no time-out.
  PosixHolding(Startup held, PostToMain post)
      : held_(std::move(held)), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    int fds[2];
    if (held_.receiver && pipe2(fds, O_CLOEXEC) == 0) {
      wakeRead_.reset(fds[0]);
      wakeWrite_.reset(fds[1]);
      thread_ = std::thread([this, post = std::move(post)] { watch(post); });
    }
  }

  // Main thread only.
  ~PosixHolding() override {
    {
      std::lock_guard<std::mutex> guard(shared_->mutex);
      // Set under the mutex, so the watcher cannot check the flag, miss the change and then go to
      // sleep on the condition.
      shared_->stopping = true;
    }
    shared_->changed.notify_all();
    if (thread_.joinable()) {
      const char byte = 0;
      // The watcher may be in poll() or waiting on the condition. This byte ends the first, the
      // notification above the second.
      [[maybe_unused]] const ssize_t n = write(wakeWrite_.get(), &byte, 1);
      thread_.join();
    }
    // A dispatch posted earlier may still be queued on the main thread. It holds Shared alive by
    // itself and does nothing once owner is null.
    shared_->owner = nullptr;
    // Comes after the join, because the watcher uses the receiver's descriptor until it ends.
    held_.end();
  }

  bool holdsLock() const override { return held_.lock.held(); }
  bool servesEndpoint() const override { return held_.receiver != nullptr; }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool dispatched = false;
    PosixHolding* owner = nullptr;  // main thread only; null once the holding is gone
  };

  // Runs on the watcher thread and touches nothing of the receiver but its descriptor; reading and
  // handlers are left to the posted function.
  void watch(const PostToMain& post) {
    for (;;) {
      pollfd fds[2] = {{held_.receiver->fd(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (!fds[0].revents) continue;
      {
        std::lock_guard<std::mutex> guard(shared_->mutex);
        if (shared_->stopping) return;
        // Cleared before posting. Done afterwards, it could overwrite the true of a dispatch that
        // had already run, and the wait below would not end.
        shared_->dispatched = false;
      }
      // Captures the shared block rather than this, as the function may run after the holding is
      // destroyed.
      post([shared = shared_] {
        if (shared->owner) shared->owner->held_.receiver->dispatch();
        {
          std::lock_guard<std::mutex> guard(shared->mutex);
          shared->dispatched = true;
        }
        shared->changed.notify_all();
      });
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->changed.wait(lock, [&] { return shared_->dispatched || shared_->stopping; });
      if (shared_->stopping) return;
    }
  }

  Startup held_;
  std::shared_ptr<Shared> shared_;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::thread thread_;
};

}  // namespace

InstanceClaim claimInstance(std::string_view identifier,
                            const std::function<std::vector<std::uint8_t>()>& payload,
                            OnHandOff onHandOff, PostToMain post, const GuardOptions& options) {
  Startup start = startInstance(identifier, payload, std::move(onHandOff), options);
  InstanceClaim claim;
  claim.role = start.role;
  // A holder with neither lock nor receiver has nothing to keep or watch, so its holding stays
  // null and the application simply runs.
  if (start.role == Role::Holder && (start.lock.held() || start.receiver)) {
    claim.holding = std::make_unique<PosixHolding>(std::move(start), std::move(post));
  }
  return claim;
}

}  // namespace orvela::guard
