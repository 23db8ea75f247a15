/*
 * Grants an automatic reload at most once per kSoon; OfferReload leaves the stored time unchanged.
 */
#include "host/core/crash_recovery.h"

namespace orvela::host {

CrashRecovery::Step CrashRecovery::processGone(Clock::time_point now) {
  if (lastAutomaticReload_ && now - *lastAutomaticReload_ < kSoon) return Step::OfferReload;
  lastAutomaticReload_ = now;
  return Step::ReloadNow;
}

}  // namespace orvela::host
