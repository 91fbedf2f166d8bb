// The exported functions: what they accept, refuse and return, and what a
// refused or null call leaves alone.
#include <gtest/gtest.h>

#include <vector>

#include "interface/level_maps.h"
#include "test_support.h"

using vemo::BandFactor;
using vemo::PreampFactor;
using vemo_test::Bits;
using vemo_test::FreshContext;

TEST(Init, RefusedArguments) {
    struct Case { int bands, rate, channels; };
    const Case refused[] = {
        {10, 11025, 1}, {10, 44100, 3}, {10, 44100, 0}, {10, 44100, -1},
        {10, 96000, 2}, {10, 0, 1},     {10, -44100, 1}, {33, 44100, 1},
        {1000, 48000, 2}, {2147483647, 22050, 1}, {10, 44101, 2},
    };
    for (const Case& c : refused)
        EXPECT_EQ(VemoInit(c.bands, c.rate, c.channels, 0), nullptr)
            << c.bands << " bands, " << c.rate << " Hz, " << c.channels << " ch";
}

TEST(Init, AcceptedArguments) {
    for (int rate : {8000, 16000, 22050, 32000, 44100, 48000})
        for (int channels : {1, 2})
            for (int bands : {-2147483647 - 1, -1, 0, 1, 10, 12, 15, 25, 31, 32}) {
                auto ctx = FreshContext(bands, rate, channels, 0);
                ASSERT_NE(ctx, nullptr) << bands << " bands, " << rate << " Hz";
                EXPECT_EQ(ctx->bandCount, rate == 22050 ? 10 : bands);
                // Every accepted creation sets both preamplifier factors.
                EXPECT_EQ(Bits(ctx->preampGain[0]), Bits(3.9999998f));
                EXPECT_EQ(Bits(ctx->preampGain[1]), Bits(3.9999998f));
            }
}

TEST(Init, UnknownPresetIsFlat) {
    auto ctx = FreshContext(10, 44100, 2, 7);
    for (const auto& band : ctx->bandGain)
        for (float g : band) EXPECT_EQ(Bits(g), 0u);
}

TEST(SetParam, PreampOnlyLeavesBandsAlone) {
    auto ctx = FreshContext(10, 44100, 2, 4);
    float before[vemo::MAX_BANDS][vemo::MAX_CHANNELS];
    std::memcpy(before, ctx->bandGain, sizeof before);
    EXPECT_EQ(VemoSetParam(ctx.get(), 0, -20.0, nullptr), 1);
    EXPECT_EQ(Bits(ctx->preampGain[0]), Bits(1.0f) - 3);  // 0.99999982
    EXPECT_EQ(Bits(ctx->preampGain[1]), Bits(1.0f) - 3);
    EXPECT_EQ(std::memcmp(before, ctx->bandGain, sizeof before), 0);
    // A negative count, or levels missing, sets the preamplifier only too.
    const double levels[2] = {5.0, 5.0};
    EXPECT_EQ(VemoSetParam(ctx.get(), -3, 0.0, levels), 1);
    EXPECT_EQ(VemoSetParam(ctx.get(), 2, 0.0, nullptr), 1);
    EXPECT_EQ(std::memcmp(before, ctx->bandGain, sizeof before), 0);
    EXPECT_EQ(Bits(ctx->preampGain[0]), Bits(3.9999998f));
}

TEST(SetParam, SetsCountBandsOnBothChannels) {
    auto ctx = FreshContext(10, 48000, 1, -1);
    std::vector<double> levels;
    for (int b = 0; b < 40; ++b) levels.push_back(b - 16.0);
    // Above 32, the 32 slots are set and nothing further is read: the
    // vector holds exactly 32 here, so reading on would overrun it.
    std::vector<double> exact32(levels.begin(), levels.begin() + 32);
    EXPECT_EQ(VemoSetParam(ctx.get(), 1000, 3.0, exact32.data()), 1);
    EXPECT_EQ(Bits(ctx->preampGain[0]), Bits(PreampFactor(3.0)));
    for (int b = 0; b < 32; ++b) {
        EXPECT_EQ(Bits(ctx->bandGain[b][0]), Bits(BandFactor(levels[b]))) << b;
        EXPECT_EQ(Bits(ctx->bandGain[b][1]), Bits(BandFactor(levels[b]))) << b;
    }
    EXPECT_EQ(Bits(ctx->bandGain[16][0]), 0u);  // 0 dB is exactly 0
    // Levels round to float first: doubles that round alike store alike.
    const double close[2] = {0.1, 0.1000000001};
    VemoSetParam(ctx.get(), 2, 0.0, close);
    EXPECT_EQ(Bits(ctx->bandGain[0][0]), Bits(ctx->bandGain[1][0]));
    EXPECT_EQ(ctx->bandCount, 10);  // nothing but factors changes
}

TEST(NullArguments, ReturnZeroAndTouchNothing) {
    int16_t pcm[4] = {1, 2, 3, 4};
    float out[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
    const double levels[2] = {1.0, 2.0};
    EXPECT_EQ(VemoSetParam(nullptr, 2, 0.0, levels), 0);
    EXPECT_EQ(VemoDo(nullptr, pcm, 8), 0);
    EXPECT_EQ(VemoDo_Float(nullptr, pcm, out, 8), 0);
    VemoUninit(nullptr);

    auto ctx = FreshContext(10, 44100, 2);
    EXPECT_EQ(VemoDo(ctx.get(), nullptr, 8), 0);
    EXPECT_EQ(VemoDo_Float(ctx.get(), pcm, nullptr, 100), 0);
    EXPECT_EQ(VemoDo_Float(ctx.get(), nullptr, out, 8), 0);
    EXPECT_EQ(ctx->ditherPos, 0);  // no frame ran
    EXPECT_EQ(ctx->cur, 2);
    EXPECT_EQ(pcm[0], 1);
    EXPECT_EQ(out[0], -7.0f);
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
