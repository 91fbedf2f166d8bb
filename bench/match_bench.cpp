// The cost of one VemoMatchLevels call, per layout, over the cases of
// tests/match (presets, single bands, alternating, smooth curves), taken in
// turn: the mean per call is what a plugin pays on a control change.
//
//   vemo_match_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <vector>

#include "match_cases.h"
#include "vemo_match.h"

using namespace vemo_match_test;

namespace {

void BM_Match(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    const std::vector<Case> cases = CasesFor(bands);
    double preamp, levels[VEMO_MATCH_MAX_BANDS], worst;
    size_t i = 0;
    for (auto _ : state) {
        const Case& c = cases[i++ % cases.size()];
        benchmark::DoNotOptimize(
            VemoMatchLevels(bands, rate, 0.0, c.targetDb.data(), &preamp, levels, &worst));
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(cases.size()) + " cases in turn");
}

void Layouts(benchmark::internal::Benchmark* b) {
    for (const Layout& l : LAYOUTS) b->Args({l.bands, l.rate});
}

}  // namespace

BENCHMARK(BM_Match)->Apply(Layouts)->Unit(benchmark::kMicrosecond)->ArgNames({"bands", "rate"});

BENCHMARK_MAIN();
