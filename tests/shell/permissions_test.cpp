/*
 * Exercises the store that remembers a site's permission answers, the wording of the questions,
 * and where and when the question's buttons take a press. The store tests share one pattern: load
 * a store from a path in a fresh folder, remember or forget answers, then check through the same
 * store, a second store loaded from that path, or the JSON on disk. Two stores on one path stand
 * for two runs or two instances, and forked children for real competing processes. The prompt and
 * button tests need no file: they run tables of inputs through plain functions.
 */
#include "host/core/permissions.h"

#include "host/core/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace orvela::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Carries a path and a query on purpose: answers asked for this address have to end up under
// kOrigin, which has neither.
constexpr const char* kSite = "https://app.orvela.com.br/inicio?x=1";
constexpr const char* kOrigin = "https://app.orvela.com.br";

// Defaults to kSite, so a test names an address only when the address matters. The detail is the
// embedded site, used here for StorageAccess alone.
PermissionRequest request(PermissionKind kind, const char* address = kSite,
                          const char* detail = "") {
  return {kind, address, detail};
}

// Gives each test a folder of its own, so the lock file and the JSON of one test are not seen by
// another. The JSON file itself is not created here: a test that loads without calling write()
// first starts from a missing file.
class PermissionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array, not a pointer to a literal, because mkdtemp replaces the X's in
    // place with the name it made.
    char name[] = "/tmp/orvela-permissions-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    path_ = (folder_ / "permissions.json").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  json onDisk() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, missing or broken text gives a discarded value instead of a
    // throw. Its is_object() is false, so the test fails on a check and not on an exception.
    return json::parse(text.str(), nullptr, false);
  }
  // The temporary stream truncates the file and closes at the end of the statement, so the text is
  // complete on disk before the next load reads it.
  void write(const std::string& text) const { std::ofstream(path_) << text; }

  fs::path folder_;
  std::string path_;
};

TEST_F(PermissionFile, AnswersAreKeptPerOriginInAPrivateFileAndReadBack) {
  auto store = PermissionStore::load(path_);
  EXPECT_FALSE(store.settled(request(PermissionKind::Notifications)));
  ASSERT_TRUE(store.remember(request(PermissionKind::Notifications), PermissionAnswer::Allow));
  ASSERT_TRUE(store.remember(request(PermissionKind::Geolocation, "http://127.0.0.1:8000/a"),
                             PermissionAnswer::Block));

  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds. What is left must be 0600: read and
  // write for the owner, nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(onDisk(), json::parse(R"({"version": 1, "sites": {
      "https://app.orvela.com.br": {"notifications": "allow"},
      "http://127.0.0.1:8000": {"geolocation": "block"}}})"));
  // Nothing is left beside it but the lock that instances on one profile take turns with.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(folder_))
    beside.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison; the
  // dot puts the lock file first.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{".permissions.json.lock", "permissions.json"}));

  // This store has seen no remember() call, so what it answers can only come from the file. It is
  // asked about other pages (/x, /b) than the ones that were answered, which shows that the path
  // plays no part.
  auto again = PermissionStore::load(path_);
  EXPECT_EQ(again.settled(request(PermissionKind::Notifications, "https://app.orvela.com.br/x")),
            PermissionAnswer::Allow);
  EXPECT_EQ(again.settled(request(PermissionKind::Geolocation, "http://127.0.0.1:8000/b")),
            PermissionAnswer::Block);
  // Another port, scheme or kind is another question.
  EXPECT_FALSE(again.settled(request(PermissionKind::Geolocation, "http://127.0.0.1:8001/")));
  EXPECT_FALSE(again.settled(request(PermissionKind::Notifications, "http://app.orvela.com.br/")));
  EXPECT_FALSE(again.settled(request(PermissionKind::Camera)));
  EXPECT_EQ(again.notificationOrigins(PermissionAnswer::Allow), std::vector<std::string>{kOrigin});
  EXPECT_TRUE(again.notificationOrigins(PermissionAnswer::Block).empty());

  // A changed answer replaces the old one.
  ASSERT_TRUE(again.remember(request(PermissionKind::Notifications), PermissionAnswer::Block));
  // Loads once more instead of asking the store that was just changed, to show that the
  // replacement reached the disk.
  EXPECT_EQ(PermissionStore::load(path_).settled(request(PermissionKind::Notifications)),
            PermissionAnswer::Block);
}

// Having nothing to keep is not an error: remember() still reports success, and settled() stays
// empty, so the question is asked again next time.
TEST_F(PermissionFile, KindsAskedEveryTimeAndPagesWithoutAnOriginKeepNothing) {
  auto store = PermissionStore::load(path_);
  for (auto kind : {PermissionKind::ScreenCapture, PermissionKind::Other}) {
    ASSERT_TRUE(store.remember(request(kind), PermissionAnswer::Allow));
    EXPECT_FALSE(store.settled(request(kind)));
  }
  for (const char* address : {"orvela://localhost/", "data:text/html,oi", "about:blank", ""}) {
    ASSERT_TRUE(
        store.remember(request(PermissionKind::Notifications, address), PermissionAnswer::Allow));
    EXPECT_FALSE(store.settled(request(PermissionKind::Notifications, address))) << address;
  }
  // Not even an empty file is made when no answer was worth keeping.
  EXPECT_FALSE(fs::exists(path_));
}

// The combined kind is not a separate answer but is worked out from its two halves. Allowing it
// settles Camera and Microphone as allowed; blocking Microphone afterwards turns the combined
// answer to Block while Camera keeps its own.
TEST_F(PermissionFile, CameraMicrophoneAndTheirDeviceNames) {
  auto store = PermissionStore::load(path_);
  // Unlike the other kinds, the device list is settled before anyone has answered: it is Block,
  // not empty, so it does not lead to a question.
  EXPECT_EQ(store.settled(request(PermissionKind::DeviceList)), PermissionAnswer::Block);
  EXPECT_FALSE(store.settled(request(PermissionKind::CameraAndMicrophone)));
  ASSERT_TRUE(
      store.remember(request(PermissionKind::CameraAndMicrophone), PermissionAnswer::Allow));
  EXPECT_EQ(store.settled(request(PermissionKind::Camera)), PermissionAnswer::Allow);
  EXPECT_EQ(store.settled(request(PermissionKind::Microphone)), PermissionAnswer::Allow);
  EXPECT_EQ(store.settled(request(PermissionKind::DeviceList)), PermissionAnswer::Allow);
  ASSERT_TRUE(store.remember(request(PermissionKind::Microphone), PermissionAnswer::Block));
  EXPECT_EQ(store.settled(request(PermissionKind::CameraAndMicrophone)), PermissionAnswer::Block);
  // One allowed device is enough for the names: Microphone is blocked by now, but Camera is still
  // allowed.
  EXPECT_EQ(store.settled(request(PermissionKind::DeviceList)), PermissionAnswer::Allow);
  // Storage access is asked per embedded site.
  ASSERT_TRUE(store.remember(request(PermissionKind::StorageAccess, kSite, "video.example.com"),
                             PermissionAnswer::Allow));
  EXPECT_EQ(store.settled(request(PermissionKind::StorageAccess, kSite, "video.example.com")),
            PermissionAnswer::Allow);
  EXPECT_FALSE(store.settled(request(PermissionKind::StorageAccess, kSite, "chat.example.com")));
}

TEST_F(PermissionFile, FilesItWouldNotHaveWrittenGiveNoAnswers) {
  // Each text breaks one expectation of the format, such as the version being the integer 1, a key
  // being a bare origin, or an answer being a known string. The 0xff byte cannot occur in UTF-8.
  // The run of brackets is half the size bound, so its depth and not its length is what load() has
  // to cope with. In the last one the padding alone fills the bound, so the whole text exceeds it.
  const std::string cases[] = {
      "not json",
      R"({"version": 2, "sites": {"https://app.orvela.com.br": {"notifications": "allow"}}})",
      R"({"sites": {"https://app.orvela.com.br": {"notifications": "allow"}}})",
      R"({"version": 1, "sites": {"https://app.orvela.com.br/inicio": {"notifications": "allow"}}})",
      R"({"version": 1, "sites": {"https://app.orvela.com.br": {"notifications": true}}})",
      R"({"version": 1, "sites": ["https://app.orvela.com.br"]})",
      // Damage of any other shape: none of it may end the program.
      R"({"version": "2", "sites": {"https://app.orvela.com.br": {"notifications": "allow"}}})",
      R"({"version": "1", "sites": {"https://app.orvela.com.br": {"notifications": "allow"}}})",
      R"({"version": 1.5, "sites": {"https://app.orvela.com.br": {"notifications": "allow"}}})",
      R"({"version": null, "sites": {"https://app.orvela.com.br": {"notifications": "allow"}}})",
      R"({"version": [1], "sites": {"https://app.orvela.com.br": {"notifications": "allow"}}})",
      R"({"version": 1, "sites": null})",
      R"({"version": 1, "sites": {"https://app.orvela.com.br": null}})",
      R"({"version": 1, "sites": {"https://app.orvela.com.br": [1]}})",
      R"({"version": 1, "sites": {"https://app.orvela.com.br": {"notifications": null}}})",
      R"({"version": 1, "sites": {"https://app.orvela.com.br": {"notifications": ["allow"]}}})",
      "null",
      "[1]",
      "\"allow\"",
      "",
      std::string("{\"version\": 1, \"sites\": {\"https://app.orvela.com.br\": {\"notif\xff\": "
                  "\"allow\"}}}"),
      std::string(
          R"({"version": 1, "sites": {"https://app.orvela.com.br": {"notifications": "allow"}})") +
          std::string("\0", 1),
      std::string(PermissionStore::kMaxFileBytes / 2, '['),
      // Larger than the bound, though otherwise fine.
      R"({"version": 1, "sites": {"https://app.orvela.com.br": {"notifications": "allow"}}, "x": ")" +
          std::string(PermissionStore::kMaxFileBytes, 'a') + "\"}",
  };
  for (const auto& text : cases) {
    write(text);
    // Checks two things at once: load() returns instead of throwing, and nothing is salvaged from
    // the text. The message is cut to 120 characters because some cases are as large as the size
    // bound.
    EXPECT_FALSE(PermissionStore::load(path_).settled(request(PermissionKind::Notifications)))
        << text.substr(0, 120);
  }
}

// A file that gives no answers must not block new ones either: remember() succeeds and writes a
// whole valid document over the damage.
TEST_F(PermissionFile, ADamagedFileIsReplacedByTheNextAnswer) {
  write("{\"version\": \"2\"");
  auto store = PermissionStore::load(path_);
  ASSERT_TRUE(store.remember(request(PermissionKind::Geolocation), PermissionAnswer::Block));
  EXPECT_EQ(onDisk(), json::parse(R"({"version": 1, "sites": {
      "https://app.orvela.com.br": {"geolocation": "block"}}})"));
}

TEST_F(PermissionFile, TwoInstancesOnOneProfileKeepEachOthersAnswers) {
  // Both read the file before either answered.
  auto first = PermissionStore::load(path_);
  // Neither store holds the other's answers in memory from here on, so a remember() that simply
  // wrote out its own copy would erase what the other had saved. The file has to be read again and
  // only the one change applied to it.
  auto second = PermissionStore::load(path_);
  ASSERT_TRUE(first.remember(request(PermissionKind::Notifications), PermissionAnswer::Allow));
  ASSERT_TRUE(second.remember(request(PermissionKind::Geolocation, "http://127.0.0.1:8000/"),
                              PermissionAnswer::Block));
  ASSERT_TRUE(first.remember(request(PermissionKind::Camera), PermissionAnswer::Block));
  EXPECT_EQ(onDisk(), json::parse(R"({"version": 1, "sites": {
      "https://app.orvela.com.br": {"notifications": "allow", "camera": "block"},
      "http://127.0.0.1:8000": {"geolocation": "block"}}})"));
  // An answer forgotten in one is gone for the other too once it writes.
  ASSERT_TRUE(second.forget(kSite, "notifications"));
  // The first store still remembers "notifications" as allowed from its own earlier answer.
  // Writing Microphone must not bring it back, and settled() below shows that the store's memory
  // follows the file too.
  ASSERT_TRUE(first.remember(request(PermissionKind::Microphone), PermissionAnswer::Allow));
  EXPECT_EQ(onDisk(), json::parse(R"({"version": 1, "sites": {
      "https://app.orvela.com.br": {"camera": "block", "microphone": "allow"},
      "http://127.0.0.1:8000": {"geolocation": "block"}}})"));
  EXPECT_FALSE(first.settled(request(PermissionKind::Notifications)));
}

TEST_F(PermissionFile, ProcessesAnsweringAtOnceLoseNothing) {
  // Real processes, each answering for origins of its own as fast as it can.
  constexpr int kProcesses = 6;
  constexpr int kAnswers = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto store = PermissionStore::load(path_);
      bool ok = true;
      for (int a = 0; a < kAnswers; ++a) {
        const std::string site =
            "http://127.0.0." + std::to_string(p + 1) + ":" + std::to_string(8000 + a) + "/";
        // The call stands before "&& ok" so that it runs on every round; the other way round, one
        // failure would skip the remaining answers.
        ok = store
                 .remember(request(PermissionKind::Geolocation, site.c_str()),
                           PermissionAnswer::Allow)
                 .ok() &&
             ok;
      }
      // The child reports through its exit status, since a failed expectation in it would not
      // reach the parent. Leaving with _exit keeps it from going on into the rest of the test and
      // TearDown, which would delete the folder under the other processes.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal counts
    // as a failure here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const json kept = onDisk();
  ASSERT_TRUE(kept.is_object());
  // 6 * 15 = 90 sites. Every child has been waited for by now, so the file no longer changes.
  EXPECT_EQ(kept["sites"].size(), std::size_t{kProcesses * kAnswers});
}

TEST_F(PermissionFile, TheLockIsHeldAgainstOtherProcesses) {
  // Has to stay alive until the child has been waited for, since the child's attempt is expected
  // to meet a held lock.
  auto lock = FileLock::acquire(path_);
  ASSERT_TRUE(lock);
  EXPECT_EQ(lockFileOf(path_), (folder_ / ".permissions.json.lock").string());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child opens the file anew because an flock lock belongs to the open file description: a
    // descriptor inherited through fork would share the parent's lock and meet no conflict.
    // LOCK_NB makes the attempt fail at once; without it the child would wait for the parent while
    // the parent waits for the child.
    int fd = ::open(lockFileOf(path_).c_str(), O_RDWR);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process took the lock";
}

TEST_F(PermissionFile, AnAnswerThatCannotBeWrittenStillHoldsForThisRun) {
  // The parent folder does not exist. Loading copes with that, and only the write in remember()
  // fails, while the answer stays in memory.
  auto store = PermissionStore::load((folder_ / "missing" / "permissions.json").string());
  auto saved = store.remember(request(PermissionKind::Notifications), PermissionAnswer::Allow);
  EXPECT_FALSE(saved);
  EXPECT_EQ(store.settled(request(PermissionKind::Notifications)), PermissionAnswer::Allow);
}

TEST(PermissionPrompt, NamesTheSite) {
  struct Case {
    PermissionRequest request;
    const char* expected;
  };
  // The name shown is the host without its scheme. A port appears only when it is not the scheme's
  // default, so :443 on https is dropped and :8000 is kept. Storage access names the embedded site
  // first and then the page around it, and a page without an origin falls back to "Esta página".
  const Case cases[] = {
      {request(PermissionKind::Notifications), "app.orvela.com.br quer mostrar notificações."},
      {request(PermissionKind::Geolocation, "http://127.0.0.1:8000/x"),
       "127.0.0.1:8000 quer saber a sua localização."},
      {request(PermissionKind::CameraAndMicrophone, "https://app.orvela.com.br:443/"),
       "app.orvela.com.br quer usar a sua câmera e o seu microfone."},
      {request(PermissionKind::StorageAccess, kSite, "video.example.com"),
       "video.example.com quer usar os seus dados dentro de app.orvela.com.br."},
      {request(PermissionKind::Other, "data:text/html,x"),
       "Esta página pede uma permissão deste computador."},
      // A page made from a blob is named by the origin its answers are kept under.
      {request(PermissionKind::Geolocation,
               "blob:https://app.orvela.com.br/6f1c0e5e-0d5b-4a4e-9b1e-1c2d3e4f5a6b"),
       "app.orvela.com.br quer saber a sua localização."},
      {request(PermissionKind::Notifications, "blob:http://127.0.0.1:8000/x"),
       "127.0.0.1:8000 quer mostrar notificações."},
  };
  for (const Case& c : cases) EXPECT_EQ(promptText(c.request), c.expected);
}

TEST_F(PermissionFile, ABlobPagesAnswerIsKeptForTheOriginItsPromptNamed) {
  auto store = PermissionStore::load(path_);
  const char* blob = "blob:http://127.0.0.1:8000/6f1c0e5e";
  ASSERT_TRUE(store.remember(request(PermissionKind::Geolocation, blob), PermissionAnswer::Allow));
  const json kept = onDisk();
  // Must hold before begin() below is dereferenced; it also shows that the blob address did not
  // get an entry of its own.
  ASSERT_EQ(kept["sites"].size(), 1u);
  const std::string origin = kept["sites"].begin().key();
  EXPECT_EQ(origin, "http://127.0.0.1:8000");
  // The name the prompt showed is that origin's host.
  EXPECT_EQ(siteName(blob), origin.substr(std::string("http://").size()));
}

TEST_F(PermissionFile, TheAnswersOfASiteAreListedAndForgotten) {
  auto store = PermissionStore::load(path_);
  ASSERT_TRUE(store.remember(request(PermissionKind::Notifications), PermissionAnswer::Allow));
  ASSERT_TRUE(store.remember(request(PermissionKind::Geolocation), PermissionAnswer::Block));
  ASSERT_TRUE(store.remember(request(PermissionKind::Camera, "http://127.0.0.1:8000/"),
                             PermissionAnswer::Allow));
  // Any page of the site will do for the lookup. The list comes back with geolocation before
  // notifications, though they were remembered in the opposite order.
  auto listed = store.answersFor("https://app.orvela.com.br/outra/pagina");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].key, "geolocation");
  EXPECT_EQ(listed[0].description, "Saber a sua localização");
  EXPECT_EQ(listed[0].answer, PermissionAnswer::Block);
  EXPECT_EQ(listed[1].description, "Mostrar notificações");
  EXPECT_TRUE(store.answersFor("data:text/html,x").empty());

  ASSERT_TRUE(store.forget(kSite, "geolocation"));
  EXPECT_FALSE(store.settled(request(PermissionKind::Geolocation)));
  ASSERT_TRUE(store.forget(kSite, "notifications"));
  // Forgetting a site's last answer removes the site's entry as well, not leaving an empty object
  // behind; the other site is untouched.
  EXPECT_EQ(onDisk(), json::parse(R"({"version": 1, "sites": {
      "http://127.0.0.1:8000": {"camera": "allow"}}})"));
}

}  // namespace
}  // namespace orvela::host

namespace orvela::host {
namespace {

TEST(QuestionInput, ButtonsMoveAwayFromThePointerAndWaitBeforeTakingAPress) {
  // The numbers are left, top, width and height, so the end place covers x from 1068 to 1274 and y
  // from 0 to 47. The point (1050, 60) lies 18 to the left and 13 below, and still counts as too
  // near. The point (1224, 200) is 153 below and does not.
  const BarRect atEnd{1068, 0, 206, 47};
  const BarRect atStart{0, 0, 206, 47};
  struct Case {
    int x, y;
    ButtonPlace expected;
  };
  const Case cases[] = {
      {640, 400, ButtonPlace::End},    // over the page
      {1224, 23, ButtonPlace::Start},  // over "Permitir"
      {1050, 60, ButtonPlace::Start},  // just beside the buttons
      {100, 20, ButtonPlace::End},     // over where they would move to
      {1224, 200, ButtonPlace::End},   // below the bar
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placeQuestionButtons(atEnd, atStart, c.x, c.y), c.expected) << c.x << "," << c.y;
  }
  // Both places under the pointer (a narrow window): they stay, and the wait protects them.
  EXPECT_EQ(placeQuestionButtons({0, 0, 200, 40}, {0, 0, 200, 40}, 10, 10), ButtonPlace::End);

  using namespace std::chrono_literals;
  // The moments are passed in, so the wait is tested without sleeping. The limit itself is
  // included: 699 ms after the question appeared a press is still ignored, at 700 ms it counts.
  const auto shown = std::chrono::steady_clock::time_point{} + 100s;
  EXPECT_FALSE(questionTakesInput(shown, shown));
  EXPECT_FALSE(questionTakesInput(shown, shown + 699ms));
  EXPECT_TRUE(questionTakesInput(shown, shown + 700ms));
}

}  // namespace
}  // namespace orvela::host
