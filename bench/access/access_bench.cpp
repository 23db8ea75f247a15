/*
 * Times parsing one bridge message and deciding the same command for a local page and for a remote
 * one. The two decision benchmarks share one table and differ only in the call site.
 */
#include <benchmark/benchmark.h>

#include "config/capabilities/generated_access.h"
#include "host/core/bridge_call.h"

using namespace orvela::host;

namespace {

// Built once and returned by reference, so the iterations do not copy its maps.
const AccessTable& table() {
  static const AccessTable t = orvela::generated::accessTable();
  return t;
}

void BM_ParseMessage(benchmark::State& state) {
  const std::string text = R"({"command":"window|inner_size","args":{"label":"main"}})";
  for (auto _ : state) {
    auto call = parseBridgeMessage(text);
    benchmark::DoNotOptimize(call);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseMessage);

void BM_DecideGranted(benchmark::State& state) {
  // CallSite holds string views, so its texts must outlive the loop; literals do.
  CallSite site{"main", "main", true, "orvela://localhost/"};
  for (auto _ : state) {
    auto decision = decideCall(table(), "window|title", site);
    benchmark::DoNotOptimize(decision);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecideGranted);

void BM_DecideRefusedRemote(benchmark::State& state) {
  CallSite site{"main", "main", false, "https://app.example.com/inicio"};
  for (auto _ : state) {
    auto decision = decideCall(table(), "window|title", site);
    benchmark::DoNotOptimize(decision);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecideRefusedRemote);

}  // namespace
