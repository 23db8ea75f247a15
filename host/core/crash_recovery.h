#pragma once
// What a window does when the process behind its page is gone (a crash, or the system ending
// it): say so, and load the page again by itself once; when it goes again soon after, leave the
// message with a button instead, so a page that cannot run does not go round in circles.

#include <chrono>
#include <optional>

namespace orvela::host {

// What the window says, in its own words.
inline constexpr const char* kPageGoneTitle = "Esta página parou de funcionar.";
inline constexpr const char* kPageGoneReloading = "Carregando a página de novo…";
inline constexpr const char* kPageGoneAgain =
    "Ela parou de novo logo depois de carregar. Você pode tentar mais uma vez.";
inline constexpr const char* kPageGoneReloadButton = "Recarregar";
// Once the page is back after loading by itself.
inline constexpr const char* kPageReloadedNotice =
    "A página parou de funcionar e foi carregada de novo.";
// The web engine itself went and could not be started again.
inline constexpr const char* kPageCannotReload = "Não foi possível carregar a página de novo.";

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // A page that goes again within this time of loading by itself is left to the user.
  static constexpr std::chrono::seconds kSoon{60};

  enum class Step {
    ReloadNow,    // show kPageGoneTitle with kPageGoneReloading and load the page again
    OfferReload,  // show kPageGoneTitle with kPageGoneAgain and the button
  };

  Step processGone(Clock::time_point now);

 private:
  std::optional<Clock::time_point> lastAutomaticReload_;
};

}  // namespace orvela::host
