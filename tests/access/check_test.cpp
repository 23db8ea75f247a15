/*
 * Checks checkCall, which returns the grants of a table that match a command and its call site, or
 * none when a denial matches as well. One sample table, built with the local and remote helpers,
 * serves both tests: the first compares how many grants come back for a site, the second which
 * ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/access/access_table.h"

namespace orvela::host {
namespace {

// Without web view patterns, the window label alone decides whether such a grant matches.
CommandGrant local(std::vector<std::string> windows, std::vector<std::string> webviews = {}) {
  return {std::move(windows), std::move(webviews), GrantOrigin{true, {}}, std::nullopt};
}

CommandGrant remote(std::string url, std::vector<std::string> windows,
                    std::vector<std::string> webviews = {}) {
  return {std::move(windows), std::move(webviews), GrantOrigin{false, std::move(url)},
          std::nullopt};
}

AccessTable sampleTable() {
  AccessTable t;
  // The order counts: ReturnsTheMatchingGrantsOfTheTable expects the local grant at index 0 and
  // the remote one at index 1.
  t.allowed["demo|read"] = {local({"main"}), remote("https://app.orvela.com.br/*", {"main"})};
  // Patterns are compared with their own kind of label: panel-* takes the web view panel-1 but not
  // a window of that name.
  t.allowed["demo|panel"] = {local({}, {"panel-*"})};
  t.allowed["demo|either"] = {local({"main"}, {"side"})};
  t.allowed["demo|write"] = {local({"main"})};
  t.denied["demo|write"] = {local({"main"})};
  // Both grants accept any window label but differ in origin, so a call matches one of them, not
  // both; the denial below touches remote pages of a single site.
  t.allowed["demo|mixed"] = {local({"*"}), remote("*", {"*"})};
  t.denied["demo|mixed"] = {remote("https://evil.test/*", {"*"})};
  t.allowed["demo|aux"] = {local({"aux-*"})};
  // aux-locked fits aux-* too, so the denial has to win over a grant that matches.
  t.denied["demo|aux"] = {local({"aux-locked"})};
  // A call from main fits "main" and "m*" but not "other", hence 2 grants.
  t.allowed["demo|twice"] = {local({"main"}), local({"m*"}), local({"other"})};
  t.denied["demo|ghost"] = {local({"*"})};
  return t;
}

struct CheckCase {
  const char* what;
  const char* command;
  const char* window;
  const char* webview;
  bool local;
  const char* url;
  // How many grants checkCall must return; 0 means the call is refused.
  std::size_t grants;
};

TEST(CheckCall, GrantsFollowOriginPlaceAndDenials) {
  const AccessTable table = sampleTable();
  const char* app = "https://app.orvela.com.br/inicio";
  const CheckCase cases[] = {
      {"local page of the granted window", "demo|read", "main", "main", true, "", 1},
      {"remote page the pattern accepts", "demo|read", "main", "main", false, app, 1},
      {"remote page of another site", "demo|read", "main", "main", false, "https://x.test/", 0},
      {"remote page without URL", "demo|read", "main", "main", false, "", 0},
      {"another window", "demo|read", "main2", "main2", true, "", 0},
      {"web view pattern alone", "demo|panel", "main", "panel-1", true, "", 1},
      {"window label never meets a web view pattern", "demo|panel", "panel-1", "main", true, "", 0},
      {"window pattern suffices", "demo|either", "main", "other", true, "", 1},
      {"web view pattern suffices", "demo|either", "other", "side", true, "", 1},
      {"neither pattern", "demo|either", "other", "other", true, "", 0},
      {"denial beats an equal grant", "demo|write", "main", "main", true, "", 0},
      {"remote denial spares local pages", "demo|mixed", "w", "w", true, "", 1},
      {"remote denial spares other sites", "demo|mixed", "w", "w", false, "https://ok.test/", 1},
      {"remote denial hits its site", "demo|mixed", "w", "w", false, "https://evil.test/a", 0},
      {"denial of another window spares this one", "demo|aux", "aux-1", "aux-1", true, "", 1},
      {"denial of this window", "demo|aux", "aux-locked", "aux-locked", true, "", 0},
      {"every matching grant is returned", "demo|twice", "main", "main", true, "", 2},
      {"denied only", "demo|ghost", "main", "main", true, "", 0},
      {"unknown command", "demo|nothing", "main", "main", true, "", 0},
  };
  for (const auto& c : cases) {
    const CallSite site{c.window, c.webview, c.local, c.url};
    EXPECT_EQ(checkCall(table, c.command, site).size(), c.grants) << c.what;
  }
}

TEST(CheckCall, ReturnsTheMatchingGrantsOfTheTable) {
  const AccessTable table = sampleTable();
  const auto& read = table.allowed.at("demo|read");

  auto fromRemote =
      checkCall(table, "demo|read", {"main", "main", false, "https://app.orvela.com.br/a"});
  ASSERT_EQ(fromRemote.size(), 1u);
  // Addresses are compared: the result points into the table instead of holding copies, so the
  // table has to outlive it.
  EXPECT_EQ(fromRemote[0], &read[1]);

  auto fromLocal = checkCall(table, "demo|read", {"main", "main", true, "orvela://localhost/"});
  ASSERT_EQ(fromLocal.size(), 1u);
  EXPECT_EQ(fromLocal[0], &read[0]);
}

}  // namespace
}  // namespace orvela::host
