// The extended rates (88200, 96000, 176400, 192000 Hz) through the layers'
// creation entry (interface/extended_init.h): the library itself still
// refuses them and keeps its table; the entry is VemoInit at the library's
// rates; at an extended rate its context is the listing rate's with the
// layout designed at the true rate; and the response, measured on the
// engine, is the listing rate's where the two designs are alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "design/band_sets.h"
#include "design/band_table.h"
#include "design/extended_band_sets.h"
#include "interface/preset_table.h"
#include "test_support.h"

using vemo::BandCoeffs;
using vemo_test::FreshContext;
using vemo_test::FreshContextAnyRate;

namespace {

bool SameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

const int REFUSED_RATES[] = {0, -1, 11025, 12000, 24000, 44101, 64000, 352800, 384000};

}  // namespace

TEST(ExtendedRates, TheLibraryStillRefusesThem) {
    for (int rate : vemo::EXTENDED_SAMPLE_RATES)
        for (int bands : {10, 31}) EXPECT_EQ(VemoInit(bands, rate, 2, 0), nullptr) << rate;
    for (int rate : vemo::EXTENDED_SAMPLE_RATES) EXPECT_FALSE(vemo::IsAcceptedSampleRate(rate));
}

TEST(ExtendedRates, OtherRatesAreRefusedAndDrawNoDither) {
    // The first context of a thread after the refusals has the first table.
    auto first = FreshContext(10, 44100, 1);
    for (int rate : REFUSED_RATES) {
        VemoContext* after = nullptr;
        std::thread([&] {
            EXPECT_EQ(vemo::InitExtended(10, rate, 1, 0), nullptr) << rate;
            EXPECT_EQ(vemo::InitExtended(31, rate, 2, -1), nullptr) << rate;
            after = VemoInit(10, 44100, 1, -1);
        }).join();
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(SameBytes(after->dither, first->dither, sizeof first->dither)) << rate;
        VemoUninit(after);
    }
    // Bad channels and band counts, as VemoInit refuses them.
    for (int rate : vemo::EXTENDED_SAMPLE_RATES) {
        EXPECT_EQ(vemo::InitExtended(10, rate, 3, 0), nullptr);
        EXPECT_EQ(vemo::InitExtended(10, rate, 0, 0), nullptr);
        EXPECT_EQ(vemo::InitExtended(33, rate, 1, 0), nullptr);
    }
}

TEST(ExtendedRates, AtTheLibrarysRatesTheEntryIsVemoInit) {
    for (int rate : vemo::SAMPLE_RATES)
        for (int bands : {0, 10, 12, 15, 25, 31, 32})
            for (int channels : {1, 2}) {
                auto a = FreshContext(bands, rate, channels, bands % 6 - 1);
                auto b = FreshContextAnyRate(bands, rate, channels, bands % 6 - 1);
                ASSERT_NE(b, nullptr);
                EXPECT_TRUE(SameBytes(a.get(), b.get(), sizeof(VemoContext)))
                    << bands << " bands at " << rate;
            }
}

TEST(ExtendedRates, ContextIsTheListingRatesWithCoefficientsDesignedAtTheTrueRate) {
    for (int rate : vemo::EXTENDED_SAMPLE_RATES)
        for (int bands : {-3, 0, 10, 12, 15, 25, 31, 32})
            for (int channels : {1, 2}) {
                SCOPED_TRACE(testing::Message() << bands << " bands at " << rate << " Hz");
                const int listing = vemo::ListingRate(rate);
                EXPECT_EQ(listing, rate % 44100 == 0 ? 44100 : 48000);
                auto base = FreshContext(bands, listing, channels, bands & 3);
                auto ctx = FreshContextAnyRate(bands, rate, channels, bands & 3);
                ASSERT_NE(ctx, nullptr);
                EXPECT_EQ(ctx->sampleRate, rate);
                EXPECT_EQ(ctx->bandCount, bands);  // never forced
                // Everything but the rate and the coefficients as at the
                // listing rate: gains, dither, memory, indexes.
                VemoContext expect;
                std::memcpy(&expect, base.get(), sizeof expect);
                expect.sampleRate = rate;
                std::memcpy(expect.coeffs, ctx->coeffs, sizeof expect.coeffs);
                EXPECT_TRUE(SameBytes(&expect, ctx.get(), sizeof expect));
                // The listing rate's layout, each band by the design code at
                // the true rate; the records beyond it zero.
                const vemo::BandTableRow& row =
                    vemo::BAND_TABLE[vemo::SelectBandRow(bands, listing)];
                for (int b = 0; b < vemo::MAX_BANDS; ++b) {
                    BandCoeffs want{};
                    if (b < row.bandCount) {
                        ASSERT_TRUE(
                            vemo::DesignBand(row.frequencies[b], row.widthOctaves, rate, &want));
                    }
                    EXPECT_TRUE(SameBytes(&ctx->coeffs[b], &want, sizeof want)) << "record " << b;
                }
            }
}

TEST(ExtendedRates, DesignDependsOnlyOnTheFrequencyRatio) {
    // One design path: 40 Hz at 96 kHz is the library's 20 Hz at 48 kHz,
    // and 1 kHz at 88.2 kHz its 500 Hz at 44.1 kHz, bit for bit.
    vemo::EnsureBandSetsDesigned();
    vemo::EnsureExtendedBandSetsDesigned();
    const vemo::BandSet at96 = vemo::ExtendedBandSet(31, 96000);
    const vemo::BandSet& at48 = vemo::BandSetTable()[8];
    ASSERT_EQ(at96.frequencies[3], 40.0);
    ASSERT_EQ(at48.frequencies[0], 20.0);
    EXPECT_TRUE(SameBytes(&at96.coeffs[3], &at48.coeffs[0], sizeof(BandCoeffs)));
    const vemo::BandSet at88 = vemo::ExtendedBandSet(10, 88200);
    const vemo::BandSet& at44 = vemo::BandSetTable()[1];
    ASSERT_EQ(at88.frequencies[5], 1000.0);
    ASSERT_EQ(at44.frequencies[4], 500.0);
    EXPECT_TRUE(SameBytes(&at88.coeffs[5], &at44.coeffs[4], sizeof(BandCoeffs)));
}

TEST(ExtendedRates, EveryBandDesignsAndTheLibrarysTableStaysAsDesigned) {
    // The library's 172 records before and after the extended rows are
    // designed (their checksum is in test_design.cpp), and no band of an
    // extended row fails: nothing is printed, every filter is stable.
    auto library = [] {
        std::vector<BandCoeffs> all;
        for (const vemo::BandSet* s = vemo::BandSetTable(); s->frequencies != nullptr; ++s)
            all.insert(all.end(), s->coeffs, s->coeffs + s->bandCount);
        return all;
    };
    vemo::EnsureBandSetsDesigned();
    const std::vector<BandCoeffs> before = library();
    testing::internal::CaptureStdout();
    for (int rate : vemo::EXTENDED_SAMPLE_RATES) FreshContextAnyRate(31, rate, 2, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::vector<BandCoeffs> after = library();
    ASSERT_EQ(after.size(), 172u);
    EXPECT_TRUE(SameBytes(before.data(), after.data(), before.size() * sizeof(BandCoeffs)));
    for (int rate : vemo::EXTENDED_SAMPLE_RATES)
        for (int bands : vemo::LAYOUT_BAND_COUNTS) {
            const vemo::BandSet set = vemo::ExtendedBandSet(bands, rate);
            ASSERT_EQ(set.bandCount, bands);
            EXPECT_EQ(set.sampleRate, rate);
            for (int b = 0; b < bands; ++b) {
                EXPECT_GT(set.coeffs[b].alpha, 0.0f) << set.frequencies[b] << " Hz at " << rate;
                EXPECT_GT(set.coeffs[b].beta, 0.0f);
                EXPECT_LT(set.coeffs[b].beta, 1.0f);
            }
        }
}

namespace {

// |H| of one band's filter, as the engine runs its float coefficients, at
// `hz` for a stream at `rate`.
double BandMagnitude(const BandCoeffs& c, double hz, int rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs(double(c.alpha) * (1.0 - z2) /
                    (1.0 - double(c.gamma) * z1 + double(c.beta) * z2));
}

// Where the band's response peaks, Hz (ternary search on a log scale).
double PeakHz(const BandCoeffs& c, double listedHz, int rate) {
    double lo = std::log(listedHz / 1.3), hi = std::log(listedHz * 1.3);
    for (int i = 0; i < 200; ++i) {
        const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        if (BandMagnitude(c, std::exp(a), rate) < BandMagnitude(c, std::exp(b), rate))
            lo = a;
        else
            hi = b;
    }
    return std::exp((lo + hi) / 2);
}

}  // namespace

TEST(ExtendedRates, BandsSitAtTheirListedCentres) {
    // Designed at the true rate, every band peaks at its listed centre, but
    // for the float precision of the lowest bands' coefficients (gamma close
    // to 2): the 20 Hz band peaks at 20.43 Hz at 96 kHz and 21.10 Hz at
    // 192 kHz (docs/rates.md has every figure).
    vemo::EnsureExtendedBandSetsDesigned();
    for (int rate : vemo::EXTENDED_SAMPLE_RATES) {
        const double lowBound = rate < 100000 ? 0.025 : 0.06;
        for (int bands : vemo::LAYOUT_BAND_COUNTS) {
            const vemo::BandSet set = vemo::ExtendedBandSet(bands, rate);
            for (int b = 0; b < bands; ++b) {
                const double listed = set.frequencies[b];
                const double off = PeakHz(set.coeffs[b], listed, rate) / listed - 1.0;
                EXPECT_LT(std::fabs(off), listed >= 100 ? 0.0025 : lowBound)
                    << bands << " bands at " << rate << " Hz: " << listed << " Hz band";
            }
        }
    }
}

namespace {

// The impulse response of the engine for these levels, one second long: a
// full-scale impulse through the float output of a fresh mono context,
// minus silence through one with the same dither table.
std::vector<double> ImpulseResponse(int bands, int rate, const std::vector<double>& levels) {
    auto withImpulse = FreshContextAnyRate(bands, rate, 1);
    auto silent = FreshContextAnyRate(bands, rate, 1);
    for (VemoContext* ctx : {withImpulse.get(), silent.get()})
        VemoSetParam(ctx, static_cast<int>(levels.size()), 0.0, levels.data());
    std::vector<int16_t> in(static_cast<size_t>(rate), 0);
    std::vector<float> a(in.size()), b(in.size());
    const int bytes = static_cast<int>(in.size() * sizeof(int16_t));
    VemoDo_Float(silent.get(), in.data(), b.data(), bytes);
    in[0] = 32767;
    VemoDo_Float(withImpulse.get(), in.data(), a.data(), bytes);
    std::vector<double> h(in.size());
    for (size_t n = 0; n < h.size(); ++n) h[n] = (double(a[n]) - b[n]) / 32767.0;
    return h;
}

double ResponseDb(const std::vector<double>& h, double hz, int rate) {
    const double w = -2.0 * M_PI * hz / rate;
    const std::complex<double> step = std::polar(1.0, w);
    std::complex<double> sum = 0.0, turn = 1.0;
    for (size_t n = 0; n < h.size(); ++n) {
        if (n % 4096 == 0) turn = std::polar(1.0, w * static_cast<double>(n));
        sum += h[n] * turn;
        turn *= step;
    }
    return 20.0 * std::log10(std::abs(sum));
}

}  // namespace

TEST(ExtendedRates, ResponseIsTheListingRatesFrom31HzTo2kHz) {
    // The same levels at 88.2 and 44.1 kHz, 96 and 48 kHz, measured on the
    // engine: within 0.2 dB at every centre from 31.5 Hz to 2 kHz, for the
    // presets and for each band alone at +12 and -12. Higher up the bands
    // near 20 kHz, squeezed against half the listing rate, have other skirts
    // there (0.35 dB at 8 kHz); at 20 and 25 Hz the float coefficients move
    // the band; and deep cuts of many neighbouring bands, where the bands'
    // sum nearly cancels, magnify any difference (docs/rates.md).
    for (int bands : vemo::LAYOUT_BAND_COUNTS) {
        std::vector<std::vector<double>> settings;
        for (const auto& preset : vemo::PRESET_LEVELS) {
            std::vector<double> levels(static_cast<size_t>(bands), 0.0);
            for (int b = 0; b < bands && b < vemo::PRESET_BANDS; ++b) levels[b] = preset[b];
            settings.push_back(levels);
        }
        for (int b = 0; b < bands; ++b)
            for (double level : {12.0, -12.0}) {
                settings.emplace_back(static_cast<size_t>(bands), 0.0);
                settings.back()[static_cast<size_t>(b)] = level;
            }
        for (int listing : {44100, 48000}) {
            const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(bands, listing)];
            double worst = 0.0;
            for (const std::vector<double>& levels : settings) {
                const std::vector<double> low = ImpulseResponse(bands, listing, levels);
                const std::vector<double> high = ImpulseResponse(bands, 2 * listing, levels);
                for (int b = 0; b < bands; ++b) {
                    const double hz = row.frequencies[b];
                    if (hz < 31.5 || hz > 2000) continue;
                    const double d =
                        std::fabs(ResponseDb(high, hz, 2 * listing) - ResponseDb(low, hz, listing));
                    worst = std::max(worst, d);
                    EXPECT_LE(d, 0.2) << bands << " bands, " << hz << " Hz, at " << 2 * listing
                                      << " against " << listing << " Hz";
                }
            }
            std::printf("%d bands, %d against %d Hz: at most %.3f dB apart\n", bands, 2 * listing,
                        listing, worst);
        }
    }
}
