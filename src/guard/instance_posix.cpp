#include "src/guard/instance_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace orvela::guard {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kListenId = 0;
constexpr std::uint64_t kTimerId = 1;
// How long accepting pauses when the process is out of descriptors; level-triggered epoll
// would otherwise spin on the pending connection.
constexpr std::chrono::milliseconds kAcceptPause{100};

host::Error errnoError(const char* what) {
  return host::Error{std::string(what) + ": " + std::strerror(errno)};
}

int remainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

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
    const int r = poll(&p, 1, remainingMs(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

InstanceNames InstanceNames::fromIdentifier(std::string_view identifier) {
  const std::string id(identifier);
  return {id + "-sim", id + "-sic", id + "-siw"};
}

std::optional<RuntimeDir> RuntimeDir::resolve(const char* xdgRuntimeDir,
                                              const std::string& fallbackParent) {
  if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') {
    if (auto dir = openExisting(xdgRuntimeDir)) {
      struct stat st {};
      if (fstat(dir->fd(), &st) == 0 && st.st_uid == geteuid() &&
          (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return dir;
      }
    }
  }
  return openPrivate(fallbackParent + "/orvela-" + std::to_string(geteuid()));
}

std::optional<RuntimeDir> RuntimeDir::openPrivate(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // O_NOFOLLOW refuses a symlink planted in place of the directory; the checks run on what was
  // opened, so a swap after them changes nothing.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 07777) != 0700) {
    return std::nullopt;
  }
  return RuntimeDir(std::move(fd), path);
}

std::optional<RuntimeDir> RuntimeDir::openExisting(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return RuntimeDir(std::move(fd), path);
}

std::optional<std::string> RuntimeDir::socketPath(const std::string& name) const {
  constexpr std::size_t room = sizeof(sockaddr_un::sun_path);
  std::string plain = path_ + "/" + name;
  if (plain.size() < room) return plain;
  std::string viaFd = "/proc/self/fd/" + std::to_string(fd_.get()) + "/" + name;
  if (viaFd.size() < room) return viaFd;
  return std::nullopt;
}

std::pair<LockState, InstanceLock> InstanceLock::tryAcquire(const RuntimeDir& dir,
                                                            const std::string& fileName) {
  UniqueFd fd(openat(dir.fd(), fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return {LockState::Unavailable, InstanceLock()};
  for (;;) {
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      return {LockState::Acquired, InstanceLock(std::move(fd))};
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return {LockState::Taken, InstanceLock()};
    return {LockState::Unavailable, InstanceLock()};
  }
}

void InstanceLock::release() {
  if (!fd_) return;
  flock(fd_.get(), LOCK_UN);
  fd_.reset();
}

host::Result<std::unique_ptr<Receiver>> Receiver::open(const RuntimeDir& dir,
                                                       const std::string& fileName,
                                                       bool replaceStale, OnHandOff onHandOff,
                                                       ReceiverOptions options) {
  std::unique_ptr<Receiver> r(new Receiver());
  r->onHandOff_ = std::move(onHandOff);
  r->options_ = options;
  r->fileName_ = fileName;
  r->dir_ = UniqueFd(fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0));
  if (!r->dir_) return errnoError("dup");

  const auto addr = socketAddress(dir, fileName);
  if (!addr) return host::Error{"socket path too long"};
  if (replaceStale) {
    // Only sockets: anything else in our directory is not ours to remove.
    struct stat st {};
    if (fstatat(dir.fd(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(st.st_mode)) {
      unlinkat(dir.fd(), fileName.c_str(), 0);
    }
  }
  r->listen_ = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!r->listen_) return errnoError("socket");
  if (bind(r->listen_.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
    return errnoError("bind");
  }
  struct stat st {};
  if (fstatat(dir.fd(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errnoError("stat");
  }
  r->dev_ = st.st_dev;
  r->ino_ = st.st_ino;
  // From here the destructor removes the file again, whatever fails below.
  if (fchmodat(dir.fd(), fileName.c_str(), 0600, 0) != 0) return errnoError("chmod");
  if (listen(r->listen_.get(), 64) != 0) return errnoError("listen");

  r->epoll_ = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
  if (!r->epoll_) return errnoError("epoll_create1");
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

Receiver::~Receiver() {
  // Unlink before closing so that no later launch connects to a socket nobody serves; and only
  // our own file, never a successor's.
  if (dir_ && ino_) {
    struct stat st {};
    if (fstatat(dir_.get(), fileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == dev_ && st.st_ino == ino_) {
      unlinkat(dir_.get(), fileName_.c_str(), 0);
    }
  }
  listen_.reset();
  connections_.clear();
}

void Receiver::dispatch() {
  epoll_event events[16];
  const int n = epoll_wait(epoll_.get(), events, 16, 0);
  for (int i = 0; i < n; ++i) {
    const std::uint64_t id = events[i].data.u64;
    if (id == kListenId) {
      acceptAll();
    } else if (id == kTimerId) {
      std::uint64_t expirations;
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
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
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
    if (connections_.size() >= options_.maxConnections) continue;
    const std::uint64_t id = nextId_++;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd.get(), &ev) != 0) continue;
    Connection c;
    c.fd = std::move(fd);
    c.deadline = Clock::now() + options_.connectionTimeout;
    connections_.emplace(id, std::move(c));
  }
}

void Receiver::service(std::uint64_t id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  for (;;) {
    const std::size_t want = c.header ? kHeaderSize + c.header->length : kHeaderSize;
    if (c.bytes.size() == want) break;
    const std::size_t chunk = std::min<std::size_t>(want - c.bytes.size(), 64 * 1024);
    const std::size_t old = c.bytes.size();
    c.bytes.resize(old + chunk);
    const ssize_t got = read(c.fd.get(), c.bytes.data() + old, chunk);
    c.bytes.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {  // closed early, or failed
      connections_.erase(it);
      return;
    }
    if (!c.header && c.bytes.size() == kHeaderSize) {
      c.header =
          decodeHeader(std::span<const std::uint8_t, kHeaderSize>(c.bytes.data(), kHeaderSize));
      if (c.header->length > options_.maxPayload) {
        connections_.erase(it);
        return;
      }
    }
  }
  // Whole message: take the connection out first, so that a handler that runs a nested loop
  // finds nothing half-done here.
  Connection done = std::move(c);
  connections_.erase(it);
  std::uint8_t answer = kAnswerIgnored;
  if (done.header->tag == kHandOffTag) {
    const std::span<const std::uint8_t> payload(done.bytes.data() + kHeaderSize,
                                                done.header->length);
    HandOff handOff = decodePayload(payload);
    if (onHandOff_) onHandOff_(std::move(handOff));
    answer = kAnswerHandled;
  }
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

SendOutcome sendMessage(const RuntimeDir& dir, const std::string& fileName, std::uint64_t tag,
                        std::span<const std::uint8_t> payload, std::chrono::milliseconds timeout,
                        std::uint8_t* answer) {
  const auto deadline = Clock::now() + timeout;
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
      poll(nullptr, 0, std::min(remainingMs(deadline), 2));
      continue;
    }
    return SendOutcome::NoEndpoint;
  }

  std::vector<std::uint8_t> message(kHeaderSize + payload.size());
  const auto header = encodeHeader({tag, static_cast<std::uint32_t>(payload.size())});
  std::copy(header.begin(), header.end(), message.begin());
  std::copy(payload.begin(), payload.end(), message.begin() + kHeaderSize);
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd.get(), POLLOUT, deadline)) return SendOutcome::Unanswered;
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
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd.get(), POLLIN, deadline)) return SendOutcome::Unanswered;
      continue;
    }
    return SendOutcome::Unanswered;
  }
}

namespace {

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
  return encodePayload(workingDirectory(), args);
}

Startup startInstance(std::string_view identifier,
                      const std::function<std::vector<std::uint8_t>()>& payload,
                      Receiver::OnHandOff onHandOff, const GuardOptions& options) {
  const InstanceNames names = InstanceNames::fromIdentifier(identifier);
  const std::optional<RuntimeDir> dir = options.runtimeDir
                                            ? RuntimeDir::openExisting(*options.runtimeDir)
                                            : RuntimeDir::resolve(std::getenv("XDG_RUNTIME_DIR"));
  Startup s;
  auto [state, lock] = dir ? InstanceLock::tryAcquire(*dir, names.lockFile())
                           : std::pair{LockState::Unavailable, InstanceLock()};
  if (state == LockState::Taken) {
    const SendOutcome sent =
        sendMessage(*dir, names.socketFile(), kHandOffTag, payload(), options.handOffTimeout);
    s.role = sent == SendOutcome::NoEndpoint ? Role::Unguarded : Role::HandedOff;
    return s;
  }
  // The holder path, with or without the lock.
  s.role = Role::Holder;
  s.lock = std::move(lock);
  if (dir) {
    auto receiver = Receiver::open(*dir, names.socketFile(), s.lock.held(), std::move(onHandOff),
                                   options.receiver);
    if (receiver) s.receiver = std::move(receiver).value();
  }
  return s;
}

namespace {

// The holder's lock and receiver. A watcher thread waits for the receiver's descriptor and has
// the main thread dispatch it; it waits for that dispatch before it looks again, as the
// descriptor stays readable until then.
class PosixHolding final : public Holding {
 public:
  PosixHolding(InstanceLock lock, std::unique_ptr<Receiver> receiver, PostToMain post)
      : lock_(std::move(lock)),
        receiver_(std::move(receiver)),
        shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    int fds[2];
    if (receiver_ && pipe2(fds, O_CLOEXEC) == 0) {
      wakeRead_.reset(fds[0]);
      wakeWrite_.reset(fds[1]);
      thread_ = std::thread([this, post = std::move(post)] { watch(post); });
    }
  }

  // Main thread only. The endpoint goes before the lock (see Holding).
  ~PosixHolding() override {
    {
      std::lock_guard<std::mutex> guard(shared_->mutex);
      shared_->stopping = true;
    }
    shared_->changed.notify_all();
    if (thread_.joinable()) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t n = write(wakeWrite_.get(), &byte, 1);
      thread_.join();
    }
    shared_->owner = nullptr;
    receiver_.reset();
    lock_.release();
  }

  bool holdsLock() const override { return lock_.held(); }
  bool servesEndpoint() const override { return receiver_ != nullptr; }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool dispatched = false;
    PosixHolding* owner = nullptr;  // main thread only; null once the holding is gone
  };

  void watch(const PostToMain& post) {
    for (;;) {
      pollfd fds[2] = {{receiver_->fd(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (!fds[0].revents) continue;
      {
        std::lock_guard<std::mutex> guard(shared_->mutex);
        if (shared_->stopping) return;
        shared_->dispatched = false;
      }
      post([shared = shared_] {
        if (shared->owner) shared->owner->receiver_->dispatch();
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

  InstanceLock lock_;
  std::unique_ptr<Receiver> receiver_;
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
  if (start.role == Role::Holder && (start.lock.held() || start.receiver)) {
    claim.holding = std::make_unique<PosixHolding>(std::move(start.lock), std::move(start.receiver),
                                                   std::move(post));
  }
  return claim;
}

}  // namespace orvela::guard
