/*
 * Exercises the file-mode helpers against real folders below a fresh temporary directory. The
 * fixture creates that directory before each test and removes it afterwards, and its helper makes
 * entries with an exact mode, so that the tests can compare the modes left after a folder is made
 * private or a whole tree is closed. The writability test asks its question in a forked child that
 * has become another user, since modes do not hold root back.
 */
#include "host/core/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace files = orvela::host::files;
namespace fs = std::filesystem;

namespace {

// lstat reads a link itself rather than its target. The mask drops the file type and keeps the
// permission bits together with setuid, setgid and sticky.
mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // /tmp, so that the user nobody can pass through it whatever TMPDIR says.
    std::string pattern = "/tmp/orvela-profile-XXXXXX";
    // mkdtemp replaces the XXXXXX in the string's own buffer, so root_ is taken from it only
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void make(const std::string& rel, mode_t mode, bool folder) {
    std::string path = root_ + "/" + rel;
    if (folder) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    } else {
      std::ofstream(path) << "x";
    }
    // The umask can take bits from what mkdir and ofstream create; chmod ignores it, so the entry
    // has exactly the mode asked for.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }

  std::string root_;
};

TEST_F(PrivateFiles, ExistingFolderIsClosedAndNewOnesArePrivate) {
  make("profile", 0755, true);
  ASSERT_TRUE(files::makePrivateFolder(root_ + "/profile"));
  EXPECT_EQ(modeOf(root_ + "/profile"), 0700u);
  // A read-only folder stays read-only: only others lose rights.
  make("readonly", 0555, true);
  ASSERT_TRUE(files::makePrivateFolder(root_ + "/readonly"));
  EXPECT_EQ(modeOf(root_ + "/readonly"), 0500u);

  ASSERT_TRUE(files::makePrivateFolder(root_ + "/new/data/br.com.orvela.app"));
  for (const char* p : {"/new", "/new/data", "/new/data/br.com.orvela.app"}) {
    EXPECT_EQ(modeOf(root_ + p), 0700u) << p;
  }
}

TEST_F(PrivateFiles, FolderBehindAFileIsAnErrorNamingIt) {
  make("plain", 0644, false);
  auto made = files::makePrivateFolder(root_ + "/plain/data");
  ASSERT_FALSE(made);
  // The component at fault is the file "plain", but the message names the whole path that was
  // asked for.
  EXPECT_EQ(made.error().message,
            "cannot create the folder " + root_ + "/plain/data: " + std::strerror(ENOTDIR));
}

TEST_F(PrivateFiles, CloseTreeTakesOthersRightsEverywhereBelow) {
  make("p", 0755, true);
  make("p/cookies.sqlite", 0644, false);
  make("p/storage", 0775, true);
  make("p/storage/deep", 0711, true);
  make("p/storage/deep/file", 0666, false);
  make("p/readonly", 0444, false);
  make("p/script", 0755, false);
  // A link out of the tree is not followed.
  make("outside", 0644, false);
  fs::create_symlink(root_ + "/outside", root_ + "/p/link");

  // Seven entries change: p itself, the two folders below it and the four files. The link is not
  // counted, and its target keeps 0644.
  EXPECT_EQ(files::closeTree(root_ + "/p"), 7u);
  const std::pair<const char*, mode_t> expected[] = {{"p", 0700},
                                                     {"p/cookies.sqlite", 0600},
                                                     {"p/storage", 0700},
                                                     {"p/storage/deep", 0700},
                                                     {"p/storage/deep/file", 0600},
                                                     {"p/readonly", 0400},
                                                     {"p/script", 0700},
                                                     {"outside", 0644}};
  for (const auto& [rel, mode] : expected) EXPECT_EQ(modeOf(root_ + "/" + rel), mode) << rel;
  // A second pass has nothing left to take away, so the result counts changes, not entries
  // visited.
  EXPECT_EQ(files::closeTree(root_ + "/p"), 0u);
}

TEST_F(PrivateFiles, WritableAsItsUserSees) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) {
    // Under CI a test that cannot run fails.
    const char* ci = std::getenv("CI");
    if (ci && std::string_view(ci) == "true") FAIL() << "needs root and the user nobody";
    GTEST_SKIP() << "needs root to act as the user nobody";
  }
  // Root may write anywhere; the user nobody meets the modes.
  struct Case {
    const char* what;
    mode_t folder;
    mode_t cookies;  // 0: no cookie file
    bool writable;
  };
  const Case cases[] = {
      {"a private folder", 0700, 0, true},
      {"a read-only folder", 0500, 0, false},
      {"a read-only cookie file", 0700, 0400, false},
      {"a writable cookie file", 0700, 0600, true},
  };
  // mkdtemp makes the root 0700; without search permission on it, nobody could not reach the
  // profile at all and the writable cases would fail.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = root_ + "/profile";
    fs::remove_all(folder);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    if (c.cookies) {
      std::ofstream(folder + "/cookies.sqlite") << "x";
      ASSERT_EQ(chmod((folder + "/cookies.sqlite").c_str(), c.cookies), 0);
      ASSERT_EQ(chown((folder + "/cookies.sqlite").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first, because after setuid the child no longer has the right to change it.
      // Status 2 keeps a failed switch apart from the two answers, 0 for writable and 1 for not.
      if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
      _exit(files::whyNotWritable(folder, {"cookies.sqlite"}) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.writable ? 0 : 1);
    // Nothing is left of the check.
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(folder))
      left += e.path().filename() != "cookies.sqlite";
    EXPECT_EQ(left, 0u);
  }
}

}  // namespace
