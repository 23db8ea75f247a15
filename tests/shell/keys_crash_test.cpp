#include <gtest/gtest.h>

#include "host/core/crash_recovery.h"
#include "host/core/shell_keys.h"

namespace orvela::host {
namespace {

KeyStroke character(char32_t c, bool ctrl, bool shift = false, bool alt = false) {
  return {Key::Character, c, ctrl, shift, alt};
}

TEST(ShellKeys, ModifiersDecide) {
  struct Case {
    KeyStroke stroke;
    std::optional<ShellAction> expected;
  };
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
    auto got = actionForKey(c.stroke);
    EXPECT_EQ(got ? std::optional(got->action) : std::nullopt, c.expected)
        << static_cast<int>(c.stroke.key) << " " << static_cast<char>(c.stroke.character);
  }
}

TEST(ShellKeys, OnlyHistoryKeysGoBeforeThePage) {
  EXPECT_TRUE(actionForKey({Key::Left, 0, false, false, true})->beforePage);
  EXPECT_TRUE(actionForKey({Key::BrowserForward, 0, false, false, false})->beforePage);
  EXPECT_FALSE(actionForKey(character(U'f', true))->beforePage);
  EXPECT_FALSE(actionForKey({Key::F5, 0, false, false, false})->beforePage);
}

TEST(ShellKeys, WheelAndZoomSteps) {
  EXPECT_EQ(actionForWheel(-1, true), ShellAction::ZoomIn);
  EXPECT_EQ(actionForWheel(2, true), ShellAction::ZoomOut);
  EXPECT_EQ(actionForWheel(-1, false), std::nullopt);
  EXPECT_DOUBLE_EQ(zoomedIn(1.0), 1.1);
  EXPECT_DOUBLE_EQ(zoomedOut(1.0), 0.9);
  // Between steps, the next step in that direction; the ends hold.
  EXPECT_DOUBLE_EQ(zoomedIn(1.05), 1.1);
  EXPECT_DOUBLE_EQ(zoomedOut(1.05), 1.0);
  EXPECT_DOUBLE_EQ(zoomedIn(4.0), 4.0);
  EXPECT_DOUBLE_EQ(zoomedOut(0.3), 0.3);
  double level = 1.0;
  for (int i = 0; i < 30; ++i) level = zoomedIn(level);
  for (int i = 0; i < 30; ++i) level = zoomedOut(level);
  EXPECT_DOUBLE_EQ(level, 0.3);
}

TEST(CrashRecovery, OnceByItselfThenTheUserUnlessLongAfter) {
  using namespace std::chrono_literals;
  CrashRecovery recovery;
  const auto t0 = CrashRecovery::Clock::time_point{} + 1000s;
  EXPECT_EQ(recovery.processGone(t0), CrashRecovery::Step::ReloadNow);
  EXPECT_EQ(recovery.processGone(t0 + 5s), CrashRecovery::Step::OfferReload);
  // The user reloaded and it went again, still soon after the automatic reload.
  EXPECT_EQ(recovery.processGone(t0 + 40s), CrashRecovery::Step::OfferReload);
  // A minute after the automatic reload it still counts as the same failure; a little later a
  // new, unrelated failure is reloaded by itself again. (The figures are the behaviour asked for,
  // not the code's constant.)
  EXPECT_EQ(recovery.processGone(t0 + 59s), CrashRecovery::Step::OfferReload);
  EXPECT_EQ(recovery.processGone(t0 + 61s), CrashRecovery::Step::ReloadNow);
  EXPECT_EQ(recovery.processGone(t0 + 62s), CrashRecovery::Step::OfferReload);
  // The minute counts from the latest automatic reload.
  EXPECT_EQ(recovery.processGone(t0 + 61s + 59s), CrashRecovery::Step::OfferReload);
  EXPECT_EQ(recovery.processGone(t0 + 61s + 61s), CrashRecovery::Step::ReloadNow);
}

}  // namespace
}  // namespace orvela::host
