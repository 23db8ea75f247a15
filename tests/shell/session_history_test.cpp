#include "host/core/session_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/offline_route.h"

using orvela::host::historySteps;
using orvela::host::SessionHistory;

namespace {

const std::string kOffline = "orvela://localhost/";
const std::string A = "https://app.orvela.com.br/inicio";
const std::string B = "https://app.orvela.com.br/b";
const std::string C = "https://app.orvela.com.br/c";

// What the engine reported, in order.
struct Event {
  enum Kind { Started, Committed, SameDocument, StandIn, Traversing } kind;
  std::string address;
  int delta = 0;
};
Event started(std::string a) {
  return {Event::Started, std::move(a)};
}
Event commit(std::string a) {
  return {Event::Committed, std::move(a)};
}
Event same(std::string a) {
  return {Event::SameDocument, std::move(a)};
}
Event standIn() {
  return {Event::StandIn, {}};
}
Event traverse(int d) {
  return {Event::Traversing, {}, d};
}

// The navigation to B failed: its error page commits, and the offline page replaces it.
std::vector<Event> outageOn(const std::string& address) {
  return {started(address), commit(address), standIn(), started(kOffline), commit(kOffline)};
}

std::vector<Event> join(std::vector<std::vector<Event>> parts) {
  std::vector<Event> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(SessionHistory, BackAndForwardPassOverWhatTheOfflineRouteLeft) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::vector<std::string> back;  // the entries behind, nearest first, as historySteps sees them
    std::size_t backSteps, forwardSteps;
  };
  const Case cases[] = {
      {"A, then B during an outage, B back by the offline page's retry",
       join({{commit(A)}, outageOn(B), {started(B), commit(B)}}),
       {kOffline, kOffline, A},
       3,
       0},
      {"two failed retries before B came back",
       join({{commit(A)}, outageOn(B), outageOn(B), {started(B), commit(B)}}),
       {kOffline, kOffline, kOffline, kOffline, A},
       5,
       0},
      {"back to A over them: forward goes over them to B",
       join({{commit(A)},
             outageOn(B),
             {started(B), commit(B), traverse(-3), started(A), commit(A)}}),
       {},
       0,
       3},
      {"a reload is the same entry",
       {commit(A), started(A), commit(A), started(B), commit(B)},
       {A},
       1,
       0},
      {"an error page the offline page did not replace is an entry like any",
       {commit(A), started(B), commit(B), started(C), commit(C)},
       {B, A},
       1,
       0},
      {"a traversal that went elsewhere: a new entry in place of those ahead",
       {commit(A), commit(B), traverse(-1), started(C), commit(C)},
       {B, A},
       1,
       0},
      {"a new page after going back drops what was ahead",
       {commit(A), commit(B), traverse(-1), started(A), commit(A), started(C), commit(C)},
       {A},
       1,
       0},
      {"a same-document change is an entry, its own address again none",
       {commit(A), same(A + "#x"), same(A + "#x")},
       {A},
       1,
       0},
      {"the platform's first load failed: nothing but stand-ins behind",
       join({outageOn(A), {started(A), commit(A)}}),
       {kOffline, kOffline},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionHistory history;
    for (const Event& e : c.events) {
      switch (e.kind) {
        case Event::Started:
          history.started(e.address);
          break;
        case Event::Committed:
          history.committed(e.address);
          break;
        case Event::SameDocument:
          history.sameDocument(e.address);
          break;
        case Event::StandIn:
          history.standIn();
          break;
        case Event::Traversing:
          history.traversing(e.delta);
          break;
      }
    }
    EXPECT_EQ(history.entries(-1, kOffline), c.back);
    EXPECT_EQ(historySteps(history.entries(-1, kOffline), kOffline), c.backSteps);
    EXPECT_EQ(historySteps(history.entries(1, kOffline), kOffline), c.forwardSteps);
  }
}

}  // namespace
