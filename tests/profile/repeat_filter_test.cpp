/*
 * Checks which messages a repeat filter lets through and how many it counts as held back, first
 * for a few kinds with repeats and then for more kinds than the filter was given room for.
 */
#include "host/core/repeat_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvela::host::RepeatFilter;

TEST(RepeatFilter, FirstOfEachKindPassesTheRestIsCounted) {
  RepeatFilter filter;
  const struct {
    const char* domain;
    const char* message;
    bool passes;
  } lines[] = {
      {"libsoup", "Can't open /home/u/.local/share/app/cookies.sqlite", true},
      {"libsoup", "Can't open /home/u/.local/share/app/cookies.sqlite", false},
      {"libsoup", "Can't open /home/u/.local/share/app/cookies.sqlite", false},
      // Numbers and addresses do not make a new kind.
      {"Gtk", "widget 0x55d0c0ffee00 has size 120x40", true},
      {"Gtk", "widget 0x55d0c0ffee99 has size 300x41", false},
      // The same text from another domain is another kind.
      {"GLib", "Can't open /home/u/.local/share/app/cookies.sqlite", true},
      {"libsoup", "Can't open /home/u/.cache/app/other.db", true},
  };
  for (const auto& l : lines) EXPECT_EQ(filter.pass(l.domain, l.message), l.passes) << l.message;
  // Three rows are held back: two repeats of the cookie message and the second widget line.
  EXPECT_EQ(filter.suppressed(), 3u);
}

TEST(RepeatFilter, ManyDifferentMessagesCannotFloodEither) {
  RepeatFilter filter(8);
  int passed = 0;
  for (int i = 0; i < 1000; ++i) {
    passed += filter.pass("x", std::string(static_cast<std::size_t>(i % 50 + 1), 'a'));
  }
  // Lengths 1 to 50 make 50 different texts, but only the first 8 pass; the later ones are held
  // back like repeats, which gives 1000 - 8 = 992.
  EXPECT_EQ(passed, 8);
  EXPECT_EQ(filter.suppressed(), 992u);
}

}  // namespace
