// The exported functions on good arguments: what a creation holds, what
// setting levels changes, and the dither a release draws. Bad arguments are
// in tests/hardening/test_bad_input.cpp, one table per function.
#include <gtest/gtest.h>

#include <vector>

#include "interface/level_maps.h"
#include "test_support.h"

using vemo::BandFactor;
using vemo::PreampFactor;
using vemo_test::Bits;
using vemo_test::FreshContext;

TEST(Init, AcceptedArguments) {
    for (int rate : {8000, 16000, 22050, 32000, 44100, 48000})
        for (int channels : {1, 2})
            for (int bands : {1, 10, 12, 15, 25, 31, 32}) {
                auto ctx = FreshContext(bands, rate, channels, 0);
                ASSERT_NE(ctx, nullptr) << bands << " bands, " << rate << " Hz";
                EXPECT_EQ(ctx->bandCount, rate == 22050 ? 10 : bands);
                EXPECT_EQ(ctx->sampleRate, rate);
                EXPECT_EQ(ctx->channels, channels);
                // Every accepted creation sets both preamplifier factors.
                EXPECT_EQ(Bits(ctx->preampGain[0]), Bits(3.9999998f));
                EXPECT_EQ(Bits(ctx->preampGain[1]), Bits(3.9999998f));
            }
}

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

TEST(Release, DrawsOneDitherTable) {
    // Releasing resets the filter state, drawing from this thread's
    // generator: the next context on the thread gets the table after that.
    std::thread([] {
        VemoContext* a = VemoInit(10, 44100, 1, 0);
        VemoContext* b = VemoInit(10, 44100, 1, 0);
        float bTable[vemo::DITHER_LEN];
        std::memcpy(bTable, b->dither, sizeof bTable);
        VemoUninit(a);
        VemoUninit(b);
        std::thread([&] {
            VemoContext* x = VemoInit(10, 44100, 1, 0);
            VemoUninit(x);  // draws 256..511, which b had
            VemoContext* y = VemoInit(10, 44100, 1, 0);
            EXPECT_NE(std::memcmp(y->dither, bTable, sizeof bTable), 0);
            VemoUninit(y);
        }).join();
    }).join();
}
