// Presets are applied by position, at creation only (levels set later
// replace them band by band: SetParam.SetsCountBandsOnBothChannelsAndNothingElse).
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
            // All fifteen levels are loaded, also those no band uses.
            for (int b = 0; b < vemo::MAX_BANDS; ++b) {
                const double level = b < vemo::PRESET_BANDS ? vemo::PresetLevels(preset)[b] : 0.0;
                EXPECT_EQ(ctx->presetDb[b], level) << "band " << b;
            }
            EXPECT_EQ(ctx->bandCount, r.active);
            EXPECT_EQ(ctx->presetPreampDb, 0.0);
            EXPECT_EQ(Bits(ctx->preampGain[0]), Bits(3.9999998f));
        }
    }
}
