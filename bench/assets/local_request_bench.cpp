// serveLocalRequest on the compiled-in table under the compiled-in policy. Goal: < 20 us each.
#include <benchmark/benchmark.h>

#include "config/generated_context.h"

namespace {

const orvela::host::AssetTable& table() {
  static const orvela::host::AssetTable t = orvela::generated::assetTable();
  return t;
}
// Keeps its own copy of the string, because config() returns the record by value and a reference
// into it would dangle.
const std::string& policy() {
  static const std::string p = orvela::generated::config().contentSecurityPolicy;
  return p;
}

void BM_LocalRequest(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    auto r = orvela::host::serveLocalRequest(table(), policy(), path);
    benchmark::DoNotOptimize(r);
    // A 404 carries no body, so its time would say nothing about serving a page.
    if (r.status != 200) state.SkipWithError("not 200");
  }
}
BENCHMARK_CAPTURE(BM_LocalRequest, root, "/")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LocalRequest, offline_js, "/offline.js")->Unit(benchmark::kMicrosecond);

void BM_Lookup(benchmark::State& state, const char* path) {
  // lookup decompresses into a new buffer on each call, so this times decoding as well as the map
  // search.
  for (auto _ : state) benchmark::DoNotOptimize(table().lookup(path));
}
BENCHMARK_CAPTURE(BM_Lookup, index_html, "/index.html")->Unit(benchmark::kMicrosecond);

void BM_Policy(benchmark::State& state) {
  // Gathered before the loop so that only building the policy is timed.
  const auto sources = table().hashSourcesFor("/index.html");
  for (auto _ : state)
    benchmark::DoNotOptimize(orvela::host::buildContentSecurityPolicy(policy(), sources));
}
BENCHMARK(BM_Policy)->Unit(benchmark::kMicrosecond);

}  // namespace
