/*
 * Drives a state machine that brings up the offline page when an address cannot be reached and
 * turns reloads of that page into new attempts at the address. The tests play the engine: they
 * report failed loads, requested navigations and commits, and check the step that comes back. What
 * links these calls is the remembered failed address: a connection failure before the commit sets
 * it, and the commit of another document clears it. In between, once the offline page has
 * committed, a request for that page is answered with the address to load.
 */
#include "host/core/offline_route.h"

#include <gtest/gtest.h>

namespace orvela::host {
namespace {

using Kind = OfflineRoute::Step::Kind;

constexpr const char* kOffline = "orvela://localhost/";
constexpr const char* kPlatform = "https://app.example.com.br/inicio";

// What the engine does when a step says so: the offline page opens and commits.
void openOffline(OfflineRoute& route) {
  // The first request for the offline page after a failure is the one the route itself caused and
  // must go ahead. Only after the commit does the same request count as a reload, so both calls
  // are needed in this order.
  EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::None);
  route.committed(kOffline);
}

TEST(OfflineRoute, EveryConnectionFailureLeadsToTheOfflinePage) {
  for (LoadFailure failure :
       {LoadFailure::NameNotResolved, LoadFailure::ConnectionRefused, LoadFailure::ConnectionReset,
        LoadFailure::TimedOut, LoadFailure::NetworkUnreachable}) {
    OfflineRoute route(kOffline);
    auto step = route.loadFailed(kPlatform, failure, true);
    EXPECT_EQ(step.kind, Kind::ShowOfflinePage) << static_cast<int>(failure);
    EXPECT_EQ(step.address, kOffline);
    EXPECT_EQ(route.failedAddress(), kPlatform);
  }
}

TEST(OfflineRoute, ReachedServersAndShownDocumentsAreLeftToTheEngine) {
  struct Case {
    LoadFailure failure;
    bool beforeCommit;
  };
  for (Case c : {Case{LoadFailure::Certificate, true}, Case{LoadFailure::Cancelled, true},
                 Case{LoadFailure::Other, true}, Case{LoadFailure::ConnectionReset, false}}) {
    OfflineRoute route(kOffline);
    EXPECT_EQ(route.loadFailed(kPlatform, c.failure, c.beforeCommit).kind, Kind::None);
    EXPECT_FALSE(route.failedAddress());
    // The offline page's own reload is then just a reload.
    EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::None);
  }
}

TEST(OfflineRoute, EachReloadOfTheOfflinePageIsOneAttemptUntilTheAddressLoads) {
  OfflineRoute route(kOffline);
  ASSERT_EQ(route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true).kind,
            Kind::ShowOfflinePage);
  openOffline(route);
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto retry = route.navigationRequested(kOffline);
    ASSERT_EQ(retry.kind, Kind::LoadAddress);
    EXPECT_EQ(retry.address, kPlatform);
    // The attempt itself goes ahead; nothing else is started for it.
    EXPECT_EQ(route.navigationRequested(kPlatform).kind, Kind::None);
    ASSERT_EQ(route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true).kind,
              Kind::ShowOfflinePage);
    openOffline(route);
  }
  // This attempt succeeds: the commit of kPlatform, not the request for it, clears the failed
  // address.
  ASSERT_EQ(route.navigationRequested(kOffline).kind, Kind::LoadAddress);
  route.committed(kPlatform);
  EXPECT_FALSE(route.failedAddress());
  // Back on the platform: a later visit to the local root is only that.
  EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::None);
}

TEST(OfflineRoute, ARetryKeepsTheAddressFirstAskedFor) {
  OfflineRoute route(kOffline);
  route.loadFailed(kPlatform, LoadFailure::TimedOut, true);
  openOffline(route);
  route.navigationRequested(kOffline);
  // The attempt was redirected to a host that cannot be reached either.
  route.loadFailed("https://login.example.com.br/", LoadFailure::NameNotResolved, true);
  openOffline(route);
  // The second failure came during an attempt at kPlatform, so the remembered address stays.
  // Taking the redirect's target instead would make later reloads skip the page first asked for.
  EXPECT_EQ(route.navigationRequested(kOffline).address, kPlatform);
}

TEST(OfflineRoute, ACancelledAttemptLeavesTheOfflinePageRetrying) {
  OfflineRoute route(kOffline);
  route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true);
  openOffline(route);
  route.navigationRequested(kOffline);
  // A cancelled load brings up nothing new, but the address stays remembered, so the next reload
  // of the offline page is another attempt.
  EXPECT_EQ(route.loadFailed(kPlatform, LoadFailure::Cancelled, true).kind, Kind::None);
  EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::LoadAddress);
}

TEST(OfflineRoute, AnotherDocumentEndsTheRouteAFrameDoesNot) {
  OfflineRoute route(kOffline);
  route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true);
  // While the offline page loads, the old document's frames may still navigate.
  EXPECT_EQ(route.navigationRequested("https://ads.example.org/frame").kind, Kind::None);
  openOffline(route);
  EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::LoadAddress);
  // A commit, unlike the frame's request above, means that the document itself was replaced, so
  // the route ends.
  route.committed("https://outro.example.org/");
  EXPECT_FALSE(route.failedAddress());
  EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::None);
}

TEST(OfflineRoute, AnotherUnreachableAddressTakesThePlaceOfTheFirst) {
  OfflineRoute route(kOffline);
  route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true);
  openOffline(route);
  const char* other = "https://outro.example.org/";
  // No retry is under way here: the user leaves the offline page for another address. Its failure
  // therefore replaces the remembered one, unlike a failure in the middle of a retry.
  EXPECT_EQ(route.navigationRequested(other).kind, Kind::None);
  EXPECT_EQ(route.loadFailed(other, LoadFailure::NameNotResolved, true).kind,
            Kind::ShowOfflinePage);
  openOffline(route);
  EXPECT_EQ(route.navigationRequested(kOffline).address, other);
}

TEST(OfflineRoute, TheOfflinePageFailingDoesNotLeadToItself) {
  OfflineRoute route(kOffline);
  // Answering with the offline page here could loop, as its own failure would ask for it again.
  // The rule is checked both with no address remembered and while the page is opening after a real
  // failure.
  EXPECT_EQ(route.loadFailed(kOffline, LoadFailure::ConnectionRefused, true).kind, Kind::None);
  route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true);
  EXPECT_EQ(route.loadFailed(kOffline, LoadFailure::Other, true).kind, Kind::None);
}

TEST(OfflineRoute, AnOfflinePageOpenedForAnUnusableStartUrlJustReloads) {
  OfflineRoute route(kOffline);
  // No address has failed, so there is nothing to retry and each request for the page simply goes
  // ahead.
  EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::None);
  route.committed(kOffline);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::None);
}

}  // namespace
}  // namespace orvela::host
