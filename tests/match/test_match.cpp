// The matching component judged on the real engine's output: the levels it
// returns are run through VemoDo_Float and the response is measured at the
// band centres (and between them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "../alloc_count.h"
#include "interface/level_maps.h"
#include "match/fit.h"
#include "match_measure.h"

using namespace vemo_match_test;

namespace {

// The fit's own figure describes the engine's output. Where the fit cancels
// most of the direct path with a band near the floor of its map, the
// engine's float rounding shows, up to about 0.03 dB.
constexpr double MODEL_AGREES_DB = 0.03;

// What each kind of case reaches at worst on each layout, measured (with a
// small margin). Where a figure is above the 0.25 dB tolerance the target is
// beyond the bank (the fit proves it where it says so): a band lifted by 12
// dB spills into its neighbours' centres more than their cuts can take back
// (a cut's factor cannot go below -0.2502, the level map's floor at -60),
// most at the ends of a layout; the 15-band layout's top two bands (14 and
// 16 kHz) are 0.19 octave apart with 2/3-octave widths; preset 4 drops 9 dB
// between neighbours of the 1/3-octave layouts.
struct Ceiling {
    int bands, rate;
    double preset, singleBand, alternating, smooth;
    double smoothOvershoot;  // above the larger neighbouring target
};
const Ceiling CEILINGS[] = {
    {10, 44100, 0.40, 0.92, 0.03, 0.03, 0.2}, {10, 48000, 0.40, 0.92, 0.03, 0.03, 0.2},
    {15, 44100, 1.00, 2.55, 0.03, 0.40, 1.1}, {15, 48000, 1.00, 2.72, 0.03, 0.48, 1.1},
    {25, 44100, 1.25, 0.98, 0.03, 0.40, 5.3}, {25, 48000, 1.25, 1.20, 0.03, 0.40, 5.0},
    {31, 44100, 1.40, 1.10, 0.03, 0.03, 0.8}, {31, 48000, 1.45, 1.28, 0.03, 0.03, 0.8},
    {10, 22050, 0.47, 0.64, 0.03, 0.03, 0.4},
};

class MatchOnEngine : public ::testing::TestWithParam<Ceiling> {};

// Names the layouts in test listings (instead of the record's bytes).
void PrintTo(const Ceiling& c, std::ostream* os) {
    *os << c.bands << " bands at " << c.rate << " Hz";
}

std::string LayoutName(const ::testing::TestParamInfo<Ceiling>& info) {
    return std::to_string(info.param.bands) + "bands_" + std::to_string(info.param.rate);
}

// The status says what the figures say: OK within the tolerance, beyond
// only with a bound above it (and no bound above what the levels reach).
void ExpectHonest(const Measured& m) {
    EXPECT_EQ(m.status == VEMO_MATCH_OK, m.reportedErrorDb <= VEMO_MATCH_TOLERANCE_DB);
    EXPECT_EQ(m.status == VEMO_MATCH_BEYOND,
              m.reportedErrorDb > VEMO_MATCH_TOLERANCE_DB && m.boundDb > VEMO_MATCH_TOLERANCE_DB);
    EXPECT_LE(m.boundDb, m.reportedErrorDb + 1e-9);
    EXPECT_GE(m.boundDb, 0.0);
}

}  // namespace

TEST_P(MatchOnEngine, WorstErrorPerKindOfCase) {
    const Ceiling& c = GetParam();
    double worst[4] = {0, 0, 0, 0}, overshoot = 0.0;
    int within = 0, beyond = 0, total = 0;
    for (const Case& k : CasesFor(c.bands)) {
        SCOPED_TRACE(k.name);
        const bool smooth = k.kind == Kind::Smooth;
        const Measured m = MatchAndMeasure(c.bands, c.rate, k.targetDb, 0.0, smooth);
        ASSERT_NE(m.status, VEMO_MATCH_BAD_ARG);
        EXPECT_NEAR(m.worstErrorDb, m.reportedErrorDb, MODEL_AGREES_DB);
        ExpectHonest(m);
        const int i = static_cast<int>(k.kind);
        worst[i] = std::max(worst[i], m.worstErrorDb);
        if (smooth) overshoot = std::max(overshoot, m.worstOvershootDb);
        within += m.status == VEMO_MATCH_OK;
        beyond += m.status == VEMO_MATCH_BEYOND;
        ++total;
    }
    std::printf(
        "%d bands at %d Hz: worst dB presets %.3f, single band %.3f, alternating %.3f, "
        "smooth %.3f (overshoot %.2f); of %d cases %d within %.2f dB, %d proven beyond\n",
        c.bands, c.rate, worst[0], worst[1], worst[2], worst[3], overshoot, total, within,
        VEMO_MATCH_TOLERANCE_DB, beyond);
    EXPECT_LE(worst[static_cast<int>(Kind::Preset)], c.preset);
    EXPECT_LE(worst[static_cast<int>(Kind::SingleBand)], c.singleBand);
    EXPECT_LE(worst[static_cast<int>(Kind::Alternating)], c.alternating);
    EXPECT_LE(worst[static_cast<int>(Kind::Smooth)], c.smooth);
    EXPECT_LE(overshoot, c.smoothOvershoot);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MatchOnEngine, ::testing::ValuesIn(CEILINGS), LayoutName);

// The hard cases with the best worst error an independent minimax search
// reaches (the same float coefficients and level maps, the same bounds),
// and the limits proven for them: the fit comes within 0.02 dB of the best,
// says "beyond" only where the best is above the tolerance, and proves it
// there.
TEST(Match, HardCasesWithinTwoHundredthsOfTheBest) {
    struct Hard {
        const char* what;
        int bands, rate;
        std::vector<double> target;
        double best;      // the independent search's
        double provenDb;  // the bound it must prove (0: none asked for)
    };
    auto one = [](int bands, int band, double db) {
        std::vector<double> t(static_cast<size_t>(bands), 0.0);
        t[static_cast<size_t>(band - 1)] = db;
        return t;
    };
    auto preset4 = [](int bands) {
        std::vector<double> t(static_cast<size_t>(bands), 0.0);
        for (int b = 0; b < bands && b < vemo::PRESET_BANDS; ++b) t[b] = vemo::PRESET_LEVELS[4][b];
        return t;
    };
    std::vector<double> pair = one(15, 14, 6.0);
    pair[14] = -6.0;
    const Hard cases[] = {
        {"10 bands, band 3 at +12", 10, 44100, one(10, 3, 12.0), 0.13, 0.0},
        {"10 bands, band 8 at +12", 10, 44100, one(10, 8, 12.0), 0.03, 0.0},
        {"10 bands, band 1 at +12", 10, 44100, one(10, 1, 12.0), 0.88, 0.86},
        {"10 bands, preset 4 as dB", 10, 44100, preset4(10), 0.37, 0.25},
        {"31 bands, preset 4 as dB", 31, 44100, preset4(31), 1.39, 0.0},
        {"15 bands, 14 kHz +6 and 16 kHz -6", 15, 44100, pair, 1.47, 0.25},
        {"15 bands, 14 kHz at +12", 15, 44100, one(15, 14, 12.0), 2.51, 2.2},
        {"15 bands, 16 kHz at +12", 15, 44100, one(15, 15, 12.0), 2.23, 2.2},
    };
    for (const Hard& h : cases) {
        SCOPED_TRACE(h.what);
        const Measured m = MatchAndMeasure(h.bands, h.rate, h.target);
        std::printf("%s: worst %.3f dB, proven %.3f dB\n", h.what, m.reportedErrorDb, m.boundDb);
        EXPECT_LE(m.reportedErrorDb, h.best + 0.02);
        ExpectHonest(m);
        if (h.best + 0.02 <= VEMO_MATCH_TOLERANCE_DB) {
            EXPECT_EQ(m.status, VEMO_MATCH_OK);
        }
        if (h.provenDb > 0.0) {
            EXPECT_EQ(m.status, VEMO_MATCH_BEYOND);
            EXPECT_GE(m.boundDb, h.provenDb);
        }
    }
}

// The minimax setting is a local optimum: no small move of the factors
// lowers its spread of ratios; and the levels reported (the least-squares
// fit held near it) are within 0.02 dB of it.
TEST(Match, NoSmallMoveLowersTheWorstError) {
    static vemo::match::LayoutFit fit;
    uint32_t seed = 77u;
    for (int band : {1, 3, 8}) {
        SCOPED_TRACE("band " + std::to_string(band) + " at +12");
        std::vector<double> t(10, 0.0);
        t[static_cast<size_t>(band - 1)] = 12.0;
        vemo::match::LayoutProblem pb;
        ASSERT_TRUE(vemo::match::SetUpLayout(10, 44100, &pb));
        vemo::match::SetTargets(0.0, t.data(), &pb);
        vemo::match::FitResult result;
        vemo::match::Fit(pb, &fit, &result);
        const vemo::match::MinimaxJob& mm = fit.job.minimax;
        EXPECT_LE(result.worstErrorDb, mm.bestDb + 0.02);
        for (int trial = 0; trial < 400; ++trial) {
            double x[vemo::match::MAX_UNKNOWNS];
            const double size = trial < 200 ? 1e-4 : 1e-2;
            x[0] = mm.best[0] * (1.0 + size * Uniform(&seed, -1.0, 1.0));
            // Each band factor within its range: 4 G_min x_0 .. 4 G_max x_0.
            const double low = 4.0 * vemo::BAND_SCALE *
                               std::expm1(vemo::BAND_RATE * VEMO_MATCH_BAND_LEVEL_MIN) * x[0];
            for (int k = 1; k <= 10; ++k)
                x[k] = std::fmax(low, mm.best[k] + size * mm.best[0] * Uniform(&seed, -1.0, 1.0));
            EXPECT_GE(vemo::match::SpreadDb(mm, x), mm.bestDb - 1e-6);
        }
    }
}

// Where the least-squares fit does not stand, the tie-break may spend the
// slack at the centres on a response that rises less between them: on the
// 25-band layout's hardest smooth curve (no band between 20 and 31.5 Hz) the
// levels are within 0.015 dB of the best setting and rise at least 0.1 dB
// less above the larger neighbouring target than the held least-squares
// fit, measured at seven points between each pair of centres.
TEST(Match, TheTieBreakSpendsTheSlackOnLessRiseBetweenCentres) {
    static vemo::match::LayoutFit fit;
    vemo::match::LayoutProblem pb;
    ASSERT_TRUE(vemo::match::SetUpLayout(25, 44100, &pb));
    const vemo::match::PointSet set = pb.View();
    auto rise = [&](const vemo::match::FitResult& r) {
        double most = -HUGE_VAL;
        for (int b = 0; b + 1 < set.bands; ++b) {
            const double top = std::max(set.point[b].targetDb, set.point[b + 1].targetDb);
            for (int i = 1; i <= 7; ++i) {
                const double w = set.point[b].omega *
                                 std::pow(set.point[b + 1].omega / set.point[b].omega, i / 8.0);
                most = std::max(most,
                                vemo::match::ModelDbAt(set, r.preampLevel, r.bandLevel, w) - top);
            }
        }
        return most;
    };
    for (const Case& c : CasesFor(25)) {
        if (c.name != "smooth 6") continue;
        vemo::match::SetTargets(0.0, c.targetDb.data(), &pb);
        vemo::match::FitResult result;
        vemo::match::Fit(pb, &fit, &result);
        EXPECT_LE(result.worstErrorDb, fit.job.minimax.bestDb + 0.015 + 1e-9);
        EXPECT_GT(result.worstErrorDb, fit.job.held.worstErrorDb);
        EXPECT_LT(rise(result), rise(fit.job.held) - 0.1);
        EXPECT_LT(rise(result), 5.3);
    }
}

// The work is bounded by VEMO_MATCH_MAX_WORK, on the cases of each layout
// that take most (as build/bench/vemo_match_bench finds them).
TEST(Match, WorkWithinTheBound) {
    static vemo::match::LayoutFit fit;
    struct Hardest {
        Layout layout;
        const char* name;
    };
    for (const Hardest& h :
         {Hardest{{10, 44100}, "band 4 at 12"}, Hardest{{25, 44100}, "band 23 at 12"},
          Hardest{{31, 44100}, "band 7 at 12"}}) {
        SCOPED_TRACE(h.name);
        for (const Case& c : CasesFor(h.layout.bands, 0)) {
            if (c.name != h.name) continue;
            vemo::match::LayoutProblem pb;
            ASSERT_TRUE(vemo::match::SetUpLayout(h.layout.bands, h.layout.rate, &pb));
            vemo::match::SetTargets(0.0, c.targetDb.data(), &pb);
            vemo::match::BeginFit(pb, &fit);
            EXPECT_TRUE(vemo::match::ContinueFit(&fit.job, VEMO_MATCH_MAX_WORK));
            EXPECT_LE(fit.job.work, VEMO_MATCH_MAX_WORK);
        }
    }
}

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
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_NEAR(a.centreDb[i], b.centreDb[i], 1e-6);
        EXPECT_NEAR(a.centreDb[i], t[i] - 6.0, a.reportedErrorDb + MODEL_AGREES_DB);
    }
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
        EXPECT_TRUE(m.status == VEMO_MATCH_APPROXIMATE || m.status == VEMO_MATCH_BEYOND);
        EXPECT_GT(m.reportedErrorDb, VEMO_MATCH_TOLERANCE_DB);
        EXPECT_TRUE(std::isfinite(m.reportedErrorDb));
        ExpectHonest(m);
        EXPECT_GE(m.preampDb, VEMO_MATCH_PREAMP_LEVEL_MIN);
        EXPECT_LE(m.preampDb, VEMO_MATCH_PREAMP_LEVEL_MAX);
        for (double v : m.levels) {
            EXPECT_GE(v, VEMO_MATCH_BAND_LEVEL_MIN);
            EXPECT_LE(v, VEMO_MATCH_BAND_LEVEL_MAX);
        }
        // Measured on the engine, the error is the one reported (the
        // million-dB target's error is a million dB both ways). The zigzag's
        // closest fit lifts everything by 38 dB with the preamplifier and
        // cuts every other band to about -37: its float output's rounding,
        // 58 dB above the response it leaves, is what the measurement sees.
        if (m.preampDb < 30.0) {
            EXPECT_NEAR(m.worstErrorDb, m.reportedErrorDb,
                        MODEL_AGREES_DB * (1.0 + m.worstErrorDb * 1e-3));
        }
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
    static vemo::match::LayoutFit once, steps;
    for (const Layout& l : {Layout{10, 44100}, Layout{31, 48000}}) {
        for (const Case& c : CasesFor(l.bands, 2)) {
            if (c.kind == Kind::SingleBand && c.name.find(" 1 at") == std::string::npos) continue;
            SCOPED_TRACE(c.name);
            vemo::match::LayoutProblem pb;
            ASSERT_TRUE(vemo::match::SetUpLayout(l.bands, l.rate, &pb));
            vemo::match::SetTargets(0.0, c.targetDb.data(), &pb);
            vemo::match::FitResult whole;
            vemo::match::Fit(pb, &once, &whole);
            for (long budget : {1L, 3L, 160L}) {
                vemo::match::BeginFit(pb, &steps);
                long calls = 0;
                while (!vemo::match::ContinueFit(&steps.job, budget)) ++calls;
                ASSERT_LE(calls, vemo::match::MAX_FIT_WORK / budget + 1);
                EXPECT_EQ(steps.job.result.preampLevel, whole.preampLevel);
                for (int b = 0; b < l.bands; ++b)
                    EXPECT_EQ(steps.job.result.bandLevel[b], whole.bandLevel[b]);
                EXPECT_EQ(steps.job.result.work, whole.work);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Whole curves.

namespace {

// A curve the bands can make: the engine's response to some levels, at
// 1/24-octave steps over the range compared (closer than the fit fills in).
void ReachableCurve(int bands, int rate, std::vector<double>* hz, std::vector<double>* db) {
    std::vector<double> levels(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b) levels[static_cast<size_t>(b)] = 6.0 * std::sin(0.7 * b);
    const std::vector<double> h = ImpulseResponse(bands, rate, -2.0, levels);
    for (double f = 20.0; f < 0.45 * rate; f *= std::pow(2.0, 1.0 / 24.0)) hz->push_back(f);
    hz->push_back(0.45 * rate);
    for (double f : *hz) db->push_back(ResponseDbAt(h, f, rate));
}

struct CurveFit {
    int status;
    double preamp;
    std::vector<double> levels;
    VemoMatchReport report;
};

CurveFit FitCurve(int bands, int rate, const std::vector<double>& hz, const std::vector<double>& db,
                  int fit, double gain = 0.0) {
    CurveFit c;
    c.levels.assign(static_cast<size_t>(bands), 0.0);
    c.status = VemoMatchCurve(bands, rate, gain, static_cast<int>(hz.size()), hz.data(), db.data(),
                              fit, &c.preamp, c.levels.data(), &c.report);
    return c;
}

}  // namespace

// A curve made by the bands themselves is met, by either fit, and the
// engine's response to the levels found follows it.
TEST(MatchCurve, ACurveTheBandsCanMakeIsMet) {
    for (const Layout& l : {Layout{10, 44100}, Layout{31, 48000}}) {
        SCOPED_TRACE(std::to_string(l.bands) + " bands");
        std::vector<double> hz, db;
        ReachableCurve(l.bands, l.rate, &hz, &db);
        for (int fit : {VEMO_MATCH_MINIMAX, VEMO_MATCH_RMS}) {
            const CurveFit c = FitCurve(l.bands, l.rate, hz, db, fit);
            ASSERT_EQ(c.status, VEMO_MATCH_OK);
            EXPECT_LT(c.report.worstErrorDb, 0.1);
            EXPECT_LE(c.report.rmsErrorDb, c.report.worstErrorDb);
            const std::vector<double> h = ImpulseResponse(l.bands, l.rate, c.preamp, c.levels);
            for (size_t i = 0; i < hz.size(); i += 7)
                EXPECT_NEAR(ResponseDbAt(h, hz[i], l.rate), db[i], 0.1 + MODEL_AGREES_DB);
        }
    }
}

// Minimax has the least worst error, RMS the least RMS error; the overall
// gain moves the curve; a curve of many more points than the fit compares
// at still fits.
TEST(MatchCurve, EachFitIsBestAtItsOwnFigure) {
    // A headphone correction's shape: bass shelf, presence dip, treble roll-off.
    const std::vector<double> hz = {20,   50,   100,  200,  500,   1000,
                                    2000, 3000, 5000, 8000, 12000, 20000};
    const std::vector<double> db = {6, 5.5, 4, 1.5, 0, 0, 2, 4, 1, -2, -4, -8};
    for (const Layout& l : {Layout{10, 44100}, Layout{31, 44100}}) {
        SCOPED_TRACE(std::to_string(l.bands) + " bands");
        const CurveFit worst = FitCurve(l.bands, l.rate, hz, db, VEMO_MATCH_MINIMAX);
        const CurveFit rms = FitCurve(l.bands, l.rate, hz, db, VEMO_MATCH_RMS);
        ASSERT_GE(worst.status, 0);
        ASSERT_GE(rms.status, 0);
        EXPECT_LE(worst.report.worstErrorDb, rms.report.worstErrorDb + 1e-9);
        EXPECT_LE(rms.report.rmsErrorDb, worst.report.rmsErrorDb + 1e-9);
        EXPECT_EQ(rms.report.boundDb, 0.0);
        std::vector<double> lower = db;
        for (double& v : lower) v -= 5.0;
        const CurveFit moved = FitCurve(l.bands, l.rate, hz, lower, VEMO_MATCH_MINIMAX, 5.0);
        EXPECT_NEAR(moved.report.worstErrorDb, worst.report.worstErrorDb, 1e-6);
    }
    // 2000 points (a measurement's linear grid) fit as 512.
    std::vector<double> dense, denseDb;
    for (int i = 1; i <= 2000; ++i) {
        dense.push_back(i * 11.0);
        denseDb.push_back(3.0 * std::sin(std::log(i * 11.0)));
    }
    const CurveFit c = FitCurve(31, 48000, dense, denseDb, VEMO_MATCH_MINIMAX);
    ASSERT_GE(c.status, 0);
    EXPECT_LT(c.report.worstErrorDb, 0.5);
}

TEST(MatchCurve, RefusedCurvesWriteNothing) {
    const double nan = std::nan("");
    struct Refused {
        const char* what;
        std::vector<double> hz, db;
        int count, fit, bands;
    };
    const Refused cases[] = {
        {"no points", {}, {}, 0, VEMO_MATCH_MINIMAX, 10},
        {"a negative count", {100}, {0}, -1, VEMO_MATCH_MINIMAX, 10},
        {"frequencies falling", {100, 50}, {0, 1}, 2, VEMO_MATCH_MINIMAX, 10},
        {"a frequency twice", {100, 100}, {0, 1}, 2, VEMO_MATCH_MINIMAX, 10},
        {"a frequency of 0", {0, 100}, {0, 1}, 2, VEMO_MATCH_MINIMAX, 10},
        {"a NaN level", {100, 200}, {0, nan}, 2, VEMO_MATCH_MINIMAX, 10},
        {"a NaN frequency", {nan, 200}, {0, 1}, 2, VEMO_MATCH_MINIMAX, 10},
        {"an infinite frequency", {100, HUGE_VAL}, {0, 1}, 2, VEMO_MATCH_MINIMAX, 10},
        {"an unknown fit", {100}, {0}, 1, 7, 10},
        {"a count without a layout", {100}, {0}, 1, VEMO_MATCH_MINIMAX, 12},
    };
    for (const Refused& r : cases) {
        SCOPED_TRACE(r.what);
        double preamp = 123.0, levels[31];
        for (double& v : levels) v = 789.0;
        VemoMatchReport report{456.0, 456.0, 456.0};
        EXPECT_EQ(VemoMatchCurve(r.bands, 44100, 0.0, r.count, r.hz.data(), r.db.data(), r.fit,
                                 &preamp, levels, &report),
                  VEMO_MATCH_BAD_ARG);
        EXPECT_EQ(preamp, 123.0);
        EXPECT_EQ(report.worstErrorDb, 456.0);
        for (double v : levels) EXPECT_EQ(v, 789.0);
    }
    const double hz[] = {100}, db[] = {0};
    double preamp, levels[10];
    EXPECT_EQ(VemoMatchCurve(10, 44100, 0.0, 1, nullptr, db, 0, &preamp, levels, nullptr),
              VEMO_MATCH_BAD_ARG);
    EXPECT_EQ(VemoMatchCurve(10, 44100, 0.0, 1, hz, nullptr, 0, &preamp, levels, nullptr),
              VEMO_MATCH_BAD_ARG);
    // One point is a flat curve; the report is optional.
    EXPECT_EQ(VemoMatchCurve(10, 44100, 0.0, 1, hz, db, 0, &preamp, levels, nullptr),
              VEMO_MATCH_OK);
}
