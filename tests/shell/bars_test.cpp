/*
 * Checks the decisions and texts behind the bars a window shows for questions, downloads, failures
 * and find, without drawing anything. Most calls are pure functions from values to a string, a
 * role or an order. The rate meter is the exception: it keeps earlier samples, so its test feeds
 * times in rising order. Clock values are passed in rather than read inside, which lets the tests
 * cover seconds of transfer without waiting.
 */
#include "host/core/bars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bars = orvela::host::bars;
using namespace std::chrono_literals;

namespace {

TEST(Bars, ProgressLineSaysHowFarAndHowLong) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    std::optional<double> rate;
    std::string expected;
  };
  // Time left is the remaining bytes divided by the rate: 11,100,000 / 3,700,000 gives 3 s, and
  // 13,000,000 / 100,000 gives 130 s, shown as 2 min. It is left out when the total or rate is
  // unknown, when the rate is zero, and when nothing remains.
  const std::vector<Case> cases = {
      {2'900'000, 14'000'000, 3'700'000, "2,9 MB de 14 MB — 3 s restantes"},
      {2'900'000, 14'000'000, std::nullopt, "2,9 MB de 14 MB"},
      {2'900'000, std::nullopt, 1'000'000, "2,9 MB"},
      {14'000'000, 14'000'000, 1'000'000, "14 MB de 14 MB"},
      {0, 14'000'000, 0.0, "0 bytes de 14 MB"},
      {1'000'000, 14'000'000, 100'000, "1,0 MB de 14 MB — 2 min restantes"},
      {1'000, 14'000'000'000, 1'000'000, "1,0 KB de 14 GB — 4 h restantes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bars::progressLine(c.received, c.total, c.rate), c.expected) << c.expected;
  }
  // A fraction of a second still shows as 1 s, not 0. The 89 seconds below round to one minute,
  // which also needs the singular "restante".
  EXPECT_EQ(bars::timeLeft(0.2), "1 s restantes");
  EXPECT_EQ(bars::timeLeft(89), "1 min restante");
  EXPECT_EQ(bars::timeLeft(3600), "1 h restante");
}

TEST(Bars, ProgressIsNamedAndAnnouncedNowAndThen) {
  EXPECT_EQ(bars::progressName("x.pdf", 78), "Baixando “x.pdf”: 78 %");
  EXPECT_EQ(bars::progressName("x.pdf", std::nullopt), "Baixando “x.pdf”");
  const auto t0 = bars::RateMeter::Clock::now();
  // With no earlier announcement the first is due at once. After that, one second is too soon
  // unless the last argument forces it, and five seconds is enough.
  EXPECT_TRUE(bars::announceProgressNow(std::nullopt, t0, false));
  EXPECT_FALSE(bars::announceProgressNow(t0, t0 + 1s, false));
  EXPECT_TRUE(bars::announceProgressNow(t0, t0 + 1s, true));
  EXPECT_TRUE(bars::announceProgressNow(t0, t0 + 5s, false));
}

TEST(Bars, RateFollowsTheTransferWithoutJumping) {
  bars::RateMeter meter;
  auto t = bars::RateMeter::Clock::now();
  // The first sample only sets the starting point; a rate needs two.
  meter.add(t, 0);
  EXPECT_FALSE(meter.rate());
  meter.add(t + 100ms, 500'000);  // too soon to tell
  EXPECT_FALSE(meter.rate());
  meter.add(t + 1s, 1'000'000);
  ASSERT_TRUE(meter.rate());
  // The early sample at 100 ms must not become the new base: 1,000,000 bytes are measured over the
  // whole second. Measured from that sample, the result would be about 555,556.
  EXPECT_NEAR(*meter.rate(), 1'000'000, 1);
  // A stall lowers the rate gradually.
  meter.add(t + 2s, 1'000'000);
  // The stalled second measured 0, yet the rate drops only to 700,000, that is 0.7 of the old
  // value plus 0.3 of the new one.
  EXPECT_NEAR(*meter.rate(), 700'000, 1);
}

TEST(Bars, KeyboardNeverStopsOnAGrantFirstAndEscapeDecidesNothing) {
  const std::vector<bars::Button> permission = {{"Permitir", true}, {"Bloquear"}};
  // The result holds button indices, not buttons. Those flagged true grant something and move to
  // the end; the others keep their order, hence 1, 2, 0 for the download below.
  EXPECT_EQ(bars::focusOrder(permission), (std::vector<std::size_t>{1, 0}));
  const std::vector<bars::Button> download = {{"Baixar", true}, {"Recusar"}, {"Recusar todos"}};
  EXPECT_EQ(bars::focusOrder(download), (std::vector<std::size_t>{1, 2, 0}));

  using Does = bars::Escape::Does;
  EXPECT_EQ(bars::onEscape(bars::Kind::Question, false, permission).does, Does::Nothing);
  // The third field marks the button Escape may press. Without one, as in the permission question
  // above, Escape does nothing, so it never answers by accident.
  const std::vector<bars::Button> quit = {{"Continuar", false, true}, {"Sair"}};
  auto escape = bars::onEscape(bars::Kind::Question, false, quit);
  EXPECT_EQ(escape.does, Does::Press);
  EXPECT_EQ(escape.button, 0u);
  EXPECT_EQ(bars::onEscape(bars::Kind::Completion, true, {}).does, Does::Close);
  // A Cancel button alone doesn't give Escape a meaning here, so a stray key can't abort a
  // download.
  EXPECT_EQ(bars::onEscape(bars::Kind::Progress, false, {{"Cancelar"}}).does, Does::Nothing);
}

TEST(Bars, RolesAndStacking) {
  EXPECT_EQ(bars::roleOf(bars::Kind::Question), bars::Role::Alert);
  EXPECT_EQ(bars::roleOf(bars::Kind::Failure), bars::Role::Alert);
  EXPECT_EQ(bars::roleOf(bars::Kind::Completion), bars::Role::Notification);
  EXPECT_EQ(bars::roleOf(bars::Kind::Progress), bars::Role::Notification);
  // Only the relative order is fixed; the numbers themselves are free to change.
  EXPECT_LT(bars::stackOrder(bars::Kind::Question), bars::stackOrder(bars::Kind::Progress));
  EXPECT_LT(bars::stackOrder(bars::Kind::Progress), bars::stackOrder(bars::Kind::Completion));
}

TEST(Bars, FindCountAndCompletionTexts) {
  using T = bars::Texts;
  EXPECT_EQ(T::findCount(2, 4, 1000), "2 de 4");
  EXPECT_EQ(T::findCount(std::nullopt, 4, 1000), "4 resultados");
  EXPECT_EQ(T::findCount(std::nullopt, 1, 1000), "1 resultado");
  EXPECT_EQ(T::findCount(1, 0, 1000), "Nenhum resultado");
  // Past the limit the position is dropped as well, since the total is no longer exact. Exactly
  // 1000 is still within it.
  EXPECT_EQ(T::findCount(3, 1001, 1000), "Mais de 1000");
  for (std::string shown : {T::findCount(999, 1000, 1000), T::findCount(1, 1, 1000),
                            T::findCount(std::nullopt, 1000, 1000), T::findCount(1, 0, 1000)}) {
    // Sizes are compared in bytes. A text longer than the widest one would not fit a space
    // reserved from it.
    EXPECT_LE(shown.size(), T::widestFindCount(1000).size()) << shown;
  }
  EXPECT_EQ(bars::moreCompleted(0), "");
  EXPECT_EQ(bars::moreCompleted(2), "e mais 2");
  EXPECT_EQ(T::actionFailed("abrir a pasta Downloads"),
            "Não foi possível abrir a pasta Downloads.");
}

}  // namespace
