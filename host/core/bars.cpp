/*
 * Turns the state of a window's bars into plain answers: a stacking rank, button indexes, what a
 * key does, Portuguese text. Nothing here draws, waits or reads a clock; callers pass in time
 * points and byte counts. RateMeter is the one piece that keeps state between calls: its rate
 * stays empty until a second usable sample arrives. progressLine() accepts such an empty rate, and
 * with a known one hands the remaining seconds to timeLeft().
 */
#include "host/core/bars.h"

#include <algorithm>
#include <cmath>

#include "host/core/downloads.h"

namespace orvela::host::bars {

Role roleOf(Kind kind) {
  return assertive(kind) ? Role::Alert : Role::Notification;
}

bool assertive(Kind kind) {
  return kind == Kind::Question || kind == Kind::Failure;
}

int stackOrder(Kind kind) {
  switch (kind) {
    case Kind::Question:
      return 0;
    case Kind::Failure:
      return 1;
    case Kind::Progress:
      return 2;
    case Kind::Completion:
      return 3;
    case Kind::Information:
      break;
  }
  return 4;
}

// Two passes keep the given order within each group: with only button 0 granting out of three, the
// result is {1, 2, 0}.
std::vector<std::size_t> focusOrder(const std::vector<Button>& buttons) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (!buttons[i].grants) order.push_back(i);
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].grants) order.push_back(i);
  return order;
}

// closable is ignored for a question, so Escape can't dismiss one by closing it. The first "not
// now" button wins.
Escape onEscape(Kind kind, bool closable, const std::vector<Button>& buttons) {
  if (kind == Kind::Question) {
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i].notNow) return {Escape::Does::Press, i};
    return {};
  }
  if (closable) return {Escape::Does::Close, 0};
  return {};
}

void RateMeter::add(Clock::time_point at, std::uint64_t received) {
  if (!last_) {
    last_ = at;
    lastBytes_ = received;
    return;
  }
  // A skipped sample leaves the baseline alone, so short spans add up: after samples at 0 s and
  // 0.1 s, one at 0.3 s measures the full 0.3 s. A falling count would wrap the unsigned
  // subtraction below.
  const double seconds = std::chrono::duration<double>(at - *last_).count();
  // Too short a span says more about the timer than about the network.
  if (seconds < 0.25 || received < lastBytes_) return;
  const double now = static_cast<double>(received - lastBytes_) / seconds;
  // The first measurement is taken as it is; later ones weigh 30 %: 1000 followed by 2000 gives
  // 1300.
  rate_ = rate_ ? *rate_ * 0.7 + now * 0.3 : now;
  last_ = at;
  lastBytes_ = received;
}

std::string timeLeft(double seconds) {
  // Rounds up and never shows less than 1 s; 59.2 becomes 60 and so reads "1 min restante".
  const auto s = static_cast<long long>(std::ceil(std::max(seconds, 1.0)));
  if (s < 60) return std::to_string(s) + " s restantes";
  // Rounds to the nearest minute: 89 s gives 1, 90 s gives 2. From 3570 s the result is 60, which
  // moves on to hours.
  const long long minutes = (s + 30) / 60;
  if (minutes < 60) {
    return std::to_string(minutes) + (minutes == 1 ? " min restante" : " min restantes");
  }
  const long long hours = (minutes + 30) / 60;
  return std::to_string(hours) + (hours == 1 ? " h restante" : " h restantes");
}

std::string progressLine(std::uint64_t received, std::optional<std::uint64_t> total,
                         std::optional<double> bytesPerSecond) {
  std::string out = downloads::formatSize(received);
  if (!total || *total == 0) return out;
  out += " de " + downloads::formatSize(*total);
  // received < *total also keeps the unsigned subtraction from wrapping when more arrives than was
  // promised.
  if (bytesPerSecond && *bytesPerSecond > 0 && received < *total) {
    out += " — " + timeLeft(static_cast<double>(*total - received) / *bytesPerSecond);
  }
  return out;
}

std::string progressName(std::string_view name, std::optional<unsigned> percent) {
  std::string out = "Baixando “" + std::string(name) + "”";
  if (percent) out += ": " + std::to_string(std::min(*percent, 100u)) + " %";
  return out;
}

bool announceProgressNow(std::optional<RateMeter::Clock::time_point> lastAnnounced,
                         RateMeter::Clock::time_point now, bool finished) {
  return !lastAnnounced || finished || now - *lastAnnounced >= kProgressAnnounce;
}

std::string moreCompleted(std::size_t others) {
  if (others == 0) return "";
  return "e mais " + std::to_string(others);
}

std::string Texts::actionFailed(std::string_view what) {
  return "Não foi possível " + std::string(what) + ".";
}

std::string Texts::findCount(std::optional<unsigned> current, unsigned count, unsigned max) {
  if (count == 0) return kFindNone;
  if (count > max) return "Mais de " + std::to_string(max);
  if (current && *current >= 1 && *current <= count) {
    return std::to_string(*current) + " de " + std::to_string(count);
  }
  return std::to_string(count) + (count == 1 ? " resultado" : " resultados");
}

std::string Texts::widestFindCount(unsigned max) {
  // Lengths are compared in bytes. For max 1000 the longest candidate is "1000 resultados" with
  // 15, so the 16 of "Nenhum resultado" stay.
  std::string widest = kFindNone;
  for (const std::string& candidate :
       {findCount(max, max, max), findCount(std::nullopt, max, max), findCount(1, max + 1, max)})
    if (candidate.size() > widest.size()) widest = candidate;
  return widest;
}

}  // namespace orvela::host::bars
