// The Linux single-instance layer with real processes, sockets and locks, and the real user
// nobody as the other local user.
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

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare environ; the lock test passes it to posix_spawnp so
// that the spawned sleep gets this process's environment.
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
// The scope of the start-up tests: a login session and an X display.
const Scope kScope = Scope::from("1", "", nullptr, ":9");
// Built from kScope, which must therefore stay defined above it: objects of one source file are
// initialised in the order of their definitions.
const InstanceNames kNames = InstanceNames::fromIdentifier("t", kScope.key());

bool underCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// Acting as nobody needs root; under CI a test that cannot run fails.
#define REQUIRE_ROOT()                                                          \
  do {                                                                          \
    if (geteuid() != 0) {                                                       \
      if (underCi()) FAIL() << "needs root to act as nobody";                   \
      GTEST_SKIP() << "needs root to act as nobody";                            \
    }                                                                           \
    ASSERT_NE(getpwnam("nobody"), nullptr) << "no user nobody on this machine"; \
  } while (0)

class TempDir {
 public:
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, not the
  // literal. The new folder has mode 0700, and tests in which another user must get through it
  // change that mode themselves.
  explicit TempDir(const fs::path& parent = fs::temp_directory_path()) {
    std::string tmpl = (parent / "guard-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor. Children
  // leave through _exit, which runs no destructors of the parent's objects, so only the process
  // that made the folder removes it.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // Each call opens the folder anew, so a child can take its own handle after the fork instead of
  // using one it inherited.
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
      // An exception escaping the body must not unwind into the copied test framework. It is
      // swallowed here, and the status stays 120, which no body in these tests returns.
      try {
        status = body();
      } catch (...) {
      }
      // _exit skips destructors and exit handlers. With a normal exit or a return the child would
      // go on as a second copy of the test run, removing temporary folders and killing children
      // that belong to the parent.
      _exit(status);
    }
  }
  // Ends a child that a failed assertion left behind, then reaps it so that no zombie stays. After
  // running() has reaped the child pid_ is -1, so a process number that may have been given out
  // again gets no signal.
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Does more than ask: when the child has ended this call reaps it, stores the result in exit_
  // and sets pid_ to -1. Later calls return false without touching waitpid.
  bool running() {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Death by a signal is mapped below any exit status: SIGKILL, number 9, gives -1009. A test
      // that expects a role or an outcome can thus not take a crash for one.
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
      return false;
    }
    return true;
  }
  // Serves `receiver` (when given) until the child ends; its exit status.
  int wait(Receiver* receiver = nullptr) {
    // The parent has to serve the receiver in this same loop, because the child usually waits for
    // an answer that only dispatch() sends. The short poll of 5 ms also bounds how late the
    // child's end is noticed.
    const auto end = std::chrono::steady_clock::now() + kHang;
    while (running() && std::chrono::steady_clock::now() < end) {
      if (receiver) {
        pollfd p{receiver->fd(), POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) receiver->dispatch();
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    // -2000 means the child was still running after kHang. It is left alone here; the destructor
    // kills it later.
    return running() ? -2000 : exit_;
  }
  // Needs a child that has not been reaped yet, as pid_ is used directly. Waiting afterwards makes
  // sure the process is gone, and with it its descriptors, before the caller looks at locks or
  // sockets.
  void killNow() {
    kill(pid_, SIGKILL);
    wait();
  }

 private:
  pid_t pid_ = -1;
  int exit_ = -1;
};

// A pipe one side writes a byte into when something happened.
struct Signal {
  int fds[2];
  // Must be made before the fork so that both sides share the pipe. O_CLOEXEC keeps the ends out
  // of programs a child starts.
  Signal() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Signal() {
    close(fds[0]);
    close(fds[1]);
  }
  // The byte stays in the pipe, so raising before the other side waits loses nothing. The odd
  // negation uses the result of write, which a cast to void alone does not do for compilers that
  // warn about it.
  void raise() { (void)!write(fds[1], "r", 1); }
  int fd() const { return fds[0]; }
  // Serves `receiver` (when given) meanwhile.
  bool wait(Receiver* receiver = nullptr) {
    // This process holds the write end too, so the death of the other side does not show as end of
    // file. If nobody raises the signal, the wait runs until kHang and returns false.
    const auto end = std::chrono::steady_clock::now() + kHang;
    while (std::chrono::steady_clock::now() < end) {
      // poll skips an entry whose descriptor is -1, so the same array serves with and without a
      // receiver.
      pollfd p[2] = {{fds[0], POLLIN, 0}, {receiver ? receiver->fd() : -1, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      if (receiver && p[1].revents) receiver->dispatch();
      char c;
      // Takes one byte out of the pipe, so one raise satisfies one wait. Loops that only poll fd()
      // leave the byte there and keep seeing the signal.
      if (p[0].revents) return read(fds[0], &c, 1) == 1;
    }
    return false;
  }
};

std::vector<std::uint8_t> payloadOf(const std::string& dir, std::vector<std::string> args) {
  return encodePayload(dir, args);
}

// Packs the result into one number that fits an exit status, since most callers run it in a child.
// Answers are moved up by 10 to keep them apart from the SendOutcome values, which are returned as
// they are.
int sendOutcome(const std::string& dir, std::uint64_t tag, const std::vector<std::uint8_t>& p,
                std::chrono::milliseconds timeout = 10s, const std::string& name = kSocket) {
  const auto d = RuntimeDir::openExisting(dir);
  if (!d) return static_cast<int>(SendOutcome::NoEndpoint);
  // A start value that is neither known answer: if sendMessage reported Answered without filling
  // it in, the result would be 248 and match none of the constants below.
  std::uint8_t answer = 0xEE;
  const SendOutcome o = sendMessage(*d, name, tag, p, timeout, &answer);
  if (o == SendOutcome::Answered) return 10 + answer;  // 10 ignored, 11 handled
  return static_cast<int>(o);
}
constexpr int kNoEndpoint = static_cast<int>(SendOutcome::NoEndpoint);
constexpr int kNotOurs = static_cast<int>(SendOutcome::NotOurs);
constexpr int kUnanswered = static_cast<int>(SendOutcome::Unanswered);
constexpr int kDropped = static_cast<int>(SendOutcome::Dropped);
constexpr int kHandled = 10 + kAnswerHandled;
constexpr int kIgnored = 10 + kAnswerIgnored;

// The order is fixed: groups first, then the group, the user last, because after setuid the
// process no longer has the right to change its groups. There is no way back to root, so this
// belongs in a child only.
bool dropToNobody() {
  const passwd* pw = getpwnam("nobody");
  if (!pw) return false;
  return setgroups(0, nullptr) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0;
}

uid_t nobodyUid() {
  return getpwnam("nobody")->pw_uid;
}

// Runs fn as nobody in a child; its status, 99 when the switch failed.
int asNobody(const std::function<int()>& fn) {
  return Child([&] { return dropToNobody() ? fn() : 99; }).wait();
}

// Returns the listening descriptor, or an empty one on failure. Closing it does not remove the
// socket file, and callers that drop the result use exactly this to leave a stale socket. The path
// with its NUL must fit sun_path, 108 bytes on Linux.
UniqueFd listeningAt(const std::string& path, int backlog = 8) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd.get(), backlog) != 0) {
    return UniqueFd();
  }
  return fd;
}

// ---------------------------------------------------------------------------------------------

TEST(InstanceLock, IsExclusiveAcrossProcessesAndFreedWithItsHolder) {
  TempDir tmp;
  auto [state, lock] = InstanceLock::tryAcquire(tmp.open(), kLock);
  ASSERT_EQ(state, LockState::Acquired);
  struct stat st {};
  ASSERT_EQ(stat((tmp.path() + "/" + kLock).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // The attempt runs in another process because the lock has to hold between processes. A lock the
  // child obtains goes away with the temporary pair, so the check does not disturb the steps after
  // it.
  auto tryInChild = [&] {
    return Child(
               [&] { return static_cast<int>(InstanceLock::tryAcquire(tmp.open(), kLock).first); })
        .wait();
  };
  EXPECT_EQ(tryInChild(), static_cast<int>(LockState::Taken));

  lock.release();
  EXPECT_EQ(tryInChild(), static_cast<int>(LockState::Acquired));

  // A holder killed outright leaves the lock free, even while a program it started still runs.
  Signal ready;
  Child holder([&] {
    // Puts the holder into a process group of its own, which the sleep it starts joins. That group
    // number is the only handle the test has on the sleep once the holder is dead.
    setpgid(0, 0);
    auto held = InstanceLock::tryAcquire(tmp.open(), kLock);
    if (held.first != LockState::Acquired) return 1;
    pid_t sleeper;
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
    if (posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ) != 0) return 2;
    // Raised only after the sleep has been started, so the parent kills the holder at a moment
    // when a program that could have inherited the lock is running.
    ready.raise();
    pause();
    return 0;
  });
  ASSERT_TRUE(ready.wait());
  EXPECT_EQ(InstanceLock::tryAcquire(tmp.open(), kLock).first, LockState::Taken);
  // Read before killNow(), which reaps the child and sets its pid to -1.
  const pid_t group = holder.pid();
  holder.killNow();
  EXPECT_EQ(InstanceLock::tryAcquire(tmp.open(), kLock).first, LockState::Acquired);
  // A negative number addresses the whole group. The holder is dead already, so this ends the
  // sleep, which would otherwise outlive the test by up to a minute.
  kill(-group, SIGKILL);
}

TEST(InstanceLock, UnavailableForAnythingButOurOwnFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
    bool rootOnly;
  };
  // Each row plants something at the lock's name that must be refused, not opened, followed or
  // replaced. The outcome has to be Unavailable and not Taken, because start-up treats the two
  // differently: without a lock file a launch still becomes holder, as a later test shows.
  const Case cases[] = {
      {"a directory", [](auto& p) { mkdir(p.c_str(), 0700); }, false},
      {"a symlink to a file", [](auto& p) { symlink("/etc/hostname", p.c_str()); }, false},
      {"a dangling symlink", [](auto& p) { symlink("/nonexistent/x", p.c_str()); }, false},
      {"a FIFO", [](auto& p) { mkfifo(p.c_str(), 0600); }, false},
      {"a file of another user",
       [](auto& p) {
         close(open(p.c_str(), O_CREAT | O_WRONLY, 0666));
         (void)!chown(p.c_str(), nobodyUid(), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    if (c.rootOnly && geteuid() != 0) continue;
    TempDir tmp;
    const std::string path = tmp.path() + "/" + kLock;
    c.plant(path);
    EXPECT_EQ(InstanceLock::tryAcquire(tmp.open(), kLock).first, LockState::Unavailable) << c.name;
    EXPECT_FALSE(fs::exists(fs::path("/nonexistent/x"))) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------

TEST(Scope, KeysAreShortFileNamesThatKeepApartWhatDiffers) {
  struct Case {
    const char* session;
    std::string audit;
    const char* wayland;
    const char* x11;
  };
  // The two paths have 215 and 216 characters and differ only in the last one. As a key may have
  // at most 30 characters, one that was merely cut short would be the same for both.
  const std::string longPath = "/run/user/1000/" + std::string(200, 'w');
  const std::string longPath2 = longPath + "x";
  // Each row must give a key of its own. The rows "a.xb" without a display and "a" with display
  // "b" check that text inside a session name cannot pass for a session followed by a display.
  const Case distinct[] = {
      {"1", "", nullptr, ":0"},
      {"2", "", nullptr, ":0"},
      {"12", "", nullptr, ":0"},
      {"1", "", nullptr, ":1"},
      {"1", "", nullptr, ":10"},
      {"1", "", nullptr, "localhost:10"},
      {"1", "", "wayland-0", ":0"},
      {"1", "", "wayland-1", ":0"},
      {"1", "", longPath.c_str(), nullptr},
      {"1", "", longPath2.c_str(), nullptr},
      {"1", "", nullptr, nullptr},
      {nullptr, "", nullptr, ":0"},
      {"../../etc/passwd", "", nullptr, "../x"},
      {"a.xb", "", nullptr, nullptr},
      {"a", "", nullptr, "b"},
      {"c1", "", nullptr, ":0"},
  };
  std::set<std::string> keys;
  for (const auto& c : distinct) {
    const std::string key = Scope::from(c.session, c.audit, c.wayland, c.x11).key();
    // insert reports false when the key is already there, so a single set compares every row with
    // all the rows before it.
    EXPECT_TRUE(keys.insert(key).second) << key;
    EXPECT_LE(key.size(), 30u) << key;
    for (const char ch : key) {
      // A slash is not among the allowed characters, so a key made from "../../etc/passwd" stays
      // one file name. The cast is needed because isalnum is undefined for negative char values.
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || std::strchr("_-%~.", ch)) << key;
    }
  }
  // The same session and display, however they are written.
  struct Same {
    const char* name;
    Case a, b;
  };
  // Both columns of a row must give the same key. The newline in "3\n" has to be ignored, so an
  // audit value read as a line matches the same session given by XDG_SESSION_ID.
  const Same same[] = {
      {"screen number", {"1", "", nullptr, ":0"}, {"1", "", nullptr, ":0.0"}},
      {"screen of a remote display",
       {"1", "", nullptr, "localhost:10"},
       {"1", "", nullptr, "localhost:10.1"}},
      {"empty variables are unset", {"1", "", "", ""}, {"1", "", nullptr, nullptr}},
      {"Wayland before X11", {"1", "", "wayland-0", ":0"}, {"1", "", "wayland-0", ":5"}},
      {"audit session when XDG_SESSION_ID is unset",
       {"3", "", nullptr, ":0"},
       {nullptr, "3\n", nullptr, ":0"}},
      {"XDG_SESSION_ID before the audit session",
       {"3", "7", nullptr, ":0"},
       {"3", "", nullptr, ":0"}},
      {"no audit session", {nullptr, "4294967295", nullptr, ":0"}, {nullptr, "", nullptr, ":0"}},
  };
  for (const auto& c : same) {
    EXPECT_EQ(Scope::from(c.a.session, c.a.audit, c.a.wayland, c.a.x11).key(),
              Scope::from(c.b.session, c.b.audit, c.b.wayland, c.b.x11).key())
        << c.name;
  }
}

// ---------------------------------------------------------------------------------------------

TEST(RuntimeDirectory, ResolvesToAFolderOfTheUsersOwn) {
  struct Case {
    const char* name;
    RuntimeEnv env;
    std::string expected;  // empty: none
  };
  TempDir tmp;
  const std::string home = tmp.path() + "/home";
  const std::string run = tmp.path() + "/run";
  const std::string state = tmp.path() + "/state";
  const std::string open = tmp.path() + "/open";  // like /tmp: anyone may write
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // mkdir's mode is reduced by the umask, so the wide mode has to be set by chmod. The folder
  // belongs to the running user, which means that only its mode can be the reason for refusing it.
  ASSERT_EQ(chmod(open.c_str(), 01777), 0);
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const std::string inState = state + "/t/run-box";
  const std::string inHome = home + "/.local/state/t/run-box";
  // The order under test is the runtime folder as it stands, then a folder below the state home,
  // then one below the home. A candidate that fails is passed over: with a relative "run" the
  // result is state + "/t/run-box". The slash in the host name "a/b" becomes %2f, as otherwise it
  // would add another folder level.
  const Case cases[] = {
      {"runtime folder of ours", {run, state, home, "box"}, run},
      {"runtime folder unset", {"", state, home, "box"}, inState},
      {"runtime folder relative", {"run", state, home, "box"}, inState},
      {"runtime folder missing", {run + "/gone", state, home, "box"}, inState},
      {"runtime folder anyone may write", {open, state, home, "box"}, inState},
      {"state home unset", {"", "", home, "box"}, inHome},
      {"state home relative", {"", "state", home, "box"}, inHome},
      {"state home anyone may write", {"", open, home, "box"}, inHome},
      {"a host name is one piece of a name", {"", state, home, "a/b"}, state + "/t/run-a%2fb"},
      {"nothing of the user's", {"", open, open, "box"}, ""},
      {"no home at all", {"", "", "", "box"}, ""},
  };
  for (const auto& c : cases) {
    const auto dir = RuntimeDir::resolve(c.env, "t");
    // All rows share one set of folders, so later rows also meet folders that earlier ones created
    // and must accept them.
    ASSERT_EQ(static_cast<bool>(dir), !c.expected.empty()) << c.name;
    if (!dir) continue;
    EXPECT_EQ(dir->path(), c.expected) << c.name;
  }
  // Made private, each folder on the way that was missing; nothing left where anyone may write.
  for (const std::string& p : {state + "/t", inState, home + "/.local", home + "/.local/state",
                               home + "/.local/state/t", inHome}) {
    struct stat st {};
    ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
    // The mask 07777 includes the setuid, setgid and sticky bits, so a folder with any extra bit
    // fails, not only one with wrong access rights.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
  }
  // A folder anyone may write to must be turned down before anything is created in it; even an
  // empty subfolder left behind would fail here.
  EXPECT_TRUE(fs::is_empty(open));
}

TEST(RuntimeDirectory, PrivateFolderIsARealFolderOfOurs) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& tmp)> prepare;
    bool accepted;
  };
  // Our own folder with too wide a mode is repaired, while a wrong type or owner is refused. The
  // last row depends on who runs the test: without root the chown fails, the folder stays ours and
  // is accepted.
  const Case cases[] = {
      {"missing: created", [](auto&, auto&) {}, true},
      {"existing 0700", [](auto& p, auto&) { mkdir(p.c_str(), 0700); }, true},
      {"our own with mode 0755: made 0700",
       [](auto& p, auto&) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0755);
       },
       true},
      {"our own with the sticky bit and 0777: made 0700",
       [](auto& p, auto&) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 01777);
       },
       true},
      {"a symlink to a 0700 folder",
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
    const auto dir = tmp.open().privateChild("orvela-x");
    EXPECT_EQ(static_cast<bool>(dir), c.accepted) << c.name;
    if (dir) {
      struct stat st {};
      // Two looks at the same thing: fstat sees the folder that was really opened, lstat sees what
      // stands at the name. Together they show that the name is itself the folder and not a link
      // to one.
      ASSERT_EQ(fstat(dir->fd(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------

struct Received {
  std::vector<HandOff> handOffs;
  std::vector<std::string> tokens;
};

// The callbacks keep a reference to got, so got must outlive the receiver; the tests declare it
// first for that reason. A failed open is reported here, but the caller gets a null pointer and
// has to check it before use.
std::unique_ptr<Receiver> openReceiver(const std::string& dir, Received& got,
                                       ReceiverOptions options = {},
                                       const std::string& name = kSocket) {
  auto r = Receiver::open(
      *RuntimeDir::openExisting(dir), name, true,
      [&got](HandOff h) { got.handOffs.push_back(std::move(h)); }, options,
      [&got](std::string t) { got.tokens.push_back(std::move(t)); });
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : nullptr;
}

TEST(Receiver, AnswersEveryMessageAndKeepsServingAfterBadOnes) {
  TempDir tmp;
  Received got;
  ReceiverOptions options;
  // A small limit keeps the oversized rows cheap: 3 * 64 KiB is 196608 bytes, three times what the
  // receiver accepts.
  options.maxPayload = 64 * 1024;
  auto receiver = openReceiver(tmp.path(), got, options);
  ASSERT_TRUE(receiver);
  struct stat st {};
  ASSERT_EQ(lstat((tmp.path() + "/" + kSocket).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(tmp.path() + "/" + kSocket + ".new"));

  // Appends the token by hand instead of calling appendActivationToken, which would refuse "a b".
  // Only this way does a bad token reach the receiver.
  auto withToken = [](std::vector<std::uint8_t> p, const std::string& token) {
    p.insert(p.end(), token.begin(), token.end());
    p.push_back(0);
    return p;
  };
  struct Case {
    const char* name;
    std::uint64_t tag;
    std::vector<std::uint8_t> payload;
    int outcome;
    std::optional<HandOff> handOff;
    std::vector<std::string> tokens;
  };
  // An oversized hand-off still counts as handled, but with an empty HandOff and without its
  // token. The tag with bit 40 set would look like the right one if only its low 32 bits were
  // compared. In the raw row the bar before the NUL gives an empty last argument, and the bytes
  // after the NUL hold a space, so they are no token.
  const Case cases[] = {
      {"hand-off",
       kHandOffTag,
       payloadOf("/home/ana", {"/usr/bin/orvela", "-x"}),
       kHandled,
       HandOff{"/home/ana", {"/usr/bin/orvela", "-x"}},
       {}},
      {"hand-off with an activation token",
       kHandOffTag,
       withToken(payloadOf("/d", {"/p"}), "launcher-1_TIME99"),
       kHandled,
       HandOff{"/d", {"/p"}},
       {"launcher-1_TIME99"}},
      {"a token with a space is not passed on",
       kHandOffTag,
       withToken(payloadOf("/d", {"/p"}), "a b"),
       kHandled,
       HandOff{"/d", {"/p"}},
       {}},
      {"another tag is answered, not handled",
       kHandOffTag + 1,
       payloadOf("/x", {"y"}),
       kIgnored,
       std::nullopt,
       {}},
      {"tag with high bits set",
       kHandOffTag | (1ull << 40),
       payloadOf("/x", {"y"}),
       kIgnored,
       std::nullopt,
       {}},
      {"oversized: read, skipped and still handled",
       kHandOffTag,
       withToken(std::vector<std::uint8_t>(3 * 64 * 1024, 'a'), "lost"),
       kHandled,
       HandOff{},
       {}},
      {"oversized with another tag",
       kHandOffTag + 1,
       std::vector<std::uint8_t>(64 * 1024 + 1, 'a'),
       kIgnored,
       std::nullopt,
       {}},
      {"largest allowed",
       kHandOffTag,
       std::vector<std::uint8_t>(64 * 1024, 'a'),
       kHandled,
       HandOff{std::string(64 * 1024, 'a'), {}},
       {}},
      {"empty payload", kHandOffTag, {}, kHandled, HandOff{}, {}},
      {"raw bytes after a bad one",
       kHandOffTag,
       [] {
         const std::string raw = "d|\xFF|\0junk \x01"s;
         return std::vector<std::uint8_t>(raw.begin(), raw.end());
       }(),
       kHandled,
       HandOff{"d", {"\xEF\xBF\xBD", ""}},
       {}},
  };
  for (const auto& c : cases) {
    // Clears the object in place. The receiver's callbacks refer to this very variable, and the
    // one receiver serves all rows, so a good message after a bad one shows that it kept working.
    got = {};
    Child sender([&] { return sendOutcome(tmp.path(), c.tag, c.payload); });
    EXPECT_EQ(sender.wait(receiver.get()), c.outcome) << c.name;
    if (c.handOff) {
      ASSERT_EQ(got.handOffs.size(), 1u) << c.name;
      EXPECT_EQ(got.handOffs[0], *c.handOff) << c.name;
    } else {
      EXPECT_TRUE(got.handOffs.empty()) << c.name;
    }
    EXPECT_EQ(got.tokens, c.tokens) << c.name;
  }
}

TEST(Receiver, AnswersOnlyAfterTheHandlerReturned) {
  TempDir tmp;
  const std::string marker = tmp.path() + "/handled";
  auto r = Receiver::open(*RuntimeDir::openExisting(tmp.path()), kSocket, true, [&](HandOff) {
    // The delay makes a wrong order visible: an answer sent before the handler had finished would
    // reach the sender about 100 ms before the marker file exists.
    std::this_thread::sleep_for(100ms);
    close(open(marker.c_str(), O_CREAT | O_WRONLY, 0600));
  });
  ASSERT_TRUE(r.ok());
  Child sender([&] {
    const int outcome = sendOutcome(tmp.path(), kHandOffTag, payloadOf("/", {"p"}));
    // The marker is looked for in the sender, right after the answer arrived. A check in the
    // parent would come too late to tell which of the two happened first.
    return outcome == kHandled && access(marker.c_str(), F_OK) == 0 ? 0 : 1;
  });
  EXPECT_EQ(sender.wait(r.value().get()), 0);
}

// A raw client, as another user would write one: what became of its message.
enum class RawResult { NoAccess = 1, Closed, Answered, Failed };

// Goes through plain system calls, without the sender's own checks, so the receiver's side is
// tested alone. The results start at 1 and stay clear of the 99 that marks a failed switch of
// user.
int rawSend(const std::string& path, const std::vector<std::uint8_t>& message) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return static_cast<int>(errno == EACCES ? RawResult::NoAccess : RawResult::Failed);
  }
  // Without a limit a receiver that neither answered nor closed would block the read. After 20 s
  // the read fails and the result is Failed, well before the parent gives up at 30 s.
  timeval tv{20, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would kill the child
  // before it could report anything.
  if (send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL) < 0) {
    return static_cast<int>(RawResult::Closed);
  }
  char c;
  const ssize_t n = read(fd.get(), &c, 1);
  if (n == 1) return static_cast<int>(RawResult::Answered);
  // Linux reports ECONNRESET instead of end of file when the other side closes with unread data in
  // its queue. Both mean that the peer was dropped without an answer.
  return static_cast<int>(n == 0 || errno == ECONNRESET ? RawResult::Closed : RawResult::Failed);
}

TEST(Receiver, DropsPeersOfAnotherUser) {
  REQUIRE_ROOT();
  TempDir tmp("/tmp");  // the user nobody can pass through it, whatever TMPDIR says
  Received got;
  auto receiver = openReceiver(tmp.path(), got);
  ASSERT_TRUE(receiver);
  const auto payload = payloadOf("/tmp", {"/usr/bin/orvela", "--evil"});
  std::vector<std::uint8_t> message(kHeaderSize);
  const auto header = encodeHeader({kHandOffTag, static_cast<std::uint32_t>(payload.size())});
  std::copy(header.begin(), header.end(), message.begin());
  message.insert(message.end(), payload.begin(), payload.end());
  const std::string path = tmp.path() + "/" + kSocket;
  auto nobodySends = [&] {
    Child c([&] { return dropToNobody() ? rawSend(path, message) : 99; });
    return c.wait(receiver.get());
  };
  // The folder's mode keeps others out, then the socket's; with both opened up the peer check
  // alone must refuse them.
  EXPECT_EQ(nobodySends(), static_cast<int>(RawResult::NoAccess));
  // Lets nobody pass through the folder, so the next refusal comes from the socket file, whose
  // mode 0600 denies the write permission that connect needs.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  EXPECT_EQ(nobodySends(), static_cast<int>(RawResult::NoAccess));
  // Now any user can connect, and only the receiver's look at the peer is left. The expected
  // result changes from NoAccess to Closed: the connection is made, then dropped with no answer.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(nobodySends(), static_cast<int>(RawResult::Closed));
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
  Signal ready;
  // Sends half a header, then waits for the receiver to give up on it: exit 0 on EOF.
  Child slow([&] {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (tmp.path() + "/" + kSocket).c_str());
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
    const auto header = encodeHeader({kHandOffTag, 100});
    // Five bytes are less than the twelve of a header, so the receiver is stuck in the middle of
    // one. The signal follows the write, which means this connection is already queued when the
    // quick sender starts.
    if (write(fd.get(), header.data(), 5) != 5) return 3;
    ready.raise();
    timeval tv{30, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    // Zero is end of file, that is, the receiver closed the connection. A time-out of the read
    // gives -1 and so status 4.
    return read(fd.get(), &c, 1) == 0 ? 0 : 4;
  });
  ASSERT_TRUE(ready.wait());
  Child quick([&] { return sendOutcome(tmp.path(), kHandOffTag, payloadOf("/q", {"p"})); });
  EXPECT_EQ(quick.wait(receiver.get()), kHandled);
  EXPECT_EQ(got.handOffs.size(), 1u);
  EXPECT_EQ(slow.wait(receiver.get()), 0);
}

TEST(Receiver, AnIdleFloodDoesNotKeepAHandOffOut) {
  TempDir tmp;
  Received got;
  ReceiverOptions options;  // the shipped limits: 32 connections, 5 s each
  auto receiver = openReceiver(tmp.path(), got, options);
  ASSERT_TRUE(receiver);
  // Far more than the 32 connections the receiver keeps at once, so the real launch arrives when
  // every place has been asked for several times over.
  constexpr int kFlood = 200;
  Signal flooded;
  // The same user opens connections that never send a byte and keeps them open.
  Child flood([&] {
    std::vector<UniqueFd> idle;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (tmp.path() + "/" + kSocket).c_str());
    for (int i = 0; i < kFlood; ++i) {
      UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
      idle.push_back(std::move(fd));
    }
    flooded.raise();
    pause();
    return 0;
  });
  // The receiver has to be served during the flood. Its queue of waiting connections is finite,
  // and the child's blocking connect would stop once that queue was full.
  ASSERT_TRUE(flooded.wait(receiver.get()));
  // Well within the idle connections' 5 s: the real launch comes while they are all there.
  Child launch([&] {
    // Two seconds is less than the 5 s an idle connection may stay, so success here cannot come
    // from the idle ones simply timing out.
    return sendOutcome(tmp.path(), kHandOffTag, payloadOf("/real", {"/usr/bin/orvela"}), 2s);
  });
  EXPECT_EQ(launch.wait(receiver.get()), kHandled);
  ASSERT_EQ(got.handOffs.size(), 1u);
  EXPECT_EQ(got.handOffs[0].workingDir, "/real");
  EXPECT_TRUE(flood.running()) << "the flood ended before the launch";
}

// ---------------------------------------------------------------------------------------------

TEST(Sender, EndsWithinItsTimeOut) {
  struct Case {
    const char* name;
    std::function<UniqueFd(const std::string& path)> endpoint;
    int outcome;
  };
  // Peers that fill the backlog; kept open for the case's length.
  std::vector<UniqueFd> fillers;
  // Each row sets up one way for the other side to fail. NoEndpoint means that nobody listens,
  // Unanswered that the time ran out, Dropped that the connection closed before an answer came.
  const Case cases[] = {
      {"no socket file", [](auto&) { return UniqueFd(); }, kNoEndpoint},
      {"stale socket file",
       [&](auto& path) {
         listeningAt(path, 1);  // closed at once: the file stays, nobody listens
         return UniqueFd();
       },
       kNoEndpoint},
      {"listener that never accepts", [&](auto& path) { return listeningAt(path, 8); },
       kUnanswered},
      {"listener whose backlog is full",
       [&](auto& path) {
         // The kernel may still queue connections with a backlog of 0, so the loop goes on until a
         // connect fails. The sockets are non-blocking because the one that finds the queue full
         // would otherwise wait forever.
         UniqueFd fd = listeningAt(path, 0);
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
         UniqueFd fd = listeningAt(path, 8);
         const int l = fd.get();
         // The thread gets the descriptor's number, not its owner, as the UniqueFd is returned to
         // the test. It reads until the sender gives up and closes, and never writes, which leaves
         // only the sender's own time-out to end the exchange.
         std::thread([l] {
           const int c = accept(l, nullptr, nullptr);
           char buf[256];
           while (c >= 0 && read(c, buf, sizeof buf) > 0) {
           }
         }).detach();
         return fd;
       },
       kUnanswered},
      {"accepts, reads and closes",
       [&](auto& path) {
         UniqueFd fd = listeningAt(path, 8);
         const int l = fd.get();
         std::thread([l] {
           const int c = accept(l, nullptr, nullptr);
           char buf[256];
           (void)!read(c, buf, sizeof buf);
           close(c);
         }).detach();
         return fd;
       },
       kDropped},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    UniqueFd endpoint = c.endpoint(tmp.path() + "/" + kSocket);
    // Returning at all is the point; the bound is the injected time-out, not a timing check.
    EXPECT_EQ(sendOutcome(tmp.path(), kHandOffTag, payloadOf("/", {"p"}), 200ms), c.outcome)
        << c.name;
    // Wakes a thread still blocked in accept, which closing the descriptor alone does not do on
    // Linux.
    if (endpoint) shutdown(endpoint.get(), SHUT_RDWR);
    fillers.clear();
  }
}

// A listener run by nobody that counts what reaches it until told to stop.
class ForeignListener {
 public:
  // Binds at path as nobody; chownToRoot then gives the socket file to root, so that only the
  // listener's own credentials tell it apart.
  ForeignListener(const std::string& path, bool chownToRoot) {
    Signal bound;
    // The pipes stop_ and result_ are declared before child_, so they exist before the fork and
    // are closed only after the child has been ended.
    child_ = std::make_unique<Child>([this, path, &bound] {
      if (!dropToNobody()) return 99;
      UniqueFd l = listeningAt(path);
      // chmod comes before the signal, so the socket is open to everyone by the time the
      // constructor goes on.
      if (!l || chmod(path.c_str(), 0777) != 0) return 98;
      bound.raise();
      std::uint64_t connections = 0, bytes = 0;
      std::vector<UniqueFd> open;
      for (;;) {
        std::vector<pollfd> fds = {{stop_.fd(), POLLIN, 0}, {l.get(), POLLIN, 0}};
        for (auto& c : open) fds.push_back({c.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 30000) <= 0) return 97;
        if (fds[0].revents) break;
        // Runs backwards because erasing an element of open moves only those after it, which have
        // been visited already. Entry i of fds belongs to open[i - 2], as the first two are the
        // stop signal and the listener. New connections are accepted after this loop, so the two
        // lists still match here.
        for (std::size_t i = fds.size(); i-- > 2;) {
          if (!fds[i].revents) continue;
          char buf[4096];
          const ssize_t n = read(fds[i].fd, buf, sizeof buf);
          if (n > 0) {
            bytes += static_cast<std::uint64_t>(n);
          } else {
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i - 2));
          }
        }
        if (fds[1].revents) {
          open.emplace_back(accept(l.get(), nullptr, nullptr));
          ++connections;
        }
      }
      const std::uint64_t report[2] = {connections, bytes};
      return write(result_.fds[1], report, sizeof report) == sizeof report ? 0 : 96;
    });
    ok_ = bound.wait();
    // Changing the owner of the file does not change who listens: the process behind it is still
    // nobody. Only a check of the peer after connecting can notice that.
    if (ok_ && chownToRoot) ok_ = chown(path.c_str(), 0, 0) == 0;
  }
  bool ok() const { return ok_; }
  // Stops it: {connections accepted, bytes received}.
  std::pair<std::uint64_t, std::uint64_t> stop() {
    stop_.raise();
    // Starts with values no real report has, so if the child fails or the read brings nothing, the
    // test for 0 bytes fails instead of passing by accident.
    std::uint64_t report[2] = {~0ull, ~0ull};
    if (child_->wait() == 0) (void)!read(result_.fd(), report, sizeof report);
    return {report[0], report[1]};
  }

 private:
  Signal stop_, result_;
  std::unique_ptr<Child> child_;
  bool ok_ = false;
};

TEST(Sender, SendsNothingToAListenerOfAnotherUser) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    bool symlinked;    // our name is a symlink to nobody's socket elsewhere
    bool chownToRoot;  // the socket file looks like ours: it takes a connection to tell
  };
  const Case cases[] = {
      {"a symlink at the name to a socket of another user", true, false},
      {"a socket of another user at the name", false, false},
      {"our own socket file, another user listening", false, true},
  };
  for (const auto& c : cases) {
    TempDir runtime("/tmp");
    TempDir elsewhere("/tmp");
    // Opened up, as if the folder's own protection had failed.
    ASSERT_EQ(chmod(runtime.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(elsewhere.path().c_str(), 0777), 0);
    const std::string name = runtime.path() + "/" + kSocket;
    // With the symlink the listener is bound in the other folder and our name only points there;
    // otherwise it is bound at our name directly.
    const std::string target = c.symlinked ? elsewhere.path() + "/theirs.sock" : name;
    ForeignListener listener(target, c.chownToRoot);
    ASSERT_TRUE(listener.ok()) << c.name;
    if (c.symlinked) {
      ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << c.name;
    }
    const auto payload = payloadOf("/home/ana", {"/usr/bin/orvela", "--secret-arg=s3cr3t"});
    EXPECT_EQ(sendOutcome(runtime.path(), kHandOffTag, payload, 2s), kNotOurs) << c.name;
    // Through a launch: the lock is taken (by a holder without an endpoint), and what answers
    // at the name is not ours.
    const std::string lockName = kNames.lockFile();
    const std::string sockName = kNames.socketFile();
    // The launch looks for the name derived from kNames, not for kSocket. Renaming moves the
    // symlink or the socket file, while the listener stays bound and can still be reached under
    // the new name.
    ASSERT_EQ(rename(name.c_str(), (runtime.path() + "/" + sockName).c_str()), 0);
    // Held by the test itself for the rest of the round, so the launch cannot become holder and
    // has to deal with whatever answers at the name.
    auto held = InstanceLock::tryAcquire(runtime.open(), lockName);
    ASSERT_EQ(held.first, LockState::Acquired);
    Child launch([&] {
      GuardOptions o;
      o.runtimeDir = runtime.path();
      return static_cast<int>(startInstance(
                                  "t", [&] { return payload; }, {}, o, kScope)
                                  .role);
    });
    EXPECT_EQ(launch.wait(), static_cast<int>(Role::Unguarded)) << c.name;
    const auto [connections, bytes] = listener.stop();
    EXPECT_EQ(bytes, 0u) << c.name;
    // When the file looks like ours, both the direct send and the launch must connect before they
    // can tell, hence at least two connections. In the other rows the name itself gives it away,
    // so none is made. In no row may a byte be sent.
    if (c.chownToRoot) {
      EXPECT_GE(connections, 2u) << c.name;
    } else {
      EXPECT_EQ(connections, 0u) << c.name;
    }
    std::printf("%s: the other user's listener got %llu connections, %llu bytes\n", c.name,
                static_cast<unsigned long long>(connections),
                static_cast<unsigned long long>(bytes));
  }
}

TEST(Endpoint, WorksInADirectoryWhosePathIsTooLongForASocketAddress) {
  TempDir tmp;
  std::string deep = tmp.path();
  // Each step adds 41 characters until the path has at least 200, well over the 108 bytes of
  // sun_path. The steps are made one by one because mkdir creates only the last folder of a path.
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

TEST(Endpoint, TakesTheNameInOneStepAndLeavesOthersAlone) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> before;
    bool opens;
  };
  // A socket or a symlink at the name is replaced; the link's target must stay untouched. A
  // regular file or a folder is left as it is and the open fails, which the S_ISSOCK check below
  // confirms from the other side.
  const Case cases[] = {
      {"nothing there", [](auto&) {}, true},
      {"a dead holder's socket", [](auto& p) { listeningAt(p); }, true},
      {"a symlink", [](auto& p) { symlink("/etc/hostname", p.c_str()); }, true},
      {"a regular file", [](auto& p) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0600)); }, false},
      {"a folder", [](auto& p) { mkdir(p.c_str(), 0700); }, false},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const std::string path = tmp.path() + "/" + kSocket;
    c.before(path);
    // A temporary name left by a holder that died half-way.
    listeningAt(path + ".new");
    Received got;
    auto r = Receiver::open(tmp.open(), kSocket, true, {});
    EXPECT_EQ(r.ok(), c.opens) << c.name;
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << c.name;
    EXPECT_EQ(S_ISSOCK(st.st_mode), c.opens) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".new"))) << c.name;
    EXPECT_TRUE(fs::exists("/etc/hostname"));
  }
  // A launch that looks while new holders replace the socket of the one before always finds
  // one there.
  TempDir tmp;
  const std::string path = tmp.path() + "/" + kSocket;
  // The name must be taken before the looker starts, or its first look would count as missing. The
  // socket is made without a Receiver, so the first round has a foreign one to replace.
  UniqueFd first = listeningAt(path);
  Signal stop, looking;
  Child looker([&] {
    int missing = 0;
    looking.raise();
    pollfd p{stop.fd(), POLLIN, 0};
    // With a time-out of 0 poll only asks whether stop was raised, so the loop looks as often as
    // it can. One gap in 300 replacements is enough to fail, which rules out removing the old
    // socket before putting up the new one.
    while (::poll(&p, 1, 0) == 0) {
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) ++missing;
    }
    return missing == 0 ? 0 : 1;
  });
  ASSERT_TRUE(looking.wait());
  std::unique_ptr<Receiver> previous;
  for (int i = 0; i < 300; ++i) {
    auto r = Receiver::open(tmp.open(), kSocket, true, {});
    ASSERT_TRUE(r.ok());
    previous = std::move(r).value();  // the one before goes, leaving its successor's name
  }
  stop.raise();
  EXPECT_EQ(looker.wait(), 0) << "the name was missing while it was replaced";
  // The last receiver still owns the name, so its end must remove the file. The earlier ones had
  // to leave it, although each of them had created a socket under the same name.
  previous.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

// ---------------------------------------------------------------------------------------------
// The start-up decision, one process per launch.

GuardOptions optionsFor(const TempDir& tmp) {
  GuardOptions o;
  o.runtimeDir = tmp.path();
  o.handOffTimeout = 2s;
  return o;
}

Startup start(const TempDir& tmp, OnHandOff onHandOff = {},
              std::vector<std::string> args = {"/usr/bin/orvela"}, const Scope& scope = kScope) {
  // The payload is passed as a function, so it is built when startInstance asks for it. The
  // arguments are copied into it and do not depend on the caller's vector.
  return startInstance(
      "t", [args] { return payloadOf("/launch", args); }, std::move(onHandOff), optionsFor(tmp),
      scope);
}

// A launch in a child: its role as exit status; a holder raises `ready` and stays.
int launchRole(const TempDir& tmp, Signal* ready = nullptr,
               std::vector<std::string> args = {"/usr/bin/orvela"}, const Scope& scope = kScope) {
  // s owns the lock and the receiver until the function returns. A holder given a signal stays in
  // pause() with both until it is killed; without a signal it gives them up on return and only
  // reports its role.
  Startup s = start(tmp, {}, std::move(args), scope);
  if (ready && s.role == Role::Holder) {
    ready->raise();
    pause();
  }
  return static_cast<int>(s.role);
}

// Serves the holder until `stop` is raised.
void serveUntil(Startup& s, const Signal& stop) {
  for (;;) {
    pollfd p[2] = {{stop.fd(), POLLIN, 0}, {s.receiver->fd(), POLLIN, 0}};
    // Stop is looked at first, so a message that arrives together with it is not served. The
    // signal's byte is not read, and after 30 s without any event the loop ends as well.
    if (::poll(p, 2, 30000) <= 0 || p[0].revents) return;
    if (p[1].revents) s.receiver->dispatch();
  }
}

TEST(Startup, FirstLaunchHoldsLaterOnesHandOff) {
  TempDir tmp;
  Received got;
  Startup first = start(tmp, [&](HandOff h) { got.handOffs.push_back(std::move(h)); });
  ASSERT_EQ(first.role, Role::Holder);
  ASSERT_TRUE(first.lock.held());
  ASSERT_TRUE(first.receiver);
  EXPECT_TRUE(fs::exists(tmp.path() + "/" + kNames.lockFile()));
  EXPECT_TRUE(fs::exists(tmp.path() + "/" + kNames.socketFile()));

  for (int i = 0; i < 3; ++i) {
    // Every launch is a process of its own and sends its number as an argument, so the last
    // hand-off can be checked to be the third launch's.
    Child later([&] { return launchRole(tmp, nullptr, {"/usr/bin/orvela", std::to_string(i)}); });
    EXPECT_EQ(later.wait(first.receiver.get()), static_cast<int>(Role::HandedOff));
  }
  ASSERT_EQ(got.handOffs.size(), 3u);
  EXPECT_EQ(got.handOffs[2], (HandOff{"/launch", {"/usr/bin/orvela", "2"}}));

  // Lock taken, endpoint gone: the later launch runs on its own.
  first.receiver.reset();
  // The lock is still held in this process, so the next launch can neither take it nor reach
  // anyone. That is the case in which it must run on its own instead of failing.
  EXPECT_FALSE(fs::exists(tmp.path() + "/" + kNames.socketFile()));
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
    Signal ready;
    Child holder([&] {
      // The killed holder keeps its Startup until SIGKILL, so none of its clean-up runs. The other
      // one destroys it in the inner block and then lives on, which shows that the clean-up
      // belongs to the object and does not wait for the process to exit.
      if (c.killed) return launchRole(tmp, &ready);
      {
        Startup s = start(tmp);
        if (s.role != Role::Holder) return 1;
      }
      ready.raise();
      pause();
      return 0;
    });
    ASSERT_TRUE(ready.wait()) << c.name;
    const std::string socket = tmp.path() + "/" + kNames.socketFile();
    if (c.killed) {
      holder.killNow();
      // The file of the killed holder must still be there, as otherwise the launch below would not
      // prove that a stale socket is replaced.
      EXPECT_TRUE(fs::exists(socket)) << c.name << ": stale socket";
    } else {
      EXPECT_FALSE(fs::exists(socket)) << c.name;
    }
    Received got;
    Startup next = start(tmp, [&](HandOff h) { got.handOffs.push_back(std::move(h)); });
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
  // A folder at the lock file's name makes the lock Unavailable, not Taken, so the launch cannot
  // conclude that another instance is running.
  ASSERT_EQ(mkdir((tmp.path() + "/" + kNames.lockFile()).c_str(), 0700), 0);
  Startup first = start(tmp);
  EXPECT_EQ(first.role, Role::Holder);
  EXPECT_FALSE(first.lock.held());
  EXPECT_TRUE(first.receiver);
  // Without the lock no socket is replaced, so the next one opens no endpoint.
  Startup second = start(tmp);
  EXPECT_EQ(second.role, Role::Holder);
  EXPECT_FALSE(second.receiver);
  // Destroying the second Startup must not remove a socket it never opened.
  second = {};
  EXPECT_TRUE(fs::exists(tmp.path() + "/" + kNames.socketFile())) << "the first one's socket stays";
}

TEST(Startup, ALaunchThatFindsNoEndpointTriesTheLockAgain) {
  // What the lock's holder does 150 ms after the launch has started.
  struct Case {
    const char* name;
    std::function<void(const TempDir& tmp, InstanceLock& lock, UniqueFd& raw)> thereafter;
    bool rawListener;  // a socket at the name that the holder never serves
    Role role;
  };
  // Each row changes the holder's state while the launch is already looking. In the third the lock
  // is released before the socket closes, so a launch that was waiting on the connection finds the
  // lock free as soon as it is dropped. In the last nothing changes and the launch must give up
  // within its time-out.
  const Case cases[] = {
      {"the lock is freed", [](auto&, auto& lock, auto&) { lock.release(); }, false, Role::Holder},
      {"the endpoint opens",
       [](auto& tmp, auto&, auto&) {
         auto r = Receiver::open(tmp.open(), kNames.socketFile(), true, [](HandOff) {});
         if (!r.ok()) return;
         pollfd p{r.value()->fd(), POLLIN, 0};
         for (int i = 0; i < 200; ++i) {
           if (::poll(&p, 1, 50) > 0) r.value()->dispatch();
         }
       },
       false, Role::HandedOff},
      {"the unserved endpoint closes and the lock is freed",
       [](auto&, auto& lock, auto& raw) {
         lock.release();
         raw.reset();
       },
       true, Role::Holder},
      {"nothing changes", [](auto&, auto&, auto&) { pause(); }, false, Role::Unguarded},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    Signal ready, go;
    Child holder([&] {
      auto [state, lock] = InstanceLock::tryAcquire(tmp.open(), kNames.lockFile());
      if (state != LockState::Acquired) return 1;
      UniqueFd raw;
      if (c.rawListener) raw = listeningAt(tmp.path() + "/" + kNames.socketFile());
      ready.raise();
      if (!go.wait()) return 2;
      // Gives the launch time to find the lock taken before anything changes. It is short against
      // the 2 s the launch may spend in all.
      std::this_thread::sleep_for(150ms);
      c.thereafter(tmp, lock, raw);
      // Keeps the process alive, so the lock is freed only in the rows that release it and not by
      // the holder's exit.
      pause();
      return 0;
    });
    ASSERT_TRUE(ready.wait()) << c.name;
    Child launch([&] {
      // Raised in the launching process itself, so the holder's 150 ms start just before the
      // launch and not when the child is forked.
      go.raise();
      return launchRole(tmp);
    });
    EXPECT_EQ(launch.wait(), static_cast<int>(c.role)) << c.name;
  }
}

TEST(Startup, ALaunchRacingTheHoldersEndHandsOffOrHoldsNeverRunsUnguarded) {
  constexpr int kRounds = 150;
  // Counts how the rounds ended: 10 is a hand-off, 11 a new holder that was itself reached by a
  // further launch. Any other number is a failure, and its value tells which step went wrong.
  std::map<int, int> outcomes;
  for (int i = 0; i < kRounds; ++i) {
    TempDir tmp;
    Signal ready, stop;
    Child holder([&] {
      Startup s = start(tmp, [](HandOff) {});
      if (s.role != Role::Holder || !s.lock.held() || !s.receiver) return 1;
      ready.raise();
      serveUntil(s, stop);
      s.end();
      return 0;
    });
    ASSERT_TRUE(ready.wait()) << i;
    Child launch([&] {
      int handed = 0;
      Startup s = start(tmp, [&](HandOff) { ++handed; });
      if (s.role == Role::HandedOff) return 10;
      if (s.role != Role::Holder || !s.lock.held() || !s.receiver) {
        // Reached for an unguarded launch and also for a holder without lock or endpoint, which
        // later launches could not see. Adding the role to 20 keeps the cause readable in the
        // failure message.
        return 20 + static_cast<int>(s.role);
      }
      // The new holder: the next launch must reach it.
      Child next([&] { return launchRole(tmp); });
      const int r = next.wait(s.receiver.get());
      // Exactly one hand-off must arrive: none means the new holder was not reached, two would
      // mean that one message was delivered twice.
      return r == static_cast<int>(Role::HandedOff) && handed == 1 ? 11 : 30;
    });
    // Staggered, so that the rounds meet the holder's end at different steps.
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 15)));
    // The delay before it runs from 0 to 1400 microseconds in 15 steps, each used in ten of the
    // 150 rounds. Depending on it the holder stops before, during or after the launch's attempt,
    // and both results are right.
    stop.raise();
    const int r = launch.wait();
    EXPECT_TRUE(r == 10 || r == 11) << "round " << i << ": " << r;
    EXPECT_EQ(holder.wait(), 0) << i;
    ++outcomes[r];
  }
  std::printf("launches racing the holder's end: %d handed off, %d became the holder, %d else\n",
              outcomes[10], outcomes[11], kRounds - outcomes[10] - outcomes[11]);
}

TEST(Startup, OneInstancePerSessionAndDisplay) {
  struct Env {
    const char* session;
    const char* audit;
    const char* wayland;
    const char* x11;
    Scope scope() const { return Scope::from(session, audit, wayland, x11); }
  };
  const Env holderEnv{"1", "", nullptr, ":1"};
  struct Case {
    const char* name;
    Env launch;
    Role role;
  };
  // A launch without a display has a key of its own, as the Scope test shows, and still must reach
  // the session's running instance. The reverse does not follow from this table: the holder here
  // has display :1 in every row.
  const Case cases[] = {
      {"same session, same display", {"1", "", nullptr, ":1"}, Role::HandedOff},
      {"same display, a screen named", {"1", "", nullptr, ":1.0"}, Role::HandedOff},
      {"the session from the audit session", {nullptr, "1\n", nullptr, ":1"}, Role::HandedOff},
      {"another session, same display name", {"2", "", nullptr, ":1"}, Role::Holder},
      {"another display of the session", {"1", "", nullptr, ":2"}, Role::Holder},
      {"a Wayland display of the session", {"1", "", "wayland-0", ":1"}, Role::Holder},
      {"no display: the session's instance", {"1", "", nullptr, nullptr}, Role::HandedOff},
      {"no display in another session", {"2", "", nullptr, nullptr}, Role::Holder},
      {"no session known", {nullptr, "4294967295", nullptr, ":1"}, Role::Holder},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    Received got;
    Startup holder = start(
        tmp, [&](HandOff h) { got.handOffs.push_back(std::move(h)); }, {"/usr/bin/orvela"},
        holderEnv.scope());
    ASSERT_EQ(holder.role, Role::Holder) << c.name;
    Child launch([&] { return launchRole(tmp, nullptr, {"/b"}, c.launch.scope()); });
    EXPECT_EQ(launch.wait(holder.receiver.get()), static_cast<int>(c.role)) << c.name;
    // Checks the holder's side too: a launch of another session or display must not leave a
    // hand-off here, even if it reports the right role.
    EXPECT_EQ(got.handOffs.size(), c.role == Role::HandedOff ? 1u : 0u) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Another local user plants something where the guard's folder would be.

TEST(Startup, WhatAnotherUserPlantsChangesNothing) {
  REQUIRE_ROOT();
  // The launches run as a user of their own, whose old fallback folder nothing else uses.
  uid_t user = 0;
  // Starts at a number that depends on the process, so that runs side by side tend to pick
  // different ones. A candidate counts only if no account has it and nothing, not even a dangling
  // link, stands at its path in /tmp.
  for (uid_t candidate = 47000 + static_cast<uid_t>(getpid() % 1000); !user; ++candidate) {
    if (!getpwuid(candidate) &&
        !fs::exists(fs::symlink_status("/tmp/orvela-" + std::to_string(candidate)))) {
      user = candidate;
    }
  }
  auto becomeUser = [user] {
    return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
  };
  TempDir tmp("/tmp");
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const std::string home = tmp.path() + "/home";
  const std::string openState = tmp.path() + "/open";  // XDG_STATE_HOME where anyone may write
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(chown(home.c_str(), user, user), 0);
  // This folder belongs to the launching user and yet anyone may write to it. Ownership alone
  // would make it look acceptable, and nobody can plant something inside it.
  ASSERT_EQ(mkdir(openState.c_str(), 0700), 0);
  ASSERT_EQ(chmod(openState.c_str(), 01777), 0);
  ASSERT_EQ(chown(openState.c_str(), user, user), 0);
  const std::string nobodys = tmp.path() + "/nobodys";
  ASSERT_EQ(mkdir(nobodys.c_str(), 0777), 0);
  ASSERT_EQ(chown(nobodys.c_str(), nobodyUid(), 0), 0);

  // The fallback before: /tmp/orvela-<uid>; and where the new one would be if the state home
  // were taken as it is.
  const std::string oldPath = "/tmp/orvela-" + std::to_string(user);
  struct Plant {
    const char* name;
    std::function<int(const std::string& path)> make;  // run as nobody
  };
  const Plant plants[] = {
      {"a folder", [](auto& p) { return mkdir(p.c_str(), 0755); }},
      {"a file", [](auto& p) { return close(open(p.c_str(), O_CREAT | O_WRONLY, 0644)); }},
      {"a symlink to a folder of theirs",
       [&](auto& p) { return symlink(nobodys.c_str(), p.c_str()); }},
  };
  for (const auto& plant : plants) {
    for (const std::string& where : {oldPath, openState + "/t"}) {
      const std::string name = std::string(plant.name) + " at " + where;
      // Planted by nobody in a child, so that the owner is really the other user. The attempt must
      // succeed, or the round would test an empty place.
      ASSERT_EQ(asNobody([&] { return plant.make(where); }), 0) << name;
      struct stat planted {};
      ASSERT_EQ(lstat(where.c_str(), &planted), 0) << name;

      // Called only in children: the change of user cannot be undone, and the variables must not
      // leak into other tests. Without XDG_RUNTIME_DIR and with an open state home, the only place
      // left is below HOME.
      auto environment = [&] {
        if (!becomeUser()) _exit(90);
        unsetenv("XDG_RUNTIME_DIR");
        setenv("XDG_STATE_HOME", openState.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
      };
      Signal ready, handed;
      Child holder([&] {
        environment();
        // The options are left at their defaults, so the folder is found through the environment,
        // unlike in the tests above that name it in runtimeDir.
        Startup s = startInstance(
            "t", [] { return payloadOf("/", {}); }, [&](HandOff) { handed.raise(); }, {}, kScope);
        if (s.role != Role::Holder) return 1;
        if (!s.lock.held()) return 2;
        if (!s.receiver) return 3;
        ready.raise();
        // The hand-off handler raises this same signal, so the loop ends on the round after the
        // message has been served. The holder's status of 0 thus also means that a hand-off
        // arrived.
        serveUntil(s, handed);
        return 0;
      });
      ASSERT_TRUE(ready.wait()) << name << ": " << holder.wait();
      Child later([&] {
        environment();
        return static_cast<int>(startInstance(
                                    "t", [] { return payloadOf("/later", {"/o"}); }, {}, {}, kScope)
                                    .role);
      });
      EXPECT_EQ(later.wait(), static_cast<int>(Role::HandedOff)) << name;
      EXPECT_EQ(holder.wait(), 0) << name << ": the holder got no hand-off";
      // The guard's files are in the user's own state home; the plant is as it was.
      bool found = false;
      // The last folder's name contains the host name, which the test does not know, so every
      // entry is searched for the lock file.
      for (const auto& e : fs::directory_iterator(home + "/.local/state/t")) {
        found = found || fs::exists(e.path() / kNames.lockFile());
      }
      EXPECT_TRUE(found) << name;
      struct stat after {};
      ASSERT_EQ(lstat(where.c_str(), &after), 0) << name;
      // The same inode and owner show that the plant was neither replaced nor taken over. The
      // empty folder checked below shows that the planted symlink was not followed.
      EXPECT_EQ(after.st_ino, planted.st_ino) << name;
      EXPECT_EQ(after.st_uid, nobodyUid()) << name;
      EXPECT_TRUE(fs::is_empty(nobodys)) << name;
      std::error_code ec;
      // Removes the plant so that the next one can be made at the same path. The path in /tmp is
      // outside the temporary folder, so nothing else would clean it up; a symlink is removed
      // without touching its target.
      fs::remove_all(where, ec);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// What a launch sends: run the probe with chosen arguments in a chosen directory.

std::string spawnPayload(const std::string& cwd, bool removeCwd,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {}) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    if (chdir(cwd.c_str()) != 0) _exit(1);
    // Removes the folder while the process is in it. The process keeps running there, but the
    // system can no longer give its path, which is the case of the unreadable directory.
    if (removeCwd && rmdir(cwd.c_str()) != 0) _exit(1);
    // Takes away tokens the desktop running the tests may have set, so that only those from the
    // case's env reach the probe. This has to come before the loop that sets them.
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("DESKTOP_STARTUP_ID");
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // args[0] is passed as argument 0 independently of the program's path, so a case may use
    // "orvela" or "./orvela" there. If execv fails the child ends with status 1, which the parent
    // reports.
    execv(GUARD_PAYLOAD_PROBE, argv.data());
    _exit(1);
  }
  // The parent's copy of the write end must be closed, or the read loop would never see end of
  // file.
  close(out[1]);
  std::string got;
  char buf[4096];
  // All output is read before waitpid. A payload can be larger than a pipe holds, and a child
  // blocked in write would never end if the parent waited for it first.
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
  // In the row with invalid bytes C3 is followed by "(", which cannot continue it, so C3 alone
  // becomes U+FFFD and the "(" is kept; FF then becomes a second one. The directory is replaced in
  // the same way, so only the payload differs from the real name on disk.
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

TEST(LaunchPayload, CarriesTheActivationTokenAndStaysWithinTheBound) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string trailer;  // what follows the text's NUL
  };
  // XDG_ACTIVATION_TOKEN is preferred, but an empty one counts as unset and DESKTOP_STARTUP_ID is
  // used. A token with a tab is dropped, and the payload then ends with the NUL of its text.
  const Case cases[] = {
      {"Wayland's token", {{"XDG_ACTIVATION_TOKEN", "kwin-7"}}, "kwin-7\0"s},
      {"X11 startup notification's",
       {{"DESKTOP_STARTUP_ID", "box-12-x_TIME345"}},
       "box-12-x_TIME345\0"s},
      {"Wayland's first", {{"XDG_ACTIVATION_TOKEN", "w"}, {"DESKTOP_STARTUP_ID", "x"}}, "w\0"s},
      {"an empty one is none", {{"XDG_ACTIVATION_TOKEN", ""}, {"DESKTOP_STARTUP_ID", "x"}}, "x\0"s},
      {"not a token", {{"XDG_ACTIVATION_TOKEN", "a\tb"}}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spawnPayload(tmp.path(), false, {"/o", "-a"}, c.env),
              tmp.path() + "|/o|-a\0"s + c.trailer)
        << c.name;
  }
  // Arguments beyond the bound: whole ones as far as they fit, and the token still there.
  std::vector<std::string> args = {"/o"};
  // Each argument has 120 KiB, just under the 128 KiB Linux allows for a single one with usual
  // page sizes, so execv accepts them. The twelve together have 1474560 bytes and are meant to
  // exceed the bound.
  for (char c = 'a'; c < 'a' + 12; ++c) args.push_back(std::string(120 * 1024, c));
  const std::string token = "t_TIME1";
  std::string expected = tmp.path() + "|/o";
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Counts what the payload would be with this argument: its bar, its text, the NUL, the token
    // and the token's NUL. Room for the token is thus set aside first, and the arguments stop at
    // the first one that does not fit whole.
    if (expected.size() + 1 + args[i].size() + 1 + token.size() + 1 > kMaxHandOffPayload) break;
    expected += "|" + args[i];
  }
  // One bar stands before "/o" and one before each long argument kept, so all twelve would give
  // 13. Fewer than 12 proves that the bound really cut something and that the comparison below is
  // not about an uncut payload.
  ASSERT_LT(std::count(expected.begin(), expected.end(), '|'), 12);  // some were cut
  EXPECT_EQ(spawnPayload(tmp.path(), false, args, {{"DESKTOP_STARTUP_ID", token}}),
            expected + "\0"s + token + "\0"s);
}

}  // namespace
}  // namespace orvela::guard
