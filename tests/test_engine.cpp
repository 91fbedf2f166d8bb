// The engine's defined figures: dither (what creations and releases draw,
// and how it leaves the output), the flat one-step-toward-zero, truncation
// and saturation, frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "interface/level_maps.h"
#include "test_support.h"

using vemo::SaturateToInt16;
using vemo_test::Bits;
using vemo_test::FreshContext;

namespace {

// The dither generator's draws mapped to table values, from a fresh thread.
std::vector<float> DitherValues(int count) {
    std::vector<float> v;
    std::thread([&] {
        for (int i = 0; i < count; ++i) v.push_back(float(vemo::NextDitherDraw() % 4 - 2));
    }).join();
    return v;
}

}  // namespace

TEST(Dither, FirstContextOnAThreadStartsTheSequence) {
    const float start[12] = {-1, 1, 0, -2, -1, -2, 0, 0, 0, -2, -1, -1};
    const std::vector<float> draws = DitherValues(4 * 256);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(draws[i], start[i]);

    std::thread([&] {
        // First context: draws 0..255. A second one: the next 256.
        VemoContext* a = VemoInit(10, 44100, 2, 0);
        VemoContext* b = VemoInit(10, 44100, 2, 0);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(a->dither[i], draws[i]) << i;
            EXPECT_EQ(b->dither[i], draws[256 + i]) << i;
        }
        const std::vector<float> second = DitherValues(256);  // other thread: fresh again
        EXPECT_EQ(second[0], -1.0f);
        VemoUninit(a);
        VemoUninit(b);
    }).join();
}

TEST(Release, DrawsOneDitherTable) {
    // A release draws exactly one table (256 values) from this thread's
    // generator, a NULL release none: the context created after a creation
    // and its release starts at draw 512, the next (after a NULL release)
    // at 768.
    const std::vector<float> draws = DitherValues(4 * 256);
    std::thread([&] {
        VemoUninit(VemoInit(10, 44100, 1, 0));
        VemoContext* a = VemoInit(10, 44100, 1, 0);
        VemoUninit(nullptr);
        VemoContext* b = VemoInit(10, 44100, 1, 0);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(a->dither[i], draws[512 + i]) << i;
            EXPECT_EQ(b->dither[i], draws[768 + i]) << i;
        }
        VemoUninit(a);
        VemoUninit(b);
    }).join();
}

TEST(Dither, HostRandDoesNotShiftTheDither) {
    auto a = FreshContext(10, 44100, 1);
    VemoContext* b = nullptr;
    std::thread([&] {
        for (int i = 0; i < 100; ++i) (void)std::rand();
        b = VemoInit(10, 44100, 1, -1);
    }).join();
    vemo_test::Context own(b);
    EXPECT_EQ(std::memcmp(a->dither, b->dither, sizeof a->dither), 0);
}

TEST(Engine, FlatLevelsMoveEverySampleOneStepTowardZero) {
    // Preamplifier 3.9999998 and all gains 0: out = sample * 0.99999994.
    struct Case {
        int16_t in, out;
    };
    const Case cases[] = {{1000, 999},    {-1000, -999},    {1, 0}, {-1, 0},
                          {32767, 32766}, {-32768, -32767}, {0, 0}, {2, 1}};
    for (int bands : {10, 31, 0}) {
        auto ctx = FreshContext(bands, 44100, 1, 7);
        std::vector<int16_t> pcm;
        for (const Case& c : cases) pcm.push_back(c.in);
        const int bytes = int(pcm.size() * 2);
        EXPECT_EQ(VemoDo(ctx.get(), pcm.data(), bytes), bytes);
        for (size_t i = 0; i < pcm.size(); ++i)
            EXPECT_EQ(pcm[i], cases[i].out) << bands << " bands";
    }
    auto ctx = FreshContext(10, 44100, 2, -1);
    const int16_t in[2] = {1000, -32768};
    float out[2];
    EXPECT_EQ(VemoDo_Float(ctx.get(), in, out, 4), 4);
    EXPECT_EQ(out[0], 999.99994f);
    EXPECT_EQ(out[1], float(-32768 * 0.99999994));
    EXPECT_EQ(in[0], 1000);  // the float path leaves its input alone
}

TEST(Engine, TruncationAndSaturation) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double out;
        int16_t expect;
    };
    const Case cases[] = {
        {40000.7, 32767},   {-40000.7, -32768},  {1.9, 1},
        {-1.9, -1},         {0.99, 0},           {-0.99, 0},
        {32767.0, 32767},   {32767.99, 32767},   {32768.0, 32767},
        {-32768.0, -32768}, {-32768.99, -32768}, {-32767.5, -32767},
        {1e300, 32767},     {-1e300, -32768},    {3e9, 32767},
        {-3e9, -32768},     {inf, 32767},        {-inf, -32768},
        {nan, 0},           {-0.0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SaturateToInt16(c.out), c.expect) << c.out;
}

TEST(Engine, OverflowingGainsGiveValidSamples) {
    // A level so large that its gain factor overflows to infinity: the band
    // sum becomes infinite or NaN; in place that is a full-scale or 0 sample,
    // the float path passes it through.
    auto ctx = FreshContext(10, 44100, 2);
    std::vector<double> huge(10, 1e6);
    VemoSetParam(ctx.get(), 10, 0.0, huge.data());
    EXPECT_TRUE(std::isinf(ctx->bandGain[0][0]));
    std::vector<int16_t> pcm = vemo_test::Noise(2 * 512, 9);
    VemoDo(ctx.get(), pcm.data(), int(pcm.size() * 2));
    bool sawNanZero = false;
    for (int16_t s : pcm) {
        EXPECT_TRUE(s == 32767 || s == -32768 || s == 0) << s;
        sawNanZero |= s == 0;
    }
    EXPECT_TRUE(sawNanZero);  // inf - inf across bands gives NaN somewhere

    // The float path writes every NaN as the one quiet NaN, whatever sign
    // the arithmetic left it with.
    auto fctx = FreshContext(10, 44100, 2);
    VemoSetParam(fctx.get(), 10, 0.0, huge.data());
    const std::vector<int16_t> in = vemo_test::Noise(2 * 512, 9);
    std::vector<float> out(in.size());
    VemoDo_Float(fctx.get(), in.data(), out.data(), int(in.size() * 2));
    int nans = 0;
    for (float f : out) {
        if (f != f) {
            EXPECT_EQ(Bits(f), 0x7FC00000u);
            ++nans;
        }
    }
    EXPECT_GT(nans, 0);
}

TEST(Engine, FramesAreOneSamplePerChannel) {
    // Stereo, 8 bytes: two frames, the second on the next dither value.
    {
        auto ctx = FreshContext(10, 44100, 2);
        int16_t pcm[4] = {100, 200, 300, 400};
        EXPECT_EQ(VemoDo(ctx.get(), pcm, 8), 8);
        EXPECT_EQ(ctx->ditherPos, 2);
        EXPECT_EQ(ctx->cur, 1);
    }
    // Mono, 8 bytes: four frames. Odd and short lengths are in the
    // bad-input tables (tests/hardening).
    {
        auto ctx = FreshContext(10, 44100, 1);
        int16_t pcm[4] = {1000, 1000, 1000, 1000};
        EXPECT_EQ(VemoDo(ctx.get(), pcm, 8), 8);
        EXPECT_EQ(ctx->ditherPos, 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pcm[i], 999);
    }
}

TEST(Engine, DitherLeavesTheDirectPathExactly) {
    // The dither enters before the filters and leaves again exactly: with
    // no band running, every float output is preamplifier x sample / 4
    // rounded once, whatever the dither table (two contexts with different
    // tables give the same bits), and in place its truncation.
    auto ctx = FreshContext(0, 48000, 2);
    VemoContext* other = nullptr;
    std::thread([&] {
        VemoUninit(VemoInit(10, 44100, 1, 0));  // the next table differs
        other = VemoInit(0, 48000, 2, -1);
    }).join();
    vemo_test::Context owned(other);
    ASSERT_NE(std::memcmp(ctx->dither, other->dither, sizeof ctx->dither), 0);
    for (double preamp : {-6.0, 0.0, 7.5}) {
        VemoSetParam(ctx.get(), 0, preamp, nullptr);
        VemoSetParam(other, 0, preamp, nullptr);
        const std::vector<int16_t> in = vemo_test::Noise(2 * 300, 4);
        std::vector<float> out(in.size()), outOther(in.size());
        std::vector<int16_t> inPlace = in;
        VemoDo_Float(ctx.get(), in.data(), out.data(), int(in.size() * 2));
        VemoDo_Float(other, in.data(), outOther.data(), int(in.size() * 2));
        VemoDo(ctx.get(), inPlace.data(), int(inPlace.size() * 2));
        const double gain = vemo::PreampFactor(preamp);
        for (size_t i = 0; i < in.size(); ++i) {
            const double direct = gain * in[i] / 4;  // exact in double
            EXPECT_EQ(Bits(out[i]), Bits(float(direct))) << preamp << " at " << i;
            EXPECT_EQ(Bits(outOther[i]), Bits(out[i])) << preamp << " at " << i;
            EXPECT_EQ(inPlace[i], SaturateToInt16(direct)) << preamp << " at " << i;
        }
    }
}

TEST(Engine, BandsBeyondTheLayoutAddNothing) {
    // 12 bands at 44100 Hz: records 10 and 11 stay zero, so even with gains
    // set they add nothing, and the output is the 10-band one.
    auto twelve = FreshContext(12, 44100, 2);
    auto ten = FreshContext(10, 44100, 2);
    std::vector<double> levels(12, 6.0);
    VemoSetParam(twelve.get(), 12, 0.0, levels.data());
    VemoSetParam(ten.get(), 10, 0.0, levels.data());
    EXPECT_EQ(twelve->bandCount, 12);
    EXPECT_NE(Bits(twelve->bandGain[11][0]), 0u);
    std::vector<int16_t> a = vemo_test::Noise(2 * 1000, 77), b = a;
    VemoDo(twelve.get(), a.data(), int(a.size() * 2));
    VemoDo(ten.get(), b.data(), int(b.size() * 2));
    EXPECT_EQ(a, b);
}
