// The resolver on small catalogues: the shape of the grants it makes, and the errors that must
// stop the build, both through the library and through the gen-access program itself.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/access/support.h"
#include "tools/gen-access/resolve.h"

// POSIX leaves it to the program to declare this variable. runGenAccess passes it on so that the
// child gets the same environment as the test.
extern char** environ;

namespace orvela {
namespace {

using host::CommandGrant;
using host::GrantOrigin;
using testing::fixture;
using testing::readText;
using testing::ScratchDir;

// Runs the library stages in the order they depend on each other and returns the first error.
// Capability files are not read until the catalogue has loaded, so when both are broken the
// catalogue's error is the one reported.
host::Result<host::AccessTable> resolve(std::vector<std::filesystem::path> catalogueFiles,
                                        std::vector<std::filesystem::path> capabilityFiles) {
  auto catalogueSources = genaccess::readSourceFiles(catalogueFiles);
  if (!catalogueSources) return catalogueSources.error();
  auto catalogue = genaccess::loadCatalogue(catalogueSources.value());
  if (!catalogue) return catalogue.error();
  auto capabilitySources = genaccess::readSourceFiles(capabilityFiles);
  if (!capabilitySources) return capabilitySources.error();
  return genaccess::resolveCapabilities(catalogue.value(), capabilitySources.value());
}

TEST(AccessResolver, EveryOriginOfACapabilityGetsItsGrant) {
  auto table = resolve({fixture("demo.json")}, {fixture("cap-wide.json")});
  ASSERT_TRUE(table.ok()) << table.error().message;

  // The same window and webview patterns are repeated in the grant of each origin; only the origin
  // differs between the three.
  const std::vector<std::string> windows{"main", "aux-*"};
  const std::vector<std::string> webviews{"panel"};
  // Order matters in this comparison: the local grant comes first, then the two remote ones.
  const std::vector<CommandGrant> expected{
      {windows, webviews, GrantOrigin{true, ""}, std::nullopt},
      {windows, webviews, GrantOrigin{false, "https://app.orvela.com.br/*"}, std::nullopt},
      {windows, webviews, GrantOrigin{false, "https://*.orvela.dev/*"}, std::nullopt},
  };
  // "core:demo:reads" comes both directly and through the default set: still one grant each.
  EXPECT_EQ(table.value().allowed,
            (host::AccessTable::Grants{{"demo|ping", expected}, {"demo|read_value", expected}}));
  // A denied command is expanded over the origins just like an allowed one, so it carries the same
  // three grants.
  EXPECT_EQ(table.value().denied, (host::AccessTable::Grants{{"demo|set_value", expected}}));
}

TEST(AccessResolver, CapabilitiesAddUpInFileOrder) {
  auto table =
      resolve({fixture("demo.json")}, {fixture("cap-wide.json"), fixture("cap-remote.json")});
  ASSERT_TRUE(table.ok()) << table.error().message;
  const auto& ping = table.value().allowed.at("demo|ping");
  // Three grants come from cap-wide.json, one per origin, and one from cap-remote.json. They are
  // appended in the order the files were given, which puts the remote-only grant at index 3.
  ASSERT_EQ(ping.size(), 4u);
  // The remote-only capability adds no local grant.
  EXPECT_EQ(ping[3],
            (CommandGrant{
                {"viewer"}, {}, GrantOrigin{false, "https://docs.orvela.com.br/*"}, std::nullopt}));
  // Still the three grants of the first capability: the second one adds nothing for this command.
  EXPECT_EQ(table.value().allowed.at("demo|read_value").size(), 3u);
}

// Runs the real program; its exit status and what it wrote to stderr.
struct ToolRun {
  // Keeps -1 when the program could not be started or did not exit by itself, for example when a
  // signal ended it. An exit status lies between 0 and 255, so the two cannot be confused.
  int status = -1;
  std::string errors;
};

// Starts the tool directly, without a shell, so paths with spaces or special characters need no
// quoting. Stderr goes to a file in the scratch folder, which must exist beforehand, and is read
// back once the child has ended.
ToolRun runGenAccess(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
  const std::string errorsPath = (scratch / "stderr.txt").string();
  std::vector<std::string> argvText{ORVELA_GEN_ACCESS};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of argvText, so they are taken only after the last insert;
  // a later one could reallocate the vector and leave them dangling. The list must also end in a
  // null pointer, added below.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is stderr. O_TRUNC empties the file at each start, so a second run in the same
  // folder does not show the messages of the first.
  posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, and 0 means success. It
  // takes argv[0] as a path and does not search PATH.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ToolRun run;
  // Returns before the error file is read, since it may never have been created and readText would
  // then add a failure of its own.
  if (spawned != 0) return run;
  int wstatus = 0;
  // Waiting comes before reading: only when the child has ended is its error text sure to be
  // complete.
  if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.errors = readText(errorsPath);
  return run;
}

// One set of bad inputs, given as fixture file names, with the fragments its error must contain.
// The capability list may be empty when the catalogue alone is at fault.
struct BrokenCase {
  const char* what;
  std::vector<const char*> catalogue;
  std::vector<const char*> capabilities;
  std::vector<const char*> mustSay;  // all of these, in the one error line
};

// Goes through the real program, because a build stops on its exit status. The fragments ask for
// the offending file or name, and for a cycle the full path back to its start, such as
// "core:itself -> core:itself".
TEST(AccessResolver, BrokenDataStopsTheBuild) {
  const BrokenCase cases[] = {
      {"cycle through three sets",
       {"demo.json", "cycle.json"},
       {},
       {"cycle.json", "cycle", "core:cycle-a -> core:cycle-b -> core:cycle-c -> core:cycle-a"}},
      {"set that lists itself",
       {"demo.json", "self-cycle.json"},
       {},
       {"cycle", "core:itself -> core:itself"}},
      {"set listing an unknown name",
       {"demo.json", "unknown-member.json"},
       {},
       {"unknown-member.json", "core:broken", "core:demo:allow-pong"}},
      {"capability granting an unknown name",
       {"demo.json"},
       {"cap-unknown-grant.json"},
       {"cap-unknown-grant.json", "core:demo:allow-missing"}},
      {"misspelt capability key", {"demo.json"}, {"cap-misspelt.json"}, {"unknown key 'denied'"}},
      {"capability for no window", {"demo.json"}, {"cap-nowhere.json"}, {"no window"}},
      {"capability identifier used twice",
       {"demo.json"},
       {"cap-wide.json", "cap-duplicate.json"},
       {"cap-duplicate.json", "'wide'", "twice"}},
      {"family catalogued twice",
       {"demo.json", "duplicate-family.json"},
       {},
       {"duplicate-family.json", "twice"}},
      {"catalogue file that is not JSON",
       {"not-json.json"},
       {},
       {"not-json.json", "not valid JSON"}},
      {"missing file", {"demo.json", "absent.json"}, {}, {"absent.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so the checks that no output exists cannot be upset by files
    // from an earlier one.
    ScratchDir scratch;
    const auto accessOut = scratch.path() / "access.cpp";
    const auto commandsOut = scratch.path() / "commands.cpp";
    std::vector<std::string> args{"--catalogue"};
    // Each flag is followed by any number of paths, none included, up to the next flag. fixture()
    // only joins names, so "absent.json" reaches the tool as a path that does not exist.
    for (const char* f : c.catalogue) args.push_back(fixture(f).string());
    args.push_back("--capabilities");
    for (const char* f : c.capabilities) args.push_back(fixture(f).string());
    args.insert(args.end(),
                {"--access-out", accessOut.string(), "--commands-out", commandsOut.string()});

    const ToolRun run = runGenAccess(args, scratch.path());
    // Exactly 1, not merely nonzero: a crash or a failed start would leave -1 here.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.starts_with("gen-access: error: ")) << run.errors;
    for (const char* text : c.mustSay)
      EXPECT_NE(run.errors.find(text), std::string::npos) << run.errors;
    // Neither source may be left behind, since a build could otherwise pick up output from a run
    // that failed.
    EXPECT_FALSE(std::filesystem::exists(accessOut));
    EXPECT_FALSE(std::filesystem::exists(commandsOut));
  }
}

TEST(AccessResolver, ToolWritesBothSourcesAndLeavesUnchangedOnesAlone) {
  ScratchDir scratch;
  const auto accessOut = scratch.path() / "access.cpp";
  const auto commandsOut = scratch.path() / "commands.cpp";
  const std::vector<std::string> args{"--catalogue",    fixture("demo.json").string(),
                                      "--capabilities", fixture("cap-wide.json").string(),
                                      "--access-out",   accessOut.string(),
                                      "--commands-out", commandsOut.string()};
  ToolRun run = runGenAccess(args, scratch.path());
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::string access = readText(accessOut);
  EXPECT_NE(access.find("host::AccessTable accessTable()"), std::string::npos);
  EXPECT_NE(access.find("\"https://*.orvela.dev/*\""), std::string::npos);
  const std::string commands = readText(commandsOut);
  EXPECT_NE(commands.find("\"demo|read_value\""), std::string::npos);

  // A rerun with the same inputs must not touch the files, or every build recompiles them.
  const auto stamp = std::filesystem::last_write_time(accessOut);
  // Sets the time back an hour so that a rewrite is sure to show. Two quick runs could otherwise
  // get the same stamp on a file system with coarse times.
  std::filesystem::last_write_time(accessOut, stamp - std::chrono::hours(1));
  run = runGenAccess(args, scratch.path());
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(std::filesystem::last_write_time(accessOut), stamp - std::chrono::hours(1));
}

}  // namespace
}  // namespace orvela
