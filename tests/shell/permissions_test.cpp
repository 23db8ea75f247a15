/*
 * Checks how answers to permission questions are kept, looked up and written to a JSON file, and
 * how the question is worded. A request carries a kind, the page's address and a detail, which for
 * storage access is the embedded site; answers are filed by the origin of the address and then by
 * kind. The fixture gives each test an empty folder, and loading a second store from the same path
 * shows what really reached the disk. An empty result from a lookup means that no answer holds
 * yet.
 */
#include "host/core/permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace orvela::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSite = "https://app.orvela.com.br/inicio?x=1";
constexpr const char* kOrigin = "https://app.orvela.com.br";

// The default address has a path and a query on purpose of the lookups: they must not matter,
// since answers belong to the origin.
PermissionRequest request(PermissionKind kind, const char* address = kSite,
                          const char* detail = "") {
  return {kind, address, detail};
}

class PermissionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/orvela-permissions-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    path_ = (folder_ / "permissions.json").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Parsing does not throw: a missing or malformed file gives a discarded value, which equals no
  // expected object, so the comparison fails as an ordinary check.
  json onDisk() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str(), nullptr, false);
  }
  void write(const std::string& text) const { std::ofstream(path_) << text; }

  fs::path folder_;
  std::string path_;
};

TEST_F(PermissionFile, AnswersAreKeptPerOriginInAPrivateFileAndReadBack) {
  // There is no file yet; loading still gives a usable store without answers.
  auto store = PermissionStore::load(path_);
  EXPECT_FALSE(store.settled(request(PermissionKind::Notifications)));
  ASSERT_TRUE(store.remember(request(PermissionKind::Notifications), PermissionAnswer::Allow));
  ASSERT_TRUE(store.remember(request(PermissionKind::Geolocation, "http://127.0.0.1:8000/a"),
                             PermissionAnswer::Block));

  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(onDisk(), json::parse(R"({"version": 1, "sites": {
      "https://app.orvela.com.br": {"notifications": "allow"},
      "http://127.0.0.1:8000": {"geolocation": "block"}}})"));
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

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
  // Reading through a fresh store proves that the new answer is on disk and not only in memory.
  EXPECT_EQ(PermissionStore::load(path_).settled(request(PermissionKind::Notifications)),
            PermissionAnswer::Block);
}

TEST_F(PermissionFile, KindsAskedEveryTimeAndPagesWithoutAnOriginKeepNothing) {
  auto store = PermissionStore::load(path_);
  for (auto kind : {PermissionKind::ScreenCapture, PermissionKind::Other}) {
    // remember reports success although nothing is kept, so a caller must not take its result as
    // proof that the next lookup finds an answer.
    ASSERT_TRUE(store.remember(request(kind), PermissionAnswer::Allow));
    EXPECT_FALSE(store.settled(request(kind)));
  }
  for (const char* address : {"orvela://localhost/", "data:text/html,oi", "about:blank", ""}) {
    ASSERT_TRUE(
        store.remember(request(PermissionKind::Notifications, address), PermissionAnswer::Allow));
    EXPECT_FALSE(store.settled(request(PermissionKind::Notifications, address))) << address;
  }
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(PermissionFile, CameraMicrophoneAndTheirDeviceNames) {
  auto store = PermissionStore::load(path_);
  // With no camera or microphone answer yet, the device list is already settled as Block, while
  // the combined kind below is still open.
  EXPECT_EQ(store.settled(request(PermissionKind::DeviceList)), PermissionAnswer::Block);
  EXPECT_FALSE(store.settled(request(PermissionKind::CameraAndMicrophone)));
  ASSERT_TRUE(
      store.remember(request(PermissionKind::CameraAndMicrophone), PermissionAnswer::Allow));
  // One answer for the pair settles each device. Once the microphone alone is blocked, the pair is
  // blocked too, since it needs both, but the device list stays allowed because the camera still
  // is.
  EXPECT_EQ(store.settled(request(PermissionKind::Camera)), PermissionAnswer::Allow);
  EXPECT_EQ(store.settled(request(PermissionKind::Microphone)), PermissionAnswer::Allow);
  EXPECT_EQ(store.settled(request(PermissionKind::DeviceList)), PermissionAnswer::Allow);
  ASSERT_TRUE(store.remember(request(PermissionKind::Microphone), PermissionAnswer::Block));
  EXPECT_EQ(store.settled(request(PermissionKind::CameraAndMicrophone)), PermissionAnswer::Block);
  EXPECT_EQ(store.settled(request(PermissionKind::DeviceList)), PermissionAnswer::Allow);
  // Storage access is asked per embedded site.
  ASSERT_TRUE(store.remember(request(PermissionKind::StorageAccess, kSite, "video.example.com"),
                             PermissionAnswer::Allow));
  EXPECT_EQ(store.settled(request(PermissionKind::StorageAccess, kSite, "video.example.com")),
            PermissionAnswer::Allow);
  EXPECT_FALSE(store.settled(request(PermissionKind::StorageAccess, kSite, "chat.example.com")));
}

TEST_F(PermissionFile, FilesItWouldNotHaveWrittenGiveNoAnswers) {
  // The texts fail for different reasons: no JSON, another version, no version, a key with a path
  // instead of an origin, a value that is not a string, and sites as an array. In the last one the
  // filler alone is kMaxFileBytes long, so the text around it puts the file above the bound.
  const std::string cases[] = {
      "not json",
      R"({"version": 2, "sites": {"https://app.orvela.com.br": {"notifications": "allow"}}})",
      R"({"sites": {"https://app.orvela.com.br": {"notifications": "allow"}}})",
      R"({"version": 1, "sites": {"https://app.orvela.com.br/inicio": {"notifications": "allow"}}})",
      R"({"version": 1, "sites": {"https://app.orvela.com.br": {"notifications": true}}})",
      R"({"version": 1, "sites": ["https://app.orvela.com.br"]})",
      // Larger than the bound, though otherwise fine.
      R"({"version": 1, "sites": {"https://app.orvela.com.br": {"notifications": "allow"}}, "x": ")" +
          std::string(PermissionStore::kMaxFileBytes, 'a') + "\"}",
  };
  for (const auto& text : cases) {
    write(text);
    EXPECT_FALSE(PermissionStore::load(path_).settled(request(PermissionKind::Notifications)))
        << text.substr(0, 120);
  }
}

TEST_F(PermissionFile, AnAnswerThatCannotBeWrittenStillHoldsForThisRun) {
  // The parent folder does not exist, so the write fails. The result tells of the failure, while
  // the answer is kept in memory.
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
  // The site is named by its host, with the port only where it is not the scheme's default: 443
  // disappears from https, 8000 stays. Storage access names the embedded site first and the page
  // around it second. An address without an origin is called "Esta página".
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
  };
  for (const Case& c : cases) EXPECT_EQ(promptText(c.request), c.expected);
}

}  // namespace
}  // namespace orvela::host
