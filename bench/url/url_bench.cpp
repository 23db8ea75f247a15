// URL parser throughput. BM_WptInputs parses every input of the shared WPT urltestdata.json
// (against its base, when it has one) per iteration; items_per_second is URLs per second.
// The data path is ${ORVELA_SHARED_DIR}, overridden by the environment variable ORVELA_SHARED.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/url/url.h"

namespace {

// base is an index rather than a pointer because bases can reallocate while the corpus loads.
struct Case {
  std::string input;
  int base = -1;  // index into Corpus::bases
};

// A non-empty error means that loading stopped early and cases is empty.
struct Corpus {
  std::vector<orvela::host::Url> bases;
  std::vector<Case> cases;
  std::string error;
};

// Loads on the first call and keeps the result. A missing file or malformed JSON is recorded in
// error, which the benchmark reports.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    const char* env = std::getenv("ORVELA_SHARED");
    // An empty ORVELA_SHARED counts as unset.
    std::string dir = env != nullptr && *env != '\0' ? env : ORVELA_SHARED_DIR_DEFAULT;
    std::string path = dir + "/testdata/wpt/urltestdata.json";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      c.error = path + " not found (set ORVELA_SHARED)";
      return c;
    }
    std::stringstream text;
    text << file.rdbuf();
    // The last argument turns parse exceptions off; malformed text gives a discarded value
    // instead.
    auto data = nlohmann::json::parse(text.str(), nullptr, false);
    if (data.is_discarded() || !data.is_array()) {
      c.error = path + " is not a JSON array";
      return c;
    }
    std::vector<std::string> baseTexts;
    for (const auto& test : data) {
      // The WPT array holds comment strings between its test objects.
      if (!test.is_object()) continue;
      Case k;
      k.input = test["input"].get<std::string>();
      if (test.contains("base") && test["base"].is_string()) {
        std::string b = test["base"].get<std::string>();
        auto parsed = orvela::host::parseUrl(b);
        // Drops the whole case: parsing the input without its base would measure something else.
        if (!parsed) continue;
        int index = -1;
        // baseTexts and bases grow together, so a position in one is valid in the other. Bases A,
        // B, A get indexes 0, 1, 0, and A is stored once.
        for (size_t i = 0; i < baseTexts.size(); ++i) {
          if (baseTexts[i] == b) index = static_cast<int>(i);
        }
        if (index < 0) {
          index = static_cast<int>(c.bases.size());
          baseTexts.push_back(b);
          c.bases.push_back(*parsed);
        }
        k.base = index;
      }
      c.cases.push_back(std::move(k));
    }
    return c;
  }();
  return c;
}

void BM_WptInputs(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  // Counts input text only; base texts do not enter the byte rate.
  size_t bytes = 0;
  for (const auto& k : c.cases) bytes += k.input.size();
  for (auto _ : state) {
    for (const auto& k : c.cases) {
      // The pointer stays valid because the corpus no longer changes once loaded.
      auto url = orvela::host::parseUrl(k.input, k.base >= 0 ? &c.bases[k.base] : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  // One iteration covers the whole corpus: 10 iterations over 800 cases count as 8000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.cases.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WptInputs);

// A typical absolute URL of the kind the program opens, for comparison.
void BM_TypicalAbsolute(benchmark::State& state) {
  const std::string input = "https://app.orvela.com.br/inicio/painel?aba=resumo&ano=2024#topo";
  for (auto _ : state) {
    auto url = orvela::host::parseUrl(input);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TypicalAbsolute);

// A relative reference against a base.
void BM_TypicalRelative(benchmark::State& state) {
  // Parsed once, outside the loop, so only resolving the reference is timed. Dereferencing base
  // below requires this literal to parse.
  auto base = orvela::host::parseUrl("https://app.orvela.com.br/inicio/painel?aba=resumo");
  const std::string input = "../relatorios/2024/anual.html?formato=pdf";
  for (auto _ : state) {
    auto url = orvela::host::parseUrl(input, &*base);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TypicalRelative);

}  // namespace

BENCHMARK_MAIN();
