// The cost of a fit, per layout, over the cases of tests/match (presets,
// single bands, alternating, smooth curves): VemoMatchLevels on every case
// (per_case, the mean per call, is what a plugin pays on a control change
// on average), on the case of the layout that takes the most work (the
// worst case), and VemoMatchCurve on a headphone-correction curve (minimax,
// RMS).
//
//   vemo_match_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <vector>

#include "match/fit.h"
#include "match_cases.h"
#include "vemo_match.h"

using namespace vemo_match_test;

namespace {

// One iteration fits every case once; `per_case` is the mean time of one.
void BM_Match(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    const std::vector<Case> cases = CasesFor(bands);
    double preamp, levels[VEMO_MATCH_MAX_BANDS], worst;
    for (auto _ : state) {
        for (const Case& c : cases)
            benchmark::DoNotOptimize(
                VemoMatchLevels(bands, rate, 0.0, c.targetDb.data(), &preamp, levels, &worst));
        benchmark::ClobberMemory();
    }
    state.counters["per_case"] = benchmark::Counter(
        static_cast<double>(cases.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(cases.size()) + " cases");
}

// The case of the layout whose fit takes the most units of work.
const Case& Hardest(int bands, int rate, const std::vector<Case>& cases, long* work) {
    static vemo::match::LayoutFit fit;
    size_t hardest = 0;
    *work = -1;
    for (size_t i = 0; i < cases.size(); ++i) {
        vemo::match::LayoutProblem pb;
        vemo::match::SetUpLayout(bands, rate, &pb);
        vemo::match::SetTargets(0.0, cases[i].targetDb.data(), &pb);
        vemo::match::FitResult r;
        vemo::match::Fit(pb, &fit, &r);
        if (r.work > *work) {
            *work = r.work;
            hardest = i;
        }
    }
    return cases[hardest];
}

void BM_MatchHardest(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    const std::vector<Case> cases = CasesFor(bands);
    long work;
    const Case& c = Hardest(bands, rate, cases, &work);
    double preamp, levels[VEMO_MATCH_MAX_BANDS], worst;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            VemoMatchLevels(bands, rate, 0.0, c.targetDb.data(), &preamp, levels, &worst));
        benchmark::ClobberMemory();
    }
    state.SetLabel(c.name + ", " + std::to_string(work) + " units");
}

void BM_MatchCurve(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const int fit = static_cast<int>(state.range(1));
    const double hz[] = {20, 50, 100, 200, 500, 1000, 2000, 3000, 5000, 8000, 12000, 20000};
    const double db[] = {6, 5.5, 4, 1.5, 0, 0, 2, 4, 1, -2, -4, -8};
    double preamp, levels[VEMO_MATCH_MAX_BANDS];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            VemoMatchCurve(bands, 44100, 0.0, 12, hz, db, fit, &preamp, levels, nullptr));
        benchmark::ClobberMemory();
    }
    state.SetLabel(fit == VEMO_MATCH_RMS ? "rms" : "minimax");
}

void Layouts(benchmark::internal::Benchmark* b) {
    for (const Layout& l : LAYOUTS) b->Args({l.bands, l.rate});
}

void Curves(benchmark::internal::Benchmark* b) {
    for (int bands : {10, 15, 25, 31})
        for (int fit : {VEMO_MATCH_MINIMAX, VEMO_MATCH_RMS}) b->Args({bands, fit});
}

}  // namespace

BENCHMARK(BM_Match)->Apply(Layouts)->Unit(benchmark::kMillisecond)->ArgNames({"bands", "rate"});
BENCHMARK(BM_MatchHardest)
    ->Apply(Layouts)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"bands", "rate"});
BENCHMARK(BM_MatchCurve)->Apply(Curves)->Unit(benchmark::kMillisecond)->ArgNames({"bands", "fit"});

BENCHMARK_MAIN();
