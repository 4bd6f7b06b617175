// Throughput of the URL parser on the inputs of the Web Platform Tests URL
// suite, each parsed against its base as `new URL(input, base)` does.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/core/url.hpp"
#include "support/json_text.hpp"

namespace {

// Entries that are not objects are skipped. A missing or null "base" leaves the optional empty,
// which is distinct from an empty base string.
std::vector<std::pair<std::string, std::optional<std::string>>> load_inputs() {
  std::ifstream in(ORVALIS_URL_TESTDATA);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::pair<std::string, std::optional<std::string>>> inputs;
  // Lone surrogates are replaced before parsing because nlohmann::json throws on them.
  for (const auto& item : nlohmann::json::parse(orvalis::testing::replace_lone_surrogates(text))) {
    if (!item.is_object()) continue;
    std::optional<std::string> base;
    if (item.contains("base") && item["base"].is_string()) base = item["base"];
    inputs.emplace_back(item["input"].get<std::string>(), base);
  }
  return inputs;
}

void BM_ParseWptInputs(benchmark::State& state) {
  // Static, so the file is read once even when the library calls this function repeatedly to
  // settle the iteration count, and outside the timed loop.
  static const auto inputs = load_inputs();
  std::size_t bytes = 0;
  // Only the inputs count towards the byte rate, not the bases.
  for (const auto& [input, base] : inputs) bytes += input.size();
  for (auto _ : state) {
    for (const auto& [input, base] : inputs) {
      auto url = base ? orvalis::Url::parse(input, *base) : orvalis::Url::parse(input);
      // Keeps the compiler from dropping a parse whose result is otherwise unused.
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseWptInputs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
