// Instances on one profile that update one file at the same moment lose nothing of each other's:
// real processes, each adding lines of its own through replaceUnderLock, and the file's lines
// read back at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/atomic_file.h"

#ifdef _WIN32
#include "tests/win32/support/process.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Six children with 15 lines each should leave 90 distinct lines in the shared file.
constexpr int kProcesses = 6;
constexpr int kLines = 15;

#ifdef _WIN32
using Child = orvela::test::Process;

std::optional<Child> start(const std::vector<std::string>& args) {
  const std::wstring program = orvela::test::helperPath(L"locked_update_child.exe");
  std::wstring line = orvela::test::quoted(program);
  for (const auto& a : args) line += L" " + orvela::test::quoted(std::wstring(a.begin(), a.end()));
  return Child::start(program, line);
}

bool succeeded(Child& child) {
  // The child exits with 1 if an update failed and 2 for a wrong number of arguments, so only 0
  // counts.
  return child.wait(std::chrono::seconds(60)) == DWORD{0};
}
#else
using Child = pid_t;

std::optional<Child> start(const std::vector<std::string>& args) {
  std::vector<std::string> all = {ORVELA_LOCKED_UPDATE_CHILD};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of all, so all must not grow or change from here until
  // the spawn returns. The null pushed after them is how posix_spawn finds the end of the list.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
  return pid;
}

bool succeeded(Child& child) {
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

TEST(LockedUpdate, ProcessesUpdatingAtOnceLoseNothing) {
  std::random_device random;
  // The random suffix keeps runs apart. create_directory returns false for a folder that already
  // exists, so leftovers can't be mistaken for this run's lines.
  const fs::path folder = fs::temp_directory_path() / ("orvela-locked-" + std::to_string(random()));
  ASSERT_TRUE(fs::create_directory(folder));
  const fs::path file = folder / "shared.txt";

  std::vector<Child> children;
  for (int p = 0; p < kProcesses; ++p) {
    auto child = start({file.string(), "p" + std::to_string(p), std::to_string(kLines)});
    ASSERT_TRUE(child) << "cannot start the child program";
    children.push_back(std::move(*child));
  }
  // Waiting starts only after the last child was started. Waiting inside the loop above would run
  // them one after another, and nothing would contend for the file.
  for (auto& child : children) EXPECT_TRUE(succeeded(child));

  std::ifstream in(file, std::ios::binary);
  // Counting, rather than collecting into a set, tells the failures apart: a lost line is missing,
  // a line written twice counts 2, and a torn one appears as an unexpected key.
  std::map<std::string, int> seen;
  std::string line;
  while (std::getline(in, line)) ++seen[line];
  // Windows refuses to delete a file held open this way, so the stream is closed before the folder
  // is removed.
  in.close();
  std::map<std::string, int> expected;
  for (int p = 0; p < kProcesses; ++p) {
    for (int n = 0; n < kLines; ++n)
      expected["p" + std::to_string(p) + "-" + std::to_string(n)] = 1;
  }
  EXPECT_EQ(seen, expected);
  // No temporary file is left beside it, only the lock the processes took turns with.
  std::set<std::string> beside;
  for (const auto& entry : fs::directory_iterator(folder))
    beside.insert(entry.path().filename().string());
  EXPECT_EQ(beside, (std::set<std::string>{".shared.txt.lock", "shared.txt"}));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
