/*
 * Exercises download staging against a real temporary directory, checking results through the file
 * system itself. A Staging object makes a hidden folder inside the downloads folder and hands out
 * a path in it. The tests write bytes to that path, then either commit them to a visible name or
 * let the object's destructor clear the folder. The remaining tests cover creating the target
 * folder, detecting taken names, and sweeping up staging folders left by a run that ended before
 * its destructors.
 */
#include "host/core/download_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace dl = orvela::host::downloads;
namespace fs = std::filesystem;

namespace {

// Gives each test its own root directory with a Downloads folder inside, so tests can also place
// things outside the downloads folder and have them removed with the root.
class DownloadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvela-dl-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real path only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ + "/Downloads";
    fs::create_directory(folder_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::set<std::string> entries() const {
    std::set<std::string> out;
    // Directory iteration order is unspecified; collecting names in a set lets tests compare whole
    // listings.
    for (const auto& e : fs::directory_iterator(folder_)) out.insert(e.path().filename());
    return out;
  }

  std::string root_;
  std::string folder_;
};

TEST_F(DownloadFiles, StagingIsAPrivateFolderBesideTheFiles) {
  auto staging = dl::Staging::create(folder_, "contrato.pdf");
  ASSERT_TRUE(staging) << staging.error().message;
  fs::path file = staging.value().file();
  EXPECT_EQ(file.filename(), "contrato.pdf");
  EXPECT_EQ(file.parent_path().parent_path(), fs::path(folder_));
  EXPECT_TRUE(file.parent_path().filename().string().starts_with(".orvela-download-"));
  struct stat st;
  ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
  // The 07777 mask keeps the setuid, setgid and sticky bits too, so this demands exactly 0700
  // rather than just the usual permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(fs::exists(folder_ + "/contrato.pdf"));
}

TEST_F(DownloadFiles, CommitNeverReplacesAnything) {
  // What may sit at the chosen name by the time the download ends.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}},
      {"a file", [](const std::string& p) { write(p, "the user's"); }},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }},
      {"a dangling link", [](const std::string& p) { fs::create_symlink("/nonexistent", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder, so a planted entry or saved file from the previous
    // case cannot shift the numbering.
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    write(folder_ + "/contrato.pdf", "old");
    auto staging = dl::Staging::create(folder_, "contrato (1).pdf");
    ASSERT_TRUE(staging);
    write(staging.value().file(), "new bytes");
    write(staging.value().file() + ".wkdownload", "");  // what the engine leaves beside it
    std::string chosen = folder_ + "/contrato (1).pdf";
    c.plant(chosen);
    // symlink_status looks at the link itself; a plain exists would follow the dangling link and
    // report the name as free.
    bool planted = fs::exists(fs::symlink_status(chosen));

    // The commit takes the original name and the number to start from. With 1, a free "contrato
    // (1).pdf" is used; if something was planted there, the result moves on to "contrato (2).pdf".
    auto saved = staging.value().commit("contrato.pdf", 1);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved.value(), planted ? "contrato (2).pdf" : "contrato (1).pdf");
    EXPECT_EQ(read(folder_ + "/" + saved.value()), "new bytes");
    EXPECT_EQ(read(folder_ + "/contrato.pdf"), "old");
    if (std::string(c.what) == "a file") {
      EXPECT_EQ(read(chosen), "the user's");
    }
    if (std::string(c.what) == "a dangling link") {
      EXPECT_TRUE(fs::is_symlink(chosen));
    }
    // The staging folder is gone with what the engine left.
    std::set<std::string> expected = {"contrato.pdf", saved.value()};
    if (planted) expected.insert("contrato (1).pdf");
    EXPECT_EQ(entries(), expected);
  }
}

TEST_F(DownloadFiles, DroppedStagingTakesThePartialFileWithIt) {
  {
    auto staging = dl::Staging::create(folder_, "video.mp4");
    ASSERT_TRUE(staging);
    write(staging.value().file(), "");
    write(staging.value().file() + ".wkdownload", "partial");
    auto moved = std::move(staging.value());
    // The one entry is the staging folder, still present after the move. At the end of the scope
    // both objects are destroyed, and the folder must go with them.
    EXPECT_EQ(entries().size(), 1u);
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(DownloadFiles, EnsureFolderMakesMissingParentsPrivately) {
  std::string deep = root_ + "/a/b/Baixados";
  ASSERT_TRUE(dl::ensureFolder(deep));
  // Checks the created parents as well as the last folder, since private permissions on the leaf
  // alone would not satisfy the test.
  for (const std::string& p : {root_ + "/a", root_ + "/a/b", deep}) {
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
  }
  EXPECT_TRUE(dl::ensureFolder(deep));  // there already
  write(root_ + "/file", "x");
  // A regular file in the middle of the path means no folder can be made beneath it, which forces
  // the failure branch.
  auto blocked = dl::ensureFolder(root_ + "/file/Downloads");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, dl::Texts::kReasonFolder);
}

TEST_F(DownloadFiles, NameTakenCountsEveryKindOfEntry) {
  write(folder_ + "/a", "");
  // The link's target does not exist, so a check that followed links would wrongly call "b" free.
  fs::create_symlink("/nonexistent", folder_ + "/b");
  fs::create_directory(folder_ + "/c");
  for (const char* n : {"a", "b", "c"}) EXPECT_TRUE(dl::nameTaken(folder_, n)) << n;
  EXPECT_FALSE(dl::nameTaken(folder_, "d"));
}

}  // namespace

namespace {

TEST_F(DownloadFiles, LeftoverStagingOfThisUserGoesAndNothingElse) {
  // What a run that was killed mid-download leaves, beside what must stay.
  auto left = dl::Staging::create(folder_, "contrato.pdf");
  ASSERT_TRUE(left);
  write(left.value().file(), "partial");
  // The folder name is saved now because left is moved from below.
  const std::string leftDir = fs::path(left.value().file()).parent_path().filename();
  std::string kept = folder_ + "/.orvela-download-kept";  // a file of that name, not a folder
  write(kept, "mine");
  fs::create_directory(root_ + "/elsewhere");
  // The name has the staging prefix but is a link to a folder; following it would delete the
  // precious file outside.
  fs::create_directory_symlink(root_ + "/elsewhere", folder_ + "/.orvela-download-link");
  write(root_ + "/elsewhere/precious", "never followed");
  write(folder_ + "/relatório.pdf", "the user's");
  // Lacks the hyphen that ends the prefix, so a looser name match would sweep it up.
  fs::create_directory(folder_ + "/.orvela-downloadnot");
  // A staging folder with a folder inside is not one of ours: it stays.
  fs::create_directories(folder_ + "/.orvela-download-odd/inner");

  // The destructor of a moved-from staging removes nothing; release ours without removing it.
  auto held = std::make_unique<dl::Staging>(std::move(left).value());
  // Giving up the pointer without deleting it means the destructor does not run, so the staging
  // folder stays on disk.
  std::ignore = held.release();  // as if the process had been killed

  // The count covers only the abandoned folder, though three other entries share its prefix.
  EXPECT_EQ(dl::removeLeftoverStaging(folder_), 1u);
  EXPECT_EQ(entries(), (std::set<std::string>{".orvela-download-kept", ".orvela-download-link",
                                              "relatório.pdf", ".orvela-downloadnot",
                                              ".orvela-download-odd"}));
  EXPECT_FALSE(fs::exists(folder_ + "/" + leftDir));
  EXPECT_EQ(read(root_ + "/elsewhere/precious"), "never followed");
  EXPECT_EQ(read(kept), "mine");
}

TEST_F(DownloadFiles, LeftoverStagingOfAnotherUserStays) {
  // Changing a folder's owner to another user needs root, so without it the test is skipped rather
  // than failed.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder another user owns";
  std::string theirs = folder_ + "/.orvela-download-theirs";
  fs::create_directory(theirs);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  // The folder is empty and has the staging prefix, yet belongs to a different user than the one
  // running the test, so it must be neither counted nor removed.
  EXPECT_EQ(dl::removeLeftoverStaging(folder_), 0u);
  EXPECT_TRUE(fs::exists(theirs));
}

}  // namespace
