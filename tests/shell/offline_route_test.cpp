#include "host/core/offline_route.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvela::host {
namespace {

using Kind = OfflineRoute::Step::Kind;

constexpr const char* kOffline = "orvela://localhost/";
constexpr const char* kPlatform = "https://app.example.com.br/inicio";

// A web view the host sent to the platform.
OfflineRoute platformRoute() {
  OfflineRoute route(kOffline);
  route.hostOpens(kPlatform);
  return route;
}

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
    OfflineRoute route = platformRoute();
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
    OfflineRoute route = platformRoute();
    EXPECT_EQ(route.loadFailed(kPlatform, c.failure, c.beforeCommit).kind, Kind::None);
    EXPECT_FALSE(route.failedAddress());
    // The offline page's own reload is then just a reload.
    EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::None);
  }
}

TEST(OfflineRoute, EachReloadOfTheOfflinePageIsOneAttemptUntilTheAddressLoads) {
  OfflineRoute route = platformRoute();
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
  ASSERT_EQ(route.navigationRequested(kOffline).kind, Kind::LoadAddress);
  route.committed(kPlatform);
  EXPECT_FALSE(route.failedAddress());
  // Back on the platform: a later visit to the local root is only that.
  EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::None);
}

TEST(OfflineRoute, ARetryKeepsTheAddressFirstAskedFor) {
  OfflineRoute route = platformRoute();
  route.loadFailed(kPlatform, LoadFailure::TimedOut, true);
  openOffline(route);
  route.navigationRequested(kOffline);
  // The attempt was redirected to a host that cannot be reached either.
  route.loadFailed("https://login.example.com.br/", LoadFailure::NameNotResolved, true);
  openOffline(route);
  EXPECT_EQ(route.navigationRequested(kOffline).address, kPlatform);
}

TEST(OfflineRoute, ACancelledAttemptLeavesTheOfflinePageRetrying) {
  OfflineRoute route = platformRoute();
  route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true);
  openOffline(route);
  route.navigationRequested(kOffline);
  EXPECT_EQ(route.loadFailed(kPlatform, LoadFailure::Cancelled, true).kind, Kind::None);
  EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::LoadAddress);
}

TEST(OfflineRoute, AnotherDocumentEndsTheRouteAFrameDoesNot) {
  OfflineRoute route = platformRoute();
  route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true);
  // While the offline page loads, the old document's frames may still navigate.
  EXPECT_EQ(route.navigationRequested("https://ads.example.org/frame").kind, Kind::None);
  openOffline(route);
  EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::LoadAddress);
  route.committed("https://outro.example.org/");
  EXPECT_FALSE(route.failedAddress());
  EXPECT_EQ(route.navigationRequested(kOffline).kind, Kind::None);
}

TEST(OfflineRoute, AnotherUnreachablePlatformAddressTakesThePlaceOfTheFirst) {
  OfflineRoute route = platformRoute();
  route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true);
  openOffline(route);
  const char* other = "https://app.example.com.br/outra";
  EXPECT_EQ(route.navigationRequested(other).kind, Kind::None);
  EXPECT_EQ(route.loadFailed(other, LoadFailure::NameNotResolved, true).kind,
            Kind::ShowOfflinePage);
  openOffline(route);
  EXPECT_EQ(route.navigationRequested(kOffline).address, other);
}

TEST(OfflineRoute, TheOfflinePageFailingDoesNotLeadToItself) {
  OfflineRoute route = platformRoute();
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

TEST(OfflineRoute, ServesOnlyThePlatformsOwnOrigin) {
  // Same site is not enough: any of these could keep the window retrying for a page.
  for (const char* other :
       {"https://outro.example.org/", "https://login.example.com.br/", "http://app.example.com.br/",
        "https://app.example.com.br:8443/", "data:text/html,x", "about:blank", "nada"}) {
    OfflineRoute route = platformRoute();
    EXPECT_EQ(route.loadFailed(other, LoadFailure::ConnectionRefused, true).kind, Kind::None)
        << other;
    EXPECT_EQ(route.stalled(other).kind, Kind::None) << other;
    EXPECT_EQ(route.incompleteDocument(other).kind, Kind::None) << other;
    EXPECT_FALSE(route.failedAddress()) << other;
  }
  // The platform is where the host sent the view; before that, nothing is.
  OfflineRoute fresh(kOffline);
  EXPECT_EQ(fresh.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true).kind, Kind::None);
  fresh.hostOpens(kOffline);
  EXPECT_FALSE(fresh.isPlatform(kOffline));
  fresh.hostOpens("https://outro.example.org/a");
  EXPECT_TRUE(fresh.isPlatform("https://outro.example.org/b?c"));
  EXPECT_FALSE(fresh.isPlatform(kPlatform));
}

TEST(OfflineRoute, AStallACutAnswerAndAnEmptyOneCountAsNoConnection) {
  struct Case {
    const char* what;
    OfflineRoute::Step (*fail)(OfflineRoute&);
  };
  const Case cases[] = {
      {"stalled", [](OfflineRoute& r) { return r.stalled(kPlatform); }},
      {"incomplete", [](OfflineRoute& r) { return r.incompleteDocument(kPlatform); }},
      // The engine may say so itself, even once the cut document has been committed.
      {"truncated",
       [](OfflineRoute& r) { return r.loadFailed(kPlatform, LoadFailure::Truncated, false); }},
  };
  for (const Case& c : cases) {
    OfflineRoute route = platformRoute();
    EXPECT_EQ(c.fail(route).kind, Kind::ShowOfflinePage) << c.what;
    openOffline(route);
    auto retry = route.navigationRequested(kOffline);
    EXPECT_EQ(retry.kind, Kind::LoadAddress) << c.what;
    EXPECT_EQ(retry.address, kPlatform) << c.what;
    // The retry does no better: the offline page comes back, for the same address.
    EXPECT_EQ(c.fail(route).kind, Kind::ShowOfflinePage) << c.what;
    EXPECT_EQ(route.failedAddress(), kPlatform) << c.what;
  }
}

TEST(OfflineRoute, TheNetworksReturnRetriesOnceAndAFailureLeavesThePageAsItIs) {
  OfflineRoute route = platformRoute();
  // Nothing stands in for anything yet, and then the offline page is still opening.
  EXPECT_EQ(route.networkBack().kind, Kind::None);
  route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true);
  EXPECT_EQ(route.networkBack().kind, Kind::None);
  openOffline(route);

  auto retry = route.networkBack();
  ASSERT_EQ(retry.kind, Kind::LoadAddress);
  EXPECT_EQ(retry.address, kPlatform);
  // Reports that come while the attempt is under way start nothing more.
  EXPECT_EQ(route.networkBack().kind, Kind::None);
  EXPECT_EQ(route.networkBack().kind, Kind::None);
  // It fails: the offline page, which never went away, stays as it is.
  EXPECT_EQ(route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true).kind,
            Kind::KeepOfflinePage);
  // It still stands in: its own timer, and the next report, try again.
  EXPECT_EQ(route.networkBack().kind, Kind::LoadAddress);
  EXPECT_EQ(route.stalled(kPlatform).kind, Kind::KeepOfflinePage);
  auto pageRetry = route.navigationRequested(kOffline);
  EXPECT_EQ(pageRetry.kind, Kind::LoadAddress);
  // The page's own reload was spent on the attempt: the page comes again, with a new timer.
  EXPECT_EQ(route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true).kind,
            Kind::ShowOfflinePage);
  openOffline(route);
  ASSERT_EQ(route.networkBack().kind, Kind::LoadAddress);
  route.committed(kPlatform);
  EXPECT_EQ(route.networkBack().kind, Kind::None);
}

TEST(OfflineRoute, TheNetworksReturnReplacesAnAttemptOfThePagesOwn) {
  OfflineRoute route = platformRoute();
  route.stalled(kPlatform);
  openOffline(route);
  // The page's timer: an attempt that may hang on a connection made while the network was down.
  ASSERT_EQ(route.navigationRequested(kOffline).kind, Kind::LoadAddress);
  auto fresh = route.networkBack();
  ASSERT_EQ(fresh.kind, Kind::LoadAddress);
  EXPECT_EQ(fresh.address, kPlatform);
  EXPECT_EQ(route.networkBack().kind, Kind::None);
  // The replaced attempt is reported as cancelled; the fresh one fails: the page's timer was
  // spent, so the page opens again.
  EXPECT_EQ(route.loadFailed(kPlatform, LoadFailure::Cancelled, true).kind, Kind::None);
  EXPECT_EQ(route.stalled(kPlatform).kind, Kind::ShowOfflinePage);
  openOffline(route);
  EXPECT_EQ(route.networkBack().kind, Kind::LoadAddress);
}

TEST(OfflineRoute, ThePagesTimerDuringTheNetworksRetryTakesItOver) {
  OfflineRoute route = platformRoute();
  route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true);
  openOffline(route);
  ASSERT_EQ(route.networkBack().kind, Kind::LoadAddress);
  // The timer's reload replaces the attempt, which the engine reports as cancelled.
  ASSERT_EQ(route.navigationRequested(kOffline).kind, Kind::LoadAddress);
  EXPECT_EQ(route.loadFailed(kPlatform, LoadFailure::Cancelled, true).kind, Kind::None);
  // The page's reload was spent: its failure brings the page back.
  EXPECT_EQ(route.loadFailed(kPlatform, LoadFailure::ConnectionRefused, true).kind,
            Kind::ShowOfflinePage);
}

TEST(OfflineRoute, HistoryPassesOverTheOfflinePage) {
  struct Case {
    std::vector<std::string> entries;
    std::size_t steps;
  };
  const std::string a = "https://app.example.com.br/a";
  for (const Case& c :
       {Case{{}, 0}, Case{{a}, 1}, Case{{kOffline, a}, 2},
        Case{{kOffline, kOffline, a, kOffline}, 3}, Case{{kOffline}, 0}, Case{{a, kOffline}, 1}}) {
    EXPECT_EQ(historySteps(c.entries, kOffline), c.steps) << c.entries.size();
  }
}

// --- LoadSigns -------------------------------------------------------------------------------

using Clock = LoadSigns::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(LoadSigns, TheLineShowsAfterTheDelayUntilTheFirstPaintOrTheEnd) {
  const Clock::time_point t0{};
  enum class Ends { Paint, End };
  for (Ends ends : {Ends::Paint, Ends::End}) {
    LoadSigns signs;
    EXPECT_FALSE(signs.showsProgress(t0));
    signs.started(t0);
    EXPECT_FALSE(signs.showsProgress(t0 + milliseconds(399)));
    EXPECT_EQ(signs.nextCheck(t0 + milliseconds(100)), t0 + kProgressDelay);
    EXPECT_TRUE(signs.showsProgress(t0 + kProgressDelay));
    // The old document's paint comes before the commit: it is not the new one's.
    signs.painted();
    EXPECT_TRUE(signs.showsProgress(t0 + seconds(1)));
    signs.answered(t0 + seconds(1));
    signs.committed(t0 + seconds(2));
    EXPECT_TRUE(signs.showsProgress(t0 + seconds(2)));
    if (ends == Ends::Paint) {
      signs.painted();
      EXPECT_TRUE(signs.loading());
    } else {
      signs.ended();
    }
    EXPECT_FALSE(signs.showsProgress(t0 + seconds(3)));
    EXPECT_FALSE(signs.nextCheck(t0 + seconds(3)));
  }
}

TEST(LoadSigns, NoAnswerWithinTheLimitIsAStallSaidOnce) {
  const Clock::time_point t0{};
  LoadSigns signs;
  signs.started(t0);
  EXPECT_EQ(signs.nextCheck(t0 + seconds(1)), t0 + kNoAnswerLimit);
  EXPECT_FALSE(signs.stalled(t0 + kNoAnswerLimit - milliseconds(1)));
  EXPECT_TRUE(signs.stalled(t0 + kNoAnswerLimit));
  EXPECT_FALSE(signs.stalled(t0 + kNoAnswerLimit + seconds(1)));
  // Nothing more to wait for: no timer spins on a stall the route left alone.
  EXPECT_FALSE(signs.nextCheck(t0 + kNoAnswerLimit + seconds(1)));
  EXPECT_TRUE(signs.showsProgress(t0 + kNoAnswerLimit + seconds(1)));
}

TEST(LoadSigns, AnAnswerWithoutADocumentGetsTheLimitAgainACommitEndsTheWait) {
  const Clock::time_point t0{};
  LoadSigns signs;
  signs.started(t0);
  signs.answered(t0 + seconds(10));
  EXPECT_FALSE(signs.stalled(t0 + seconds(20)));
  EXPECT_EQ(signs.nextCheck(t0 + seconds(20)), t0 + seconds(10) + kNoAnswerLimit);
  EXPECT_TRUE(signs.stalled(t0 + seconds(10) + kNoAnswerLimit));

  signs.started(t0 + seconds(30));
  signs.committed(t0 + seconds(31));
  EXPECT_FALSE(signs.stalled(t0 + seconds(300)));
  // The line goes on until the document paints or the load ends.
  EXPECT_TRUE(signs.showsProgress(t0 + seconds(300)));
  EXPECT_FALSE(signs.nextCheck(t0 + seconds(300)));
  // A new load starts everything again.
  signs.started(t0 + seconds(400));
  EXPECT_FALSE(signs.showsProgress(t0 + seconds(400)));
  EXPECT_TRUE(signs.stalled(t0 + seconds(400) + kNoAnswerLimit));
}

}  // namespace
}  // namespace orvela::host
