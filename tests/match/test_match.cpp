// The matching component judged on the real engine's output: the levels it
// returns are run through VemoDo_Float and the response is measured at the
// band centres (and between them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "../alloc_count.h"
#include "match/fit.h"
#include "match_measure.h"

using namespace vemo_match_test;

namespace {

// The fit's own figure describes the engine's output.
constexpr double MODEL_AGREES_DB = 0.02;

// What each kind of case reaches at worst on each layout, measured (with a
// small margin). Where a figure is above the 0.25 dB the fit aims at, the
// target is beyond the bank: a band lifted by 12 dB spills into its
// neighbours' centres more than their cuts can take back (a cut's factor
// cannot go below -0.2522, the level map's floor), most at the ends of a
// layout; the 15-band layout's top two bands (14 and 16 kHz) are 0.19
// octave apart with 2/3-octave widths; preset 4 drops 9 dB between
// neighbours of the 1/3-octave layouts. The fit then reports the shortfall.
struct Ceiling {
    int bands, rate;
    double preset, singleBand, alternating, smooth;
    double smoothOvershoot;  // above the larger neighbouring target
};
const Ceiling CEILINGS[] = {
    {10, 44100, 0.55, 1.20, 0.05, 0.05, 0.2}, {10, 48000, 0.55, 1.20, 0.05, 0.05, 0.2},
    {15, 44100, 1.45, 3.75, 0.10, 0.45, 1.1}, {15, 48000, 1.45, 3.75, 0.10, 0.55, 1.1},
    {25, 44100, 1.90, 1.40, 0.05, 0.65, 5.3}, {25, 48000, 1.90, 1.70, 0.05, 0.60, 5.0},
    {31, 44100, 2.20, 1.55, 0.05, 0.15, 0.8}, {31, 48000, 2.20, 1.80, 0.05, 0.15, 0.8},
    {10, 22050, 0.65, 1.20, 0.05, 0.05, 0.4},
};

class MatchOnEngine : public ::testing::TestWithParam<Ceiling> {};

// Names the layouts in test listings (instead of the record's bytes).
void PrintTo(const Ceiling& c, std::ostream* os) {
    *os << c.bands << " bands at " << c.rate << " Hz";
}

std::string LayoutName(const ::testing::TestParamInfo<Ceiling>& info) {
    return std::to_string(info.param.bands) + "bands_" + std::to_string(info.param.rate);
}

}  // namespace

TEST_P(MatchOnEngine, WorstErrorPerKindOfCase) {
    const Ceiling& c = GetParam();
    double worst[4] = {0, 0, 0, 0}, overshoot = 0.0;
    int within = 0, total = 0;
    for (const Case& k : CasesFor(c.bands)) {
        SCOPED_TRACE(k.name);
        const bool smooth = k.kind == Kind::Smooth;
        const Measured m = MatchAndMeasure(c.bands, c.rate, k.targetDb, 0.0, smooth);
        ASSERT_NE(m.status, VEMO_MATCH_BAD_ARG);
        EXPECT_NEAR(m.worstErrorDb, m.reportedErrorDb, MODEL_AGREES_DB);
        EXPECT_EQ(m.status == VEMO_MATCH_OK, m.reportedErrorDb <= VEMO_MATCH_TOLERANCE_DB);
        const int i = static_cast<int>(k.kind);
        worst[i] = std::max(worst[i], m.worstErrorDb);
        if (smooth) overshoot = std::max(overshoot, m.worstOvershootDb);
        within += m.worstErrorDb <= VEMO_MATCH_TOLERANCE_DB;
        ++total;
    }
    std::printf(
        "%d bands at %d Hz: worst dB presets %.3f, single band %.3f, alternating %.3f, "
        "smooth %.3f (overshoot %.2f); %d of %d cases within %.2f dB\n",
        c.bands, c.rate, worst[0], worst[1], worst[2], worst[3], overshoot, within, total,
        VEMO_MATCH_TOLERANCE_DB);
    EXPECT_LE(worst[static_cast<int>(Kind::Preset)], c.preset);
    EXPECT_LE(worst[static_cast<int>(Kind::SingleBand)], c.singleBand);
    EXPECT_LE(worst[static_cast<int>(Kind::Alternating)], c.alternating);
    EXPECT_LE(worst[static_cast<int>(Kind::Smooth)], c.smooth);
    EXPECT_LE(overshoot, c.smoothOvershoot);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MatchOnEngine, ::testing::ValuesIn(CEILINGS), LayoutName);

// Cuts and moderate lifts of a single band are within the fit's tolerance on
// every layout; only lifts near +12 dB spill too far.
TEST(Match, SingleBandCutsAndHalfLiftsAreWithinTolerance) {
    for (const Layout& l : {Layout{10, 44100}, Layout{31, 48000}, Layout{10, 22050}}) {
        const std::vector<double> hz = Centres(l.bands, l.rate);
        for (double level : {-12.0, -6.0, 6.0})
            for (int b = 1; b + 1 < l.bands; b += 3) {
                std::vector<double> t(static_cast<size_t>(l.bands), 0.0);
                t[static_cast<size_t>(b)] = level;
                const Measured m = MatchAndMeasure(l.bands, l.rate, t);
                EXPECT_LE(m.worstErrorDb, VEMO_MATCH_TOLERANCE_DB)
                    << l.bands << " bands at " << l.rate << " Hz, band " << b + 1 << " at "
                    << level;
            }
    }
}

// Random smooth targets, every rate and layout, with an overall gain: the
// levels returned give, measured, the response the fit reported.
TEST(Match, RoundTripOfRandomSmoothTargets) {
    const int rates[] = {8000, 16000, 22050, 32000, 44100, 48000};
    const int counts[] = {10, 15, 25, 31};
    uint32_t seed = 20240611u;
    for (int i = 0; i < 24; ++i) {
        const int rate = rates[i % 6];
        const int bands = rate == 22050 ? 10 : counts[(i / 6) % 4];
        const double gain = Uniform(&seed, -10.0, 10.0);
        const std::vector<double> t = SmoothCurve(bands, seed += 17u, 4.0);
        SCOPED_TRACE(std::to_string(bands) + " bands at " + std::to_string(rate) + " Hz");
        const Measured m = MatchAndMeasure(bands, rate, t, gain);
        ASSERT_NE(m.status, VEMO_MATCH_BAD_ARG);
        EXPECT_NEAR(m.worstErrorDb, m.reportedErrorDb, MODEL_AGREES_DB);
        // Gentle curves (4 dB steps at most) are met on every layout but the
        // 15-band one, whose top two bands sit too close to differ by much.
        EXPECT_LE(m.worstErrorDb, bands == 15 ? 0.6 : VEMO_MATCH_TOLERANCE_DB);
    }
}

// The overall gain only moves the curve: the same shape with targetPreampDb
// or with the gain added to every target gives the same fit.
TEST(Match, OverallGainMovesTheCurve) {
    const std::vector<double> t = SmoothCurve(31, 99u);
    std::vector<double> shifted = t;
    for (double& x : shifted) x -= 6.0;
    const Measured a = MatchAndMeasure(31, 48000, t, -6.0);
    const Measured b = MatchAndMeasure(31, 48000, shifted, 0.0);
    EXPECT_NEAR(a.worstErrorDb, b.worstErrorDb, 1e-9);
    for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(a.centreDb[i], b.centreDb[i], 1e-6);
    EXPECT_NEAR(a.centreDb[10], t[10] - 6.0, VEMO_MATCH_TOLERANCE_DB);
}

// Targets beyond reach give the closest fit and say how far it is: levels
// inside their ranges, finite, and the error that the engine measures.
TEST(Match, UnreachableTargetsGiveTheBestFitAndItsError) {
    struct Far {
        const char* what;
        int bands, rate;
        std::vector<double> target;
        double preamp;
    };
    std::vector<double> zigzag(31), spike(10, -40.0), huge(15, 0.0);
    for (size_t b = 0; b < zigzag.size(); ++b) zigzag[b] = b % 2 ? -20.0 : 20.0;
    spike[4] = 40.0;
    huge[7] = 1e6;
    const Far cases[] = {
        {"+-20 dB zigzag on 1/3-octave bands", 31, 44100, zigzag, 0.0},
        {"80 dB spike", 10, 48000, spike, 0.0},
        {"a million dB", 15, 44100, huge, 0.0},
        {"overall gain far beyond the preamplifier", 10, 44100, std::vector<double>(10, 0.0),
         150.0},
    };
    for (const Far& f : cases) {
        SCOPED_TRACE(f.what);
        const Measured m = MatchAndMeasure(f.bands, f.rate, f.target, f.preamp);
        EXPECT_EQ(m.status, VEMO_MATCH_APPROXIMATE);
        EXPECT_GT(m.reportedErrorDb, VEMO_MATCH_TOLERANCE_DB);
        EXPECT_TRUE(std::isfinite(m.reportedErrorDb));
        EXPECT_GE(m.preampDb, VEMO_MATCH_PREAMP_LEVEL_MIN);
        EXPECT_LE(m.preampDb, VEMO_MATCH_PREAMP_LEVEL_MAX);
        for (double v : m.levels) {
            EXPECT_GE(v, VEMO_MATCH_BAND_LEVEL_MIN);
            EXPECT_LE(v, VEMO_MATCH_BAND_LEVEL_MAX);
        }
        // Measured on the engine, the error is the one reported (the
        // million-dB target's error is a million dB both ways).
        EXPECT_NEAR(m.worstErrorDb, m.reportedErrorDb,
                    MODEL_AGREES_DB * (1.0 + m.worstErrorDb * 1e-3));
    }
}

TEST(Match, RefusedArgumentsWriteNothing) {
    const double flat[31] = {};
    double nan[10] = {};
    nan[3] = std::nan("");
    double inf[10] = {};
    inf[9] = HUGE_VAL;
    struct Refused {
        const char* what;
        int bands, rate;
        double preamp;
        const double* target;
        bool nullPreamp, nullLevels;
    };
    const Refused cases[] = {
        {"no band", 0, 44100, 0.0, flat, false, false},
        {"a count without a layout", 12, 44100, 0.0, flat, false, false},
        {"more bands than any layout", 32, 44100, 0.0, flat, false, false},
        {"a negative count", -10, 44100, 0.0, flat, false, false},
        {"a rate the library refuses", 10, 11025, 0.0, flat, false, false},
        {"15 bands at 22050 Hz, which runs ten", 15, 22050, 0.0, flat, false, false},
        {"no targets", 10, 44100, 0.0, nullptr, false, false},
        {"nowhere for the preamplifier", 10, 44100, 0.0, flat, true, false},
        {"nowhere for the levels", 10, 44100, 0.0, flat, false, true},
        {"a NaN target", 10, 44100, 0.0, nan, false, false},
        {"an infinite target", 10, 44100, 0.0, inf, false, false},
        {"a NaN overall gain", 10, 44100, std::nan(""), flat, false, false},
        {"an infinite overall gain", 10, 44100, -HUGE_VAL, flat, false, false},
    };
    for (const Refused& r : cases) {
        SCOPED_TRACE(r.what);
        double preamp = 123.0, worst = 456.0;
        double levels[32];
        for (double& v : levels) v = 789.0;
        EXPECT_EQ(
            VemoMatchLevels(r.bands, r.rate, r.preamp, r.target, r.nullPreamp ? nullptr : &preamp,
                            r.nullLevels ? nullptr : levels, &worst),
            VEMO_MATCH_BAD_ARG);
        EXPECT_EQ(preamp, 123.0);
        EXPECT_EQ(worst, 456.0);
        for (double v : levels) EXPECT_EQ(v, 789.0);
    }
    // The worst error is optional.
    double preamp, levels[10];
    EXPECT_EQ(VemoMatchLevels(10, 44100, 0.0, flat, &preamp, levels, nullptr), VEMO_MATCH_OK);
}

// The levels are floats' values (the library rounds to float), and a flat
// target at 0 dB gives the library's flat levels back.
TEST(Match, LevelsAreFloatsAndFlatIsFlat) {
    const std::vector<double> t = SmoothCurve(25, 5u);
    double preamp, levels[25], worst;
    ASSERT_NE(VemoMatchLevels(25, 44100, -3.0, t.data(), &preamp, levels, &worst),
              VEMO_MATCH_BAD_ARG);
    EXPECT_EQ(static_cast<double>(static_cast<float>(preamp + 20.0)) - 20.0, preamp);
    for (double v : levels) EXPECT_EQ(static_cast<double>(static_cast<float>(v)), v);

    const double flat[10] = {};
    double flatLevels[10];
    ASSERT_EQ(VemoMatchLevels(10, 44100, 0.0, flat, &preamp, flatLevels, &worst), VEMO_MATCH_OK);
    EXPECT_NEAR(preamp, 0.0, 1e-3);
    for (double v : flatLevels) EXPECT_NEAR(v, 0.0, 1e-3);
    EXPECT_LT(worst, 1e-3);
}

// The function keeps no state: calls from many threads at once give every
// thread the same levels as a call alone.
TEST(Match, ThreadsGetTheSameLevels) {
    const std::vector<double> t = SmoothCurve(31, 77u);
    double preamp, levels[31], worst;
    VemoMatchLevels(31, 48000, 1.5, t.data(), &preamp, levels, &worst);
    std::vector<std::thread> threads;
    int mismatches[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n) {
                double p, l[31], w;
                VemoMatchLevels(31, 48000, 1.5, t.data(), &p, l, &w);
                mismatches[i] += p != preamp || w != worst;
                for (int b = 0; b < 31; ++b) mismatches[i] += l[b] != levels[b];
            }
        });
    for (std::thread& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

// Nothing is allocated: a plugin may call it when a control moves, and it
// needs no memory to work. With the first allocation failing (as on a heap
// without memory) a fit makes no allocator call and gives the levels it
// gives otherwise.
TEST(Match, AllocatesNothingAndNeedsNoMemory) {
    const std::vector<double> t = SmoothCurve(31, 3u);
    double preamp, levels[31], worst;
    const int status = VemoMatchLevels(31, 44100, 0.0, t.data(), &preamp, levels, &worst);
    ASSERT_NE(status, VEMO_MATCH_BAD_ARG);
    double preamp2, levels2[31], worst2;
    vemo_test::ResetAllocationCalls();
    vemo_test::FailAllocation(1);
    vemo_test::CountAllocations(true);
    const int status2 = VemoMatchLevels(31, 44100, 0.0, t.data(), &preamp2, levels2, &worst2);
    vemo_test::CountAllocations(false);
    EXPECT_EQ(vemo_test::AllocationCalls(), 0);
    vemo_test::ResetAllocationCalls();
    EXPECT_EQ(status2, status);
    EXPECT_EQ(preamp2, preamp);
    EXPECT_EQ(worst2, worst);
    for (int b = 0; b < 31; ++b) EXPECT_EQ(levels2[b], levels[b]) << "band " << b;
}

// A fit spread over many calls with small budgets (as the plugin runs it)
// takes the same steps as the fit at once and gives the same levels.
TEST(Match, FitInStepsEqualsFitAtOnce) {
    for (const Layout& l : {Layout{10, 44100}, Layout{31, 48000}}) {
        for (const Case& c : CasesFor(l.bands, 2)) {
            if (c.kind == Kind::SingleBand && c.name.find(" 1 at") == std::string::npos) continue;
            SCOPED_TRACE(c.name);
            vemo::match::FitProblem pb;
            ASSERT_TRUE(vemo::match::SetUpLayout(l.bands, l.rate, &pb));
            vemo::match::SetTargets(0.0, c.targetDb.data(), &pb);
            vemo::match::FitResult once;
            vemo::match::Fit(pb, &once);
            for (int budget : {1, 3, 16}) {
                vemo::match::FitJob job;
                vemo::match::BeginFit(pb, &job);
                int calls = 0;
                while (!vemo::match::ContinueFit(pb, &job, budget)) ++calls;
                ASSERT_LE(calls, VEMO_MATCH_MAX_ITERATIONS / budget + 1);
                EXPECT_EQ(job.result.preampLevel, once.preampLevel);
                for (int b = 0; b < l.bands; ++b)
                    EXPECT_EQ(job.result.bandLevel[b], once.bandLevel[b]);
                EXPECT_EQ(job.result.evaluations, once.evaluations);
            }
        }
    }
}
