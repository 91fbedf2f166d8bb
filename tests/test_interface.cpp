// The exported functions on good arguments: what setting levels changes.
// What a creation holds is in the argument table of
// tests/hardening/test_bad_input.cpp (one table per function), the dither
// creations and releases draw in test_engine.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "interface/level_maps.h"
#include "test_support.h"

using vemo::BandFactor;
using vemo::PreampFactor;
using vemo_test::Bits;
using vemo_test::FreshContext;

TEST(SetParam, SetsCountBandsOnBothChannelsAndNothingElse) {
    auto ctx = FreshContext(10, 48000, 2, 4);
    VemoContext before;
    std::memcpy(&before, ctx.get(), sizeof before);
    const double levels[6] = {-16.0, -3.5, 0.0, 0.5, 12.0, 20.0};
    EXPECT_EQ(VemoSetParam(ctx.get(), 6, 3.0, levels), 1);
    EXPECT_EQ(Bits(ctx->preampGain[0]), Bits(PreampFactor(3.0)));
    EXPECT_EQ(Bits(ctx->preampGain[1]), Bits(PreampFactor(3.0)));
    for (int b = 0; b < 6; ++b) {
        EXPECT_EQ(Bits(ctx->bandGain[b][0]), Bits(BandFactor(levels[b]))) << b;
        EXPECT_EQ(Bits(ctx->bandGain[b][1]), Bits(BandFactor(levels[b]))) << b;
    }
    EXPECT_EQ(Bits(ctx->bandGain[2][0]), 0u);  // 0 is exactly 0
    // Bands 6 and up keep preset 4's gains; nothing but factors changes.
    std::memcpy(before.preampGain, ctx->preampGain, sizeof before.preampGain);
    std::memcpy(before.bandGain, ctx->bandGain, 6 * sizeof before.bandGain[0]);
    EXPECT_EQ(std::memcmp(&before, ctx.get(), sizeof before), 0);
}
