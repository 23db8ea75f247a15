/*
 * Checks how the shell turns keys and wheel turns into actions, steps and stores zoom levels, and
 * reacts when a page's process dies. Key, wheel and step functions depend on their arguments
 * alone. Site zoom goes through a real file in a temporary folder, reloaded to stand for another
 * run, while crash recovery is one object fed with rising times from a shared table. The folder is
 * made with mkdtemp, so these tests need a POSIX system.
 */
#include <gtest/gtest.h>

#include "host/core/crash_recovery.h"
#include "host/core/shell_keys.h"
#include "host/core/site_zoom.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvela::host {
namespace {

// The flags go into KeyStroke in the order ctrl, shift, alt. The table below also writes strokes
// as bare braces, so reordering the fields would silently change what those rows mean.
KeyStroke character(char32_t c, bool ctrl, bool shift = false, bool alt = false) {
  return {Key::Character, c, ctrl, shift, alt};
}

TEST(ShellKeys, ModifiersDecide) {
  struct Case {
    KeyStroke stroke;
    std::optional<ShellAction> expected;
  };
  // An extra modifier usually cancels a command instead of being ignored: Ctrl+Shift+W and
  // Ctrl+Alt+Left give nothing. Plus is accepted with Shift, and the equals sign without it,
  // because many layouts put both on one key.
  const Case cases[] = {
      {character(U'r', true), ShellAction::Reload},
      {character(U'r', true, true), ShellAction::ReloadBypassingCache},
      {character(U'r', false), std::nullopt},
      // Ctrl+Alt is AltGr on many layouts: typing, not a command.
      {character(U'r', true, false, true), std::nullopt},
      {{Key::F5, 0, false, false, false}, ShellAction::Reload},
      {{Key::F5, 0, true, false, false}, ShellAction::ReloadBypassingCache},
      {{Key::F5, 0, false, true, false}, ShellAction::ReloadBypassingCache},
      {character(U'+', true, true), ShellAction::ZoomIn},
      {character(U'=', true), ShellAction::ZoomIn},
      {character(U'-', true), ShellAction::ZoomOut},
      {character(U'0', true), ShellAction::ZoomReset},
      {character(U'w', true), ShellAction::CloseWindow},
      {character(U'w', false), std::nullopt},
      {character(U'w', true, true), std::nullopt},
      {character(U'p', true), ShellAction::Print},
      {character(U'p', true, true), std::nullopt},
      {character(U'f', true), ShellAction::Find},
      {{Key::Left, 0, false, false, true}, ShellAction::Back},
      {{Key::Right, 0, false, false, true}, ShellAction::Forward},
      {{Key::Left, 0, true, false, true}, std::nullopt},
      {{Key::Left, 0, false, false, false}, std::nullopt},
      {{Key::Escape, 0, false, false, false}, ShellAction::CloseFind},
      {{Key::Escape, 0, true, false, false}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The lookup returns more than the action, so it is reduced to an optional action first; an
    // unassigned key then compares as nullopt instead of being dereferenced.
    auto got = actionForKey(c.stroke);
    EXPECT_EQ(got ? std::optional(got->action) : std::nullopt, c.expected)
        << static_cast<int>(c.stroke.key) << " " << static_cast<char>(c.stroke.character);
  }
}

TEST(ShellKeys, OnlyHistoryKeysGoBeforeThePage) {
  // The results are dereferenced unchecked, so these strokes must be assigned ones. The history
  // keys are taken before the page sees them, while find and reload leave the page its turn.
  EXPECT_TRUE(actionForKey({Key::Left, 0, false, false, true})->beforePage);
  EXPECT_TRUE(actionForKey({Key::BrowserForward, 0, false, false, false})->beforePage);
  EXPECT_FALSE(actionForKey(character(U'f', true))->beforePage);
  EXPECT_FALSE(actionForKey({Key::F5, 0, false, false, false})->beforePage);
}

TEST(ShellKeys, WheelAndZoomSteps) {
  // Only the sign of the turn counts: negative zooms in, positive zooms out, and 2 is still a
  // single action. Without Ctrl the wheel is left alone.
  EXPECT_EQ(actionForWheel(-1, true), ShellAction::ZoomIn);
  EXPECT_EQ(actionForWheel(2, true), ShellAction::ZoomOut);
  EXPECT_EQ(actionForWheel(-1, false), std::nullopt);
  EXPECT_DOUBLE_EQ(zoomedIn(1.0), 1.1);
  EXPECT_DOUBLE_EQ(zoomedOut(1.0), 0.9);
  // Between steps, the next step in that direction; the ends hold.
  EXPECT_DOUBLE_EQ(zoomedIn(1.05), 1.1);
  // 1.05 is not a step itself. Going out lands on 1.0, the nearest step below, rather than
  // subtracting a fixed amount.
  EXPECT_DOUBLE_EQ(zoomedOut(1.05), 1.0);
  EXPECT_DOUBLE_EQ(zoomedIn(4.0), 4.0);
  EXPECT_DOUBLE_EQ(zoomedOut(0.3), 0.3);
  double level = 1.0;
  // Thirty turns each way must end on exactly 0.3. Levels multiplied or added up at each turn
  // would drift away from it.
  for (int i = 0; i < 30; ++i) level = zoomedIn(level);
  for (int i = 0; i < 30; ++i) level = zoomedOut(level);
  EXPECT_DOUBLE_EQ(level, 0.3);
}

TEST(ShellKeys, ClosingAWindowIsTakenBeforeThePage) {
  auto key = actionForKey(character(U'w', true));
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->beforePage);
}

TEST(SiteZoom, TextAndLevelsKeptPerSiteAcrossRuns) {
  EXPECT_EQ(zoomText(1.25), "Zoom: 125 %");
  EXPECT_EQ(zoomText(0.67), "Zoom: 67 %");
  EXPECT_EQ(zoomText(1.0), "Zoom: 100 %");

  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char name[] = "/tmp/orvela-zoom-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::filesystem::path folder = name;
  const std::string path = (folder / "zoom.json").string();
  // Opens the file afresh at each call, so it shows what is on disk and not what some SiteZoom
  // object remembers.
  auto read = [&] {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  };
  // Both objects are loaded before either one writes. The second therefore knows nothing of the
  // first one's level, and its set must merge with the file instead of replacing it with its own
  // view.
  auto first = SiteZoom::load(path);
  auto second = SiteZoom::load(path);
  EXPECT_EQ(first.levelFor("https://app.orvela.com.br/x"), 1.0);
  ASSERT_TRUE(first.set("https://app.orvela.com.br/inicio", 1.25));
  ASSERT_TRUE(second.set("http://127.0.0.1:8000/", 0.8));
  auto again = SiteZoom::load(path);
  EXPECT_EQ(again.levelFor("https://app.orvela.com.br/outra"), 1.25);
  EXPECT_EQ(again.levelFor("http://127.0.0.1:8000/a"), 0.8);
  // The port is part of the site, so 8001 doesn't inherit the level of 8000, while the path makes
  // no difference. A data address belongs to no site and stays at 100 %.
  EXPECT_EQ(again.levelFor("http://127.0.0.1:8001/a"), 1.0);
  EXPECT_EQ(again.levelFor("data:text/html,x"), 1.0);
  // Back to 100 % forgets the site.
  ASSERT_TRUE(again.set("https://app.orvela.com.br/", 1.0));
  // The entry has to leave the file altogether; a stored 1.0 would give the same level but keep a
  // record of the visited site.
  EXPECT_EQ(read().find("app.orvela.com.br"), std::string::npos);

  // Damage of any shape gives 100 % everywhere and never ends the program.
  const std::string damaged[] = {
      R"({"version": "1", "sites": {"http://127.0.0.1:8000": 2}})",
      R"({"version": 1, "sites": {"http://127.0.0.1:8000": "2"}})",
      R"({"version": 1, "sites": {"http://127.0.0.1:8000": 1e308}})",
      R"({"version": 1, "sites": {"http://127.0.0.1:8000": -1}})",
      R"({"version": 1, "sites": {"http://127.0.0.1:8000/x": 2}})",
      R"({"version": 1, "sites": null})",
      "null",
      "[1]",
      std::string(4096, '['),
      std::string(SiteZoom::kMaxFileBytes + 1, ' '),
  };
  // The rows cover a wrong type for version or level, levels out of range, a key that is more than
  // a site, wrong top-level shapes, deep nesting, and a file one byte over the size limit. The
  // failure message is cut to 60 characters because the last two rows run to thousands.
  for (const auto& text : damaged) {
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_EQ(SiteZoom::load(path).levelFor("http://127.0.0.1:8000/"), 1.0) << text.substr(0, 60);
  }
  std::filesystem::remove_all(folder);
}

// The times are the table the GTK and the Win32 crash tests share (the behaviour asked for,
// not the code's constant): a minute after the latest automatic reload it still counts as the
// same failure, a little later a new one is reloaded by itself again.
TEST(CrashRecovery, OnceByItselfThenTheUserUnlessLongAfter) {
  std::ifstream file(ORVELA_SHELL_CASES "/crash_recovery.json");
  ASSERT_TRUE(file) << ORVELA_SHELL_CASES;
  // With exceptions turned off, a malformed table comes back as a discarded value, which the next
  // check turns into an ordinary test failure.
  const auto table = nlohmann::json::parse(file, nullptr, false);
  ASSERT_FALSE(table.is_discarded());
  // An empty table would let the loop below pass without checking anything.
  ASSERT_GE(table["times"].size(), 4u);
  // One object lives through the whole table, so each answer depends on the rows before it, and
  // the order of the rows matters.
  CrashRecovery recovery;
  const auto t0 = CrashRecovery::Clock::time_point{} + std::chrono::seconds(1000);
  for (const auto& c : table["times"]) {
    // Each time is an offset from t0, not from the previous row.
    const auto at = std::chrono::seconds(c["at"].get<int>());
    const auto expected =
        c["then"] == "load" ? CrashRecovery::Step::ReloadNow : CrashRecovery::Step::OfferReload;
    EXPECT_EQ(recovery.processGone(t0 + at), expected) << at.count() << " s";
  }
}

}  // namespace
}  // namespace orvela::host
