// The access table the program carries, against what the data files say.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "config/capabilities/generated_access.h"
#include "host/access/catalogue.h"
#include "tests/access/support.h"
#include "tools/gen-access/resolve.h"

namespace orvela {
namespace {

using nlohmann::json;
using testing::capabilityDir;
using testing::catalogueDir;
using testing::jsonFilesIn;
using testing::readText;

// The catalogue read here on its own terms, independently of the resolver: every command of
// every family, and the commands each family's default set reaches.
struct CatalogueView {
  // Entries have the form "<family>|<snake_case command>", the same keys the access table uses, so
  // the two can be compared directly.
  std::set<std::string> commands;
  // Keyed by full set identifier. A member may itself name another set, and collect() follows it.
  // If an identifier appeared in two files, the one read last would win.
  std::map<std::string, std::vector<std::string>> sets;
  std::vector<std::string> families;

  // Uses EXPECT rather than ASSERT because a gtest ASSERT returns without a value and so cannot be
  // used in a function that returns one. Parsing with exceptions off turns bad JSON into a
  // discarded value, which then fails the is_object check and is reported with its path.
  static CatalogueView read() {
    CatalogueView view;
    for (const auto& path : jsonFilesIn(catalogueDir())) {
      const json doc = json::parse(readText(path), nullptr, false);
      EXPECT_TRUE(doc.is_object()) << path;
      // EXPECT only records the failure. Without this skip, doc.value() would throw on anything
      // that is not an object.
      if (!doc.is_object()) continue;
      const std::string family = doc.value("family", "");
      if (!family.empty()) view.families.push_back(family);
      for (const auto& c : doc.value("commands", json::array()))
        view.commands.insert(family + "|" + c.get<std::string>());
      for (const auto& s : doc.value("sets", json::array()))
        view.sets[s["identifier"].get<std::string>()] =
            s["permissions"].get<std::vector<std::string>>();
    }
    return view;
  }

  // "core:<family>:allow-<kebab>" allows "<family>|<snake>".
  void collect(const std::string& name, std::set<std::string>& out) const {
    // A name found among the sets is expanded recursively, and the output set absorbs commands
    // reached by more than one route. Nothing here remembers visited names, so the walk relies on
    // the sets having no cycle.
    if (auto set = sets.find(name); set != sets.end()) {
      for (const auto& entry : set->second) collect(entry, out);
      return;
    }
    const auto colon = name.rfind(':');
    // The 5 skips "core:". For "core:window:allow-set-title" the last colon is at 11, so the
    // family is the 6 characters "window". The rest, "allow-set-title", loses its 6-character
    // prefix and becomes "set_title", giving "window|set_title".
    const std::string family = name.substr(5, colon - 5);
    std::string command = name.substr(colon + 1);
    // A set name missing from the catalogue also ends up here, since "default" has no "allow-"
    // prefix. The ASSERT leaves only this call; a caller looping over a set's members goes on with
    // the next one.
    ASSERT_TRUE(command.starts_with("allow-")) << name;
    command.erase(0, 6);
    std::ranges::replace(command, '-', '_');
    out.insert(family + "|" + command);
  }
};

// Reports a read failure and then hands back an empty list, so that the calling test can go on to
// its own checks instead of touching a value that is not there.
std::vector<genaccess::SourceFile> sources(const std::vector<std::filesystem::path>& paths) {
  auto files = genaccess::readSourceFiles(paths);
  EXPECT_TRUE(files.ok()) << files.error().message;
  return files.ok() ? files.value() : std::vector<genaccess::SourceFile>{};
}

// Loads the catalogue through the code under test, unlike CatalogueView. A failure is recorded
// here and an empty catalogue returned.
genaccess::Catalogue realCatalogue() {
  auto catalogue = genaccess::loadCatalogue(sources(jsonFilesIn(catalogueDir())));
  EXPECT_TRUE(catalogue.ok()) << catalogue.error().message;
  return catalogue.ok() ? catalogue.value() : genaccess::Catalogue{};
}

// Compares part by part, so a failure shows which of the four differs. Grant lists are vectors, so
// their order counts too.
void expectSameTable(const host::AccessTable& a, const host::AccessTable& b) {
  EXPECT_EQ(a.allowed, b.allowed);
  EXPECT_EQ(a.denied, b.denied);
  EXPECT_EQ(a.commandScopes, b.commandScopes);
  EXPECT_EQ(a.globalScopes, b.globalScopes);
}

TEST(AccessResolution, MainWindowGetsEveryDefaultCommandOnceForLocalPages) {
  const CatalogueView view = CatalogueView::read();
  // Pins the number of family files. Adding or removing one under the catalogue folder needs this
  // number changed as well.
  ASSERT_EQ(view.families.size(), 9u);
  std::set<std::string> expected;
  for (const auto& family : view.families) view.collect("core:" + family + ":default", expected);

  const host::AccessTable table = generated::accessTable();
  std::set<std::string> allowed;
  // Only the command names are gathered here; the loop below looks at the grants behind them.
  for (const auto& [command, grants] : table.allowed) allowed.insert(command);
  EXPECT_EQ(allowed, expected);

  // The expected grant names window "main", no webviews, the local origin and no scope. Each
  // command must hold exactly this one, so a command reached through several sets must not collect
  // a second copy.
  const host::CommandGrant onlyGrant{{"main"}, {}, host::GrantOrigin{true, ""}, std::nullopt};
  for (const auto& [command, grants] : table.allowed) {
    ASSERT_EQ(grants.size(), 1u) << command;
    EXPECT_EQ(grants[0], onlyGrant) << command;
  }
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.commandScopes.empty());
  EXPECT_TRUE(table.globalScopes.empty());
}

TEST(AccessResolution, CompiledCommandListsFollowTheCatalogue) {
  const CatalogueView view = CatalogueView::read();
  const auto all = host::catalogueCommands();
  EXPECT_TRUE(std::ranges::is_sorted(all));
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), view.commands);
  // is_sorted accepts equal neighbours and the set comparison hides repeats, so only this size
  // check would notice a command listed twice.
  EXPECT_EQ(std::set<std::string_view>(all.begin(), all.end()).size(), all.size());

  std::set<std::string> defaults;
  view.collect("core:default", defaults);
  const auto compiled = host::defaultCommands();
  EXPECT_TRUE(std::ranges::is_sorted(compiled));
  EXPECT_EQ(std::set<std::string>(compiled.begin(), compiled.end()), defaults);

  // Each known command must be found, and near misses must not: a missing separator or half, a cut
  // name, another case, a trailing space, a prefix, or ':' in place of '|'.
  for (const auto& command : view.commands) EXPECT_TRUE(host::isCatalogueCommand(command));
  for (const char* other : {"", "window", "window|", "|title", "window|titl", "Window|title",
                            "window|title ", "plugin:window|title", "window:title"})
    EXPECT_FALSE(host::isCatalogueCommand(other)) << other;
}

TEST(AccessResolution, GeneratedTableEqualsResolvingTheCapabilityFiles) {
  // Catches a generator that writes something other than what it resolved.
  auto table =
      genaccess::resolveCapabilities(realCatalogue(), sources(jsonFilesIn(capabilityDir())));
  ASSERT_TRUE(table.ok()) << table.error().message;
  expectSameTable(table.value(), generated::accessTable());
}

TEST(AccessResolution, GrantingCoreDefaultIsTheSameGrant) {
  json capability = json::parse(readText(capabilityDir() / "main.json"), nullptr, false);
  ASSERT_TRUE(capability.is_object());
  // Swaps only the permission list, in memory. Windows and everything else still come from
  // main.json, so any difference from the compiled table must come from "core:default" itself.
  capability["permissions"] = json::array({"core:default"});
  const genaccess::SourceFile file{"main-with-core-default.json", capability.dump()};

  auto table = genaccess::resolveCapabilities(realCatalogue(), std::span(&file, 1));
  ASSERT_TRUE(table.ok()) << table.error().message;
  expectSameTable(table.value(), generated::accessTable());
}

TEST(AccessResolution, PermissionNamesReachTheirBridgeCommands) {
  struct Case {
    const char* permission;
    const char* command;
    bool denies;
  };
  const Case cases[] = {
      {"core:window:allow-set-title", "window|set_title", false},
      {"core:app:allow-version", "app|version", false},
      {"core:webview:allow-create-webview-window", "webview|create_webview_window", false},
      {"core:window:deny-set-always-on-top", "window|set_always_on_top", true},
      {"core:resources:deny-close", "resources|close", true},
  };
  const genaccess::Catalogue catalogue = realCatalogue();
  // Each permission is resolved alone, in a capability of its own, so whatever lands in the table
  // can only have come from that name.
  for (const auto& c : cases) {
    const json capability = {
        {"identifier", "one"}, {"windows", {"main"}}, {"permissions", {c.permission}}};
    const genaccess::SourceFile file{"one.json", capability.dump()};
    auto table = genaccess::resolveCapabilities(catalogue, std::span(&file, 1));
    ASSERT_TRUE(table.ok()) << table.error().message;
    // An allow must fill only the allowed map and a deny only the denied one. For
    // "core:resources:deny-close" that means one entry, "resources|close", under denied and
    // nothing under allowed.
    const auto& granted = c.denies ? table.value().denied : table.value().allowed;
    const auto& other = c.denies ? table.value().allowed : table.value().denied;
    ASSERT_EQ(granted.size(), 1u) << c.permission;
    EXPECT_EQ(granted.begin()->first, c.command) << c.permission;
    EXPECT_TRUE(other.empty()) << c.permission;
  }
}

}  // namespace
}  // namespace orvela
