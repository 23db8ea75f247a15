// The Linux single-instance layer with real processes, sockets and locks.
#include "src/guard/instance_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace orvela::guard {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

// How long a test waits for a child before it calls the run hung. Not a speed goal.
constexpr auto kHang = 30s;

const std::string kSocket = "t-sic-t-siw.sock";
const std::string kLock = "t-sim.lock";

class TempDir {
 public:
  explicit TempDir(const fs::path& parent = fs::temp_directory_path()) {
    std::string tmpl = (parent / "guard-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  RuntimeDir open() const { return *RuntimeDir::openExisting(path_); }

 private:
  std::string path_;
};

// A forked child running `body`; its return value is the exit status.
class Child {
 public:
  explicit Child(const std::function<int()>& body) {
    pid_ = fork();
    if (pid_ == 0) {
      // Never return into the test framework from a child.
      int status = 120;
      try {
        status = body();
      } catch (...) {
      }
      _exit(status);
    }
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Exit status, or -1 when it did not exit normally or is still running.
  int poll() {
    int status;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool running() {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
      return false;
    }
    return true;
  }
  // Serves `receiver` (when given) until the child ends; its exit status.
  int wait(Receiver* receiver = nullptr) {
    const auto end = std::chrono::steady_clock::now() + kHang;
    while (running() && std::chrono::steady_clock::now() < end) {
      if (receiver) {
        pollfd p{receiver->fd(), POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) receiver->dispatch();
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    return running() ? -2000 : exit_;
  }
  void killNow() {
    kill(pid_, SIGKILL);
    wait();
  }

 private:
  pid_t pid_ = -1;
  int exit_ = -1;
};

// A pipe a child writes one byte into once it is ready.
struct ReadySignal {
  int fds[2];
  ReadySignal() { EXPECT_EQ(pipe(fds), 0); }
  ~ReadySignal() {
    close(fds[0]);
    close(fds[1]);
  }
  void signal() { (void)!write(fds[1], "r", 1); }
  bool wait() {
    pollfd p{fds[0], POLLIN, 0};
    char c;
    return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kHang).count())) == 1 &&
           read(fds[0], &c, 1) == 1;
  }
};

std::vector<std::uint8_t> payloadOf(const std::string& dir, std::vector<std::string> args) {
  return encodePayload(dir, args);
}

int sendOutcome(const std::string& dir, std::uint64_t tag, const std::vector<std::uint8_t>& p,
                std::chrono::milliseconds timeout = 10s) {
  const auto d = RuntimeDir::openExisting(dir);
  if (!d) return static_cast<int>(SendOutcome::NoEndpoint);
  std::uint8_t answer = 0xEE;
  const SendOutcome o = sendMessage(*d, kSocket, tag, p, timeout, &answer);
  if (o == SendOutcome::Answered) return 10 + answer;  // 10 ignored, 11 handled
  return static_cast<int>(o);
}
constexpr int kNoEndpoint = static_cast<int>(SendOutcome::NoEndpoint);
constexpr int kUnanswered = static_cast<int>(SendOutcome::Unanswered);
constexpr int kHandled = 10 + kAnswerHandled;
constexpr int kIgnored = 10 + kAnswerIgnored;

bool dropToNobody() {
  const passwd* pw = getpwnam("nobody");
  if (!pw) return false;
  return setgroups(0, nullptr) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0;
}

// ---------------------------------------------------------------------------------------------

TEST(InstanceLock, IsExclusiveAcrossProcessesAndFreedWithItsHolder) {
  TempDir tmp;
  auto [state, lock] = InstanceLock::tryAcquire(tmp.open(), kLock);
  ASSERT_EQ(state, LockState::Acquired);
  struct stat st {};
  ASSERT_EQ(stat((tmp.path() + "/" + kLock).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  auto tryInChild = [&] {
    return Child(
               [&] { return static_cast<int>(InstanceLock::tryAcquire(tmp.open(), kLock).first); })
        .wait();
  };
  EXPECT_EQ(tryInChild(), static_cast<int>(LockState::Taken));

  lock.release();
  EXPECT_EQ(tryInChild(), static_cast<int>(LockState::Acquired));

  // A holder killed outright leaves the lock free, even while a program it started still runs.
  ReadySignal ready;
  Child holder([&] {
    setpgid(0, 0);
    auto held = InstanceLock::tryAcquire(tmp.open(), kLock);
    if (held.first != LockState::Acquired) return 1;
    pid_t sleeper;
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
    if (posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ) != 0) return 2;
    ready.signal();
    pause();
    return 0;
  });
  ASSERT_TRUE(ready.wait());
  EXPECT_EQ(InstanceLock::tryAcquire(tmp.open(), kLock).first, LockState::Taken);
  const pid_t group = holder.pid();
  holder.killNow();
  EXPECT_EQ(InstanceLock::tryAcquire(tmp.open(), kLock).first, LockState::Acquired);
  kill(-group, SIGKILL);
}

TEST(InstanceLock, UnavailableWhenTheFileCannotBeMade) {
  TempDir tmp;
  ASSERT_EQ(mkdir((tmp.path() + "/" + kLock).c_str(), 0700), 0);  // a directory in its place
  EXPECT_EQ(InstanceLock::tryAcquire(tmp.open(), kLock).first, LockState::Unavailable);
  TempDir other;
  ASSERT_EQ(symlink("/etc/hostname", (other.path() + "/" + kLock).c_str()), 0);
  EXPECT_EQ(InstanceLock::tryAcquire(other.open(), kLock).first, LockState::Unavailable);
}

// ---------------------------------------------------------------------------------------------

TEST(RuntimeDirectory, PrefersAnOwnedXdgRuntimeDir) {
  TempDir parent;
  TempDir xdg;
  const std::string fallback = parent.path() + "/orvela-" + std::to_string(geteuid());
  struct Case {
    const char* name;
    std::function<std::string()> xdg;  // the variable's value; empty string for unset
    bool usesXdg;
  };
  const Case cases[] = {
      {"owned 0700", [&] { return xdg.path(); }, true},
      {"unset", [] { return std::string(); }, false},
      {"relative", [] { return std::string("run/user"); }, false},
      {"missing", [&] { return xdg.path() + "/nope"; }, false},
      {"writable by others",
       [&] {
         const std::string p = xdg.path() + "/open";
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0777);
         return p;
       },
       false},
  };
  for (const auto& c : cases) {
    const std::string value = c.xdg();
    const auto dir = RuntimeDir::resolve(value.empty() ? nullptr : value.c_str(), parent.path());
    ASSERT_TRUE(dir) << c.name;
    EXPECT_EQ(dir->path(), c.usesXdg ? value : fallback) << c.name;
  }
  struct stat st {};
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(RuntimeDirectory, PrivateDirectoryRefusesAnythingButOurOwn0700Directory) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& tmp)> prepare;
    bool accepted;
  };
  const Case cases[] = {
      {"missing: created", [](auto&, auto&) {}, true},
      {"existing 0700", [](auto& p, auto&) { mkdir(p.c_str(), 0700); }, true},
      {"mode 0755",
       [](auto& p, auto&) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0755);
       },
       false},
      {"mode 0711 with sticky bit",
       [](auto& p, auto&) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 01700);
       },
       false},
      {"a symlink to a 0700 directory",
       [](auto& p, auto& t) {
         const std::string real = t + "/real";
         mkdir(real.c_str(), 0700);
         symlink(real.c_str(), p.c_str());
       },
       false},
      {"a regular file", [](auto& p, auto&) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0700)); },
       false},
      {"owned by another user",
       [](auto& p, auto&) {
         mkdir(p.c_str(), 0700);
         if (const passwd* pw = getpwnam("nobody")) (void)!chown(p.c_str(), pw->pw_uid, 0);
       },
       geteuid() != 0},  // only root can give it away
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const std::string path = tmp.path() + "/orvela-x";
    c.prepare(path, tmp.path());
    const auto dir = RuntimeDir::openPrivate(path);
    EXPECT_EQ(static_cast<bool>(dir), c.accepted) << c.name;
    if (dir) {
      struct stat st {};
      ASSERT_EQ(fstat(dir->fd(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------

struct Received {
  std::vector<HandOff> handOffs;
};

std::unique_ptr<Receiver> openReceiver(const std::string& dir, Received& got,
                                       ReceiverOptions options = {}) {
  auto r = Receiver::open(
      *RuntimeDir::openExisting(dir), kSocket, true,
      [&got](HandOff h) { got.handOffs.push_back(std::move(h)); }, options);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : nullptr;
}

TEST(Receiver, AnswersEveryMessageAndKeepsServingAfterBadOnes) {
  TempDir tmp;
  Received got;
  ReceiverOptions options;
  options.maxPayload = 64 * 1024;
  auto receiver = openReceiver(tmp.path(), got, options);
  ASSERT_TRUE(receiver);
  struct stat st {};
  ASSERT_EQ(stat((tmp.path() + "/" + kSocket).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    const char* name;
    std::uint64_t tag;
    std::vector<std::uint8_t> payload;
    int outcome;
    std::optional<HandOff> handOff;
  };
  const Case cases[] = {
      {"hand-off", kHandOffTag, payloadOf("/home/ana", {"/usr/bin/orvela", "-x"}), kHandled,
       HandOff{"/home/ana", {"/usr/bin/orvela", "-x"}}},
      {"another tag is answered, not handled", kHandOffTag + 1, payloadOf("/x", {"y"}), kIgnored,
       std::nullopt},
      {"tag with high bits set", kHandOffTag | (1ull << 40), payloadOf("/x", {"y"}), kIgnored,
       std::nullopt},
      {"oversized is dropped", kHandOffTag, std::vector<std::uint8_t>(64 * 1024 + 1, 'a'),
       kUnanswered, std::nullopt},
      {"largest allowed", kHandOffTag, std::vector<std::uint8_t>(64 * 1024, 'a'), kHandled,
       HandOff{std::string(64 * 1024, 'a'), {}}},
      {"empty payload", kHandOffTag, {}, kHandled, HandOff{}},
      {"raw bytes after a bad one", kHandOffTag,
       [] {
         const std::string raw = "d|\xFF|\0junk"s;
         return std::vector<std::uint8_t>(raw.begin(), raw.end());
       }(),
       kHandled, HandOff{"d", {"\xEF\xBF\xBD", ""}}},
  };
  for (const auto& c : cases) {
    got.handOffs.clear();
    Child sender([&] { return sendOutcome(tmp.path(), c.tag, c.payload); });
    EXPECT_EQ(sender.wait(receiver.get()), c.outcome) << c.name;
    if (c.handOff) {
      ASSERT_EQ(got.handOffs.size(), 1u) << c.name;
      EXPECT_EQ(got.handOffs[0], *c.handOff) << c.name;
    } else {
      EXPECT_TRUE(got.handOffs.empty()) << c.name;
    }
  }
}

TEST(Receiver, AnswersOnlyAfterTheHandlerReturned) {
  TempDir tmp;
  const std::string marker = tmp.path() + "/handled";
  auto r = Receiver::open(*RuntimeDir::openExisting(tmp.path()), kSocket, true, [&](HandOff) {
    std::this_thread::sleep_for(100ms);
    close(open(marker.c_str(), O_CREAT | O_WRONLY, 0600));
  });
  ASSERT_TRUE(r.ok());
  Child sender([&] {
    const int outcome = sendOutcome(tmp.path(), kHandOffTag, payloadOf("/", {"p"}));
    return outcome == kHandled && access(marker.c_str(), F_OK) == 0 ? 0 : 1;
  });
  EXPECT_EQ(sender.wait(r.value().get()), 0);
}

TEST(Receiver, DropsPeersOfAnotherUser) {
  if (geteuid() != 0) {
    // Under CI a test that cannot run fails.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true") FAIL() << "needs root to act as nobody";
    GTEST_SKIP() << "needs root to act as nobody";
  }
  TempDir tmp("/tmp");  // the user nobody can pass through it, whatever TMPDIR says
  Received got;
  auto receiver = openReceiver(tmp.path(), got);
  ASSERT_TRUE(receiver);
  const auto payload = payloadOf("/tmp", {"/usr/bin/orvela", "--evil"});
  auto asNobody = [&] {
    Child c([&] { return dropToNobody() ? sendOutcome(tmp.path(), kHandOffTag, payload) : 99; });
    return c.wait(receiver.get());
  };
  // The directory's mode keeps others out, then the socket's; with both opened up the peer
  // check alone must refuse them.
  EXPECT_EQ(asNobody(), kNoEndpoint);
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  EXPECT_EQ(asNobody(), kNoEndpoint);
  ASSERT_EQ(chmod((tmp.path() + "/" + kSocket).c_str(), 0666), 0);
  EXPECT_EQ(asNobody(), kUnanswered);
  EXPECT_TRUE(got.handOffs.empty());
  // And our own user still gets through.
  Child own([&] { return sendOutcome(tmp.path(), kHandOffTag, payload); });
  EXPECT_EQ(own.wait(receiver.get()), kHandled);
  EXPECT_EQ(got.handOffs.size(), 1u);
}

TEST(Receiver, SlowPeerNeitherBlocksOthersNorStaysForever) {
  TempDir tmp;
  Received got;
  ReceiverOptions options;
  options.connectionTimeout = 300ms;
  auto receiver = openReceiver(tmp.path(), got, options);
  ASSERT_TRUE(receiver);
  ReadySignal ready;
  // Sends half a header, then waits for the receiver to give up on it: exit 0 on EOF.
  Child slow([&] {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (tmp.path() + "/" + kSocket).c_str());
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
    const auto header = encodeHeader({kHandOffTag, 100});
    if (write(fd.get(), header.data(), 5) != 5) return 3;
    ready.signal();
    timeval tv{30, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    return read(fd.get(), &c, 1) == 0 ? 0 : 4;
  });
  ASSERT_TRUE(ready.wait());
  Child quick([&] { return sendOutcome(tmp.path(), kHandOffTag, payloadOf("/q", {"p"})); });
  EXPECT_EQ(quick.wait(receiver.get()), kHandled);
  EXPECT_EQ(got.handOffs.size(), 1u);
  EXPECT_EQ(slow.wait(receiver.get()), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(Sender, EndsWithinItsTimeOut) {
  struct Case {
    const char* name;
    std::function<UniqueFd(const std::string& path)> endpoint;
    int outcome;
  };
  auto listening = [](const std::string& path, int backlog) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd.get(), backlog), 0);
    return fd;
  };
  // Peers that fill the backlog; kept open for the case's length.
  std::vector<UniqueFd> fillers;
  const Case cases[] = {
      {"no socket file", [](auto&) { return UniqueFd(); }, kNoEndpoint},
      {"stale socket file",
       [&](auto& path) {
         listening(path, 1);  // closed at once: the file stays, nobody listens
         return UniqueFd();
       },
       kNoEndpoint},
      {"listener that never accepts", [&](auto& path) { return listening(path, 8); }, kUnanswered},
      {"listener whose backlog is full",
       [&](auto& path) {
         UniqueFd fd = listening(path, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strcpy(addr.sun_path, path.c_str());
         for (int i = 0; i < 64; ++i) {
           UniqueFd c(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
           if (connect(c.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
           fillers.push_back(std::move(c));
         }
         return fd;
       },
       kUnanswered},
      {"accepts and reads but never answers",
       [&](auto& path) {
         UniqueFd fd = listening(path, 8);
         const int l = fd.get();
         std::thread([l] {
           const int c = accept(l, nullptr, nullptr);
           char buf[256];
           while (c >= 0 && read(c, buf, sizeof buf) > 0) {
           }
         }).detach();
         return fd;
       },
       kUnanswered},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    UniqueFd endpoint = c.endpoint(tmp.path() + "/" + kSocket);
    // Returning at all is the point; the bound is the injected time-out, not a timing check.
    EXPECT_EQ(sendOutcome(tmp.path(), kHandOffTag, payloadOf("/", {"p"}), 200ms), c.outcome)
        << c.name;
    if (endpoint) shutdown(endpoint.get(), SHUT_RDWR);
    fillers.clear();
  }
}

TEST(Endpoint, WorksInADirectoryWhosePathIsTooLongForASocketAddress) {
  TempDir tmp;
  std::string deep = tmp.path();
  while (deep.size() < 200) {
    deep += "/" + std::string(40, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  Received got;
  auto receiver = openReceiver(deep, got);
  ASSERT_TRUE(receiver);
  Child sender([&] { return sendOutcome(deep, kHandOffTag, payloadOf("/deep", {"p"})); });
  EXPECT_EQ(sender.wait(receiver.get()), kHandled);
  ASSERT_EQ(got.handOffs.size(), 1u);
  EXPECT_EQ(got.handOffs[0].workingDir, "/deep");
  receiver.reset();
  EXPECT_FALSE(fs::exists(deep + "/" + kSocket));
}

// ---------------------------------------------------------------------------------------------
// The start-up decision, one process per launch.

GuardOptions optionsFor(const TempDir& tmp) {
  GuardOptions o;
  o.runtimeDir = tmp.path();
  o.handOffTimeout = 2s;
  return o;
}

// A launch in a child: its role as exit status; a holder signals `ready` and stays.
int launchRole(const TempDir& tmp, ReadySignal* ready = nullptr,
               std::vector<std::string> args = {"/usr/bin/orvela"}) {
  Startup s = startInstance(
      "t", [&] { return payloadOf("/launch", args); }, [](HandOff) {}, optionsFor(tmp));
  if (ready && s.role == Role::Holder) {
    ready->signal();
    pause();
  }
  return static_cast<int>(s.role);
}

TEST(Startup, FirstLaunchHoldsLaterOnesHandOff) {
  TempDir tmp;
  Received got;
  Startup first = startInstance(
      "t", [] { return payloadOf("/never", {}); },
      [&](HandOff h) { got.handOffs.push_back(std::move(h)); }, optionsFor(tmp));
  ASSERT_EQ(first.role, Role::Holder);
  ASSERT_TRUE(first.lock.held());
  ASSERT_TRUE(first.receiver);
  EXPECT_TRUE(fs::exists(tmp.path() + "/t-sim.lock"));
  EXPECT_TRUE(fs::exists(tmp.path() + "/t-sic-t-siw.sock"));

  for (int i = 0; i < 3; ++i) {
    Child later([&] { return launchRole(tmp, nullptr, {"/usr/bin/orvela", std::to_string(i)}); });
    EXPECT_EQ(later.wait(first.receiver.get()), static_cast<int>(Role::HandedOff));
  }
  ASSERT_EQ(got.handOffs.size(), 3u);
  EXPECT_EQ(got.handOffs[2], (HandOff{"/launch", {"/usr/bin/orvela", "2"}}));

  // Lock taken, endpoint gone: the later launch runs on its own.
  first.receiver.reset();
  EXPECT_FALSE(fs::exists(tmp.path() + "/t-sic-t-siw.sock"));
  Child unguarded([&] { return launchRole(tmp); });
  EXPECT_EQ(unguarded.wait(), static_cast<int>(Role::Unguarded));
}

TEST(Startup, NextLaunchBecomesHolderAfterTheHolderEnds) {
  struct Case {
    const char* name;
    bool killed;
  };
  for (const Case c : {Case{"killed with SIGKILL", true}, Case{"ended normally", false}}) {
    TempDir tmp;
    ReadySignal ready;
    Child holder([&] {
      if (c.killed) return launchRole(tmp, &ready);
      {
        Startup s = startInstance(
            "t", [] { return payloadOf("/", {}); }, {}, optionsFor(tmp));
        if (s.role != Role::Holder) return 1;
      }
      ready.signal();
      pause();
      return 0;
    });
    ASSERT_TRUE(ready.wait()) << c.name;
    if (c.killed) {
      holder.killNow();
      EXPECT_TRUE(fs::exists(tmp.path() + "/t-sic-t-siw.sock")) << c.name << ": stale socket";
    } else {
      EXPECT_FALSE(fs::exists(tmp.path() + "/t-sic-t-siw.sock")) << c.name;
    }
    Received got;
    Startup next = startInstance(
        "t", [] { return payloadOf("/", {}); },
        [&](HandOff h) { got.handOffs.push_back(std::move(h)); }, optionsFor(tmp));
    EXPECT_EQ(next.role, Role::Holder) << c.name;
    ASSERT_TRUE(next.receiver) << c.name;
    Child later([&] { return launchRole(tmp, nullptr, {"/bin/later"}); });
    EXPECT_EQ(later.wait(next.receiver.get()), static_cast<int>(Role::HandedOff)) << c.name;
    ASSERT_EQ(got.handOffs.size(), 1u) << c.name;
    EXPECT_EQ(got.handOffs[0].args, std::vector<std::string>{"/bin/later"}) << c.name;
  }
}

TEST(Startup, WithoutALockFileRunsAsHolderThatOthersCannotSee) {
  TempDir tmp;
  ASSERT_EQ(mkdir((tmp.path() + "/t-sim.lock").c_str(), 0700), 0);
  // Something of ours at the socket path that is no socket must survive.
  Startup first = startInstance(
      "t", [] { return payloadOf("/", {}); }, {}, optionsFor(tmp));
  EXPECT_EQ(first.role, Role::Holder);
  EXPECT_FALSE(first.lock.held());
  EXPECT_TRUE(first.receiver);
  // Without the lock no stale socket is removed, so the next one opens no endpoint.
  Startup second = startInstance(
      "t", [] { return payloadOf("/", {}); }, {}, optionsFor(tmp));
  EXPECT_EQ(second.role, Role::Holder);
  EXPECT_FALSE(second.receiver);
  second = {};
  EXPECT_TRUE(fs::exists(tmp.path() + "/t-sic-t-siw.sock")) << "the first one's socket stays";
}

// ---------------------------------------------------------------------------------------------
// What a launch sends: run the probe with chosen arguments in a chosen directory.

std::string spawnPayload(const std::string& cwd, bool removeCwd,
                         const std::vector<std::string>& args) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    if (chdir(cwd.c_str()) != 0) _exit(1);
    if (removeCwd && rmdir(cwd.c_str()) != 0) _exit(1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(GUARD_PAYLOAD_PROBE, argv.data());
    _exit(1);
  }
  close(out[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return got;
}

TEST(LaunchPayload, CarriesWorkingDirectoryAndArgumentsAsTheSystemHasThem) {
  TempDir tmp;
  const std::string plain = tmp.path() + "/j\xC3\xA1 x";
  const std::string bad = tmp.path() + "/b\xFF";
  const std::string gone = tmp.path() + "/gone";
  for (const auto& d : {plain, bad, gone}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  const std::string F = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string cwd;
    bool removeCwd;
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {"argument 0 as given", plain, false, {"orvela", "-x"}, plain + "|orvela|-x\0"s},
      {"bars and empty arguments unescaped",
       plain,
       false,
       {"./orvela", "a|b", "", ""},
       plain + "|./orvela|a|b||\0"s},
      {"invalid bytes in directory and argument",
       bad,
       false,
       {"/o", "\xC3(\xFF"},
       tmp.path() + "/b" + F + "|/o|" + F + "(" + F + "\0"s},
      {"unreadable directory is empty", gone, true, {"/o"}, "|/o\0"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spawnPayload(c.cwd, c.removeCwd, c.args), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvela::guard
