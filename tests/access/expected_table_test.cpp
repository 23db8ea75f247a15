// The shipped access table against a table written by hand (fixtures/expected-table.json): per
// family the number of its commands, and the commands the main window's local pages may call.
// A catalogue or default set that grows, shrinks or grants one command more or less fails here.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "config/capabilities/generated_access.h"
#include "host/access/catalogue.h"
#include "tests/access/support.h"

namespace orvela {
namespace {

using nlohmann::json;

std::string familyOf(std::string_view command) {
  return std::string(command.substr(0, command.find('|')));
}

TEST(ExpectedTable, FamiliesHaveTheirCommandsAndGrantExactlyTheirDefaults) {
  const json expected =
      json::parse(testing::readText(testing::fixture("expected-table.json")), nullptr, false);
  ASSERT_TRUE(expected.is_object() && expected["families"].is_object());

  std::map<std::string, std::size_t> catalogued;
  for (std::string_view command : host::catalogueCommands()) ++catalogued[familyOf(command)];
  std::map<std::string, std::set<std::string>> granted;
  const host::AccessTable table = generated::accessTable();
  for (const auto& [command, grants] : table.allowed) {
    // Each command the main window's local pages may call, once.
    const host::CommandGrant mainLocal{{"main"}, {}, host::GrantOrigin{true, ""}, std::nullopt};
    ASSERT_EQ(grants.size(), 1u) << command;
    EXPECT_EQ(grants[0], mainLocal) << command;
    granted[familyOf(command)].insert(command.substr(command.find('|') + 1));
  }
  EXPECT_TRUE(table.denied.empty());

  std::size_t commands = 0, grantedCount = 0;
  std::set<std::string> families;
  for (const auto& [family, want] : expected["families"].items()) {
    SCOPED_TRACE(family);
    families.insert(family);
    EXPECT_EQ(catalogued[family], want["commands"].get<std::size_t>());
    const auto list = want["granted"].get<std::set<std::string>>();
    EXPECT_EQ(granted[family], list);
    commands += want["commands"].get<std::size_t>();
    grantedCount += list.size();
  }
  // No family beyond the nine, and the totals as the table states them.
  for (const auto& [family, n] : catalogued) EXPECT_TRUE(families.count(family)) << family;
  for (const auto& [family, set] : granted) EXPECT_TRUE(families.count(family)) << family;
  EXPECT_EQ(commands, expected["commands"].get<std::size_t>());
  EXPECT_EQ(grantedCount, expected["granted"].get<std::size_t>());
  EXPECT_EQ(host::catalogueCommands().size(), 165u);
  EXPECT_EQ(table.allowed.size(), 92u);
}

}  // namespace
}  // namespace orvela
