// Presets are applied by position, at creation only.
#include <gtest/gtest.h>

#include "interface/level_maps.h"
#include "interface/presets.h"
#include "test_support.h"

using vemo::BandFactor;
using vemo_test::Bits;
using vemo_test::FreshContext;

namespace {

void ExpectBandGains(const VemoContext* ctx, const double* levelsDb, int n) {
    for (int b = 0; b < n; ++b)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(Bits(ctx->bandGain[b][ch]), Bits(BandFactor(levelsDb[b]))) << "band " << b;
}

void ExpectFlatFrom(const VemoContext* ctx, int first) {
    for (int b = first; b < vemo::MAX_BANDS; ++b)
        for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(Bits(ctx->bandGain[b][ch]), 0u) << "band " << b;
}

}  // namespace

TEST(Presets, AppliedByPositionForEveryLayout) {
    // `used` bands get preset gains, the rest stay 0; `active` bands run.
    struct Row {
        int bands, rate, used, active;
    };
    const Row rows[] = {
        {10, 44100, 10, 10},
        {15, 44100, 15, 15},
        {25, 48000, 15, 25},
        {31, 44100, 15, 31},
        {12, 44100, 12, 12},  // a count between layouts takes the first twelve levels
        // 22050 Hz forces ten bands after the gains are set: the first ten
        // levels run, gains set beyond them are kept but never used.
        {31, 22050, 15, 10},
        {15, 22050, 15, 10},
        {6, 22050, 6, 10},  // fewer than ten asked for: the rest stay at gain 0
    };
    for (int preset = 0; preset < vemo::PRESET_COUNT; ++preset) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message()
                         << "preset " << preset << ", " << r.bands << " bands at " << r.rate);
            auto ctx = FreshContext(r.bands, r.rate, 2, preset);
            ASSERT_NE(ctx, nullptr);
            ExpectBandGains(ctx.get(), vemo::PresetLevels(preset), r.used);
            ExpectFlatFrom(ctx.get(), r.used);
            EXPECT_EQ(ctx->bandCount, r.active);
            EXPECT_EQ(ctx->presetPreampDb, 0.0);
            EXPECT_EQ(Bits(ctx->preampGain[0]), Bits(3.9999998f));
        }
    }
}

TEST(Presets, Preset4With10Bands) {
    auto ctx = FreshContext(10, 44100, 1, 4);
    EXPECT_EQ(Bits(ctx->bandGain[0][0]), Bits(BandFactor(-5.0)));
    for (int b = 2; b <= 5; ++b) EXPECT_EQ(Bits(ctx->bandGain[b][1]), Bits(BandFactor(9.0)));
    EXPECT_EQ(Bits(ctx->bandGain[10][0]), 0u);  // the -7.0 of band 10 is not used
    EXPECT_EQ(ctx->presetDb[10], -7.0);         // though it was loaded
}

TEST(Presets, SetParamReplacesPresetBandByBand) {
    auto ctx = FreshContext(10, 44100, 1, 0);
    const double two[2] = {12.0, -12.0};
    VemoSetParam(ctx.get(), 2, 0.0, two);
    EXPECT_EQ(Bits(ctx->bandGain[0][0]), Bits(BandFactor(12.0)));
    EXPECT_EQ(Bits(ctx->bandGain[1][0]), Bits(BandFactor(-12.0)));
    // Band 2 keeps preset 0's 4.0 dB.
    EXPECT_EQ(Bits(ctx->bandGain[2][0]), Bits(BandFactor(4.0)));
}
