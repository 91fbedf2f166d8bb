// Stream properties: calls continue one stream without a seam and level
// changes act from the next frame. Creations on many threads at once are in
// tests/hardening/test_concurrency.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "test_support.h"

using vemo_test::Context;
using vemo_test::FreshContext;

namespace {

// Everything a call leaves behind that the next call reads.
void ExpectSameState(const VemoContext* a, const VemoContext* b) {
    // Compared byte by byte, so +0 and -0 in the history would count as different. Levels,
    // coefficients and the dither table are left out: a test that needs them compares them itself.
    EXPECT_EQ(std::memcmp(a->history, b->history, sizeof a->history), 0);
    EXPECT_EQ(a->cur, b->cur);
    EXPECT_EQ(a->prev, b->prev);
    EXPECT_EQ(a->prev2, b->prev2);
    // Equal positions mean both streams have used up the same amount of dither, which the next
    // call continues from.
    EXPECT_EQ(a->ditherPos, b->ditherPos);
}

struct Layout {
    int bands, rate, channels;
};
// Not every count asked for is the count that runs: 31 bands at 22050 Hz run as ten.
const Layout LAYOUTS[] = {
    {10, 44100, 2}, {15, 48000, 1}, {25, 32000, 2}, {31, 44100, 2},
    {31, 22050, 1}, {12, 8000, 2},  {0, 16000, 1},  {32, 48000, 2},
};

}  // namespace

TEST(Streams, SplitCallsEqualOneCall) {
    // The fixed seed repeats the same noise and the same split lengths on each run, so a failure
    // can be reproduced.
    std::mt19937 rng(20261222);
    for (const Layout& l : LAYOUTS) {
        const int frames = 1500;
        for (bool toFloat : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << l.bands << " bands, " << l.rate << " Hz, " << l.channels << " ch, "
                         << (toFloat ? "float" : "int16"));
            Context whole = FreshContext(l.bands, l.rate, l.channels, 2);
            Context split = FreshContext(l.bands, l.rate, l.channels, 2);
            std::vector<int16_t> a = vemo_test::Noise(size_t(frames) * l.channels, rng());
            // Copied before any processing, because VemoDo writes its output over its input.
            std::vector<int16_t> b = a;
            std::vector<float> fa(a.size()), fb(a.size());
            const int bytes = int(a.size() * 2);
            if (toFloat) {
                VemoDo_Float(whole.get(), a.data(), fa.data(), bytes);
            } else {
                VemoDo(whole.get(), a.data(), bytes);
            }
            // Random splits at frame boundaries, including empty calls.
            for (int at = 0; at < frames;) {
                // Draws 0 to 299 frames, capped at what is left. A draw of 0 still makes a call,
                // with 0 bytes, and leaves `at` where it was. Since `at` stays below `frames`
                // here, &b[s] is a valid element even then.
                const int n = std::min(frames - at, int(rng() % 300));
                const size_t s = size_t(at) * l.channels;
                // The calls take bytes, not frames: 100 stereo frames are 100 * 2 * 2 = 400.
                const int nb = n * l.channels * 2;
                if (toFloat) {
                    VemoDo_Float(split.get(), &b[s], &fb[s], nb);
                } else {
                    VemoDo(split.get(), &b[s], nb);
                }
                at += n;
            }
            // Each mode is tested by one of these two checks. In int16 mode fa and fb are still
            // all zero; in float mode the samples are in fa and fb, and a and b must merely have
            // stayed alike.
            EXPECT_EQ(a, b);
            EXPECT_EQ(std::memcmp(fa.data(), fb.data(), fa.size() * 4), 0);
            ExpectSameState(whole.get(), split.get());
        }
    }
}

TEST(Streams, AlternatingOutputsContinueOneStream) {
    // One stream through the int16 path, one through the float path, and one
    // alternating between them: each alternating block equals its twin.
    const Layout l{31, 48000, 2};
    Context ints = FreshContext(l.bands, l.rate, l.channels, 0);
    Context floats = FreshContext(l.bands, l.rate, l.channels, 0);
    Context mixed = FreshContext(l.bands, l.rate, l.channels, 0);
    const int block = 257;
    const std::vector<int16_t> input = vemo_test::Noise(size_t(block) * 2 * 8, 5);
    for (int k = 0; k < 8; ++k) {
        const size_t s = size_t(k) * block * 2;
        const int bytes = block * 2 * 2;
        // Two copies, as VemoDo overwrites its buffer; `input` stays untouched for the float
        // calls.
        std::vector<int16_t> i1(input.begin() + s, input.begin() + s + block * 2), i2 = i1;
        std::vector<float> f1(i1.size()), f2(i1.size());
        VemoDo(ints.get(), i1.data(), bytes);
        VemoDo_Float(floats.get(), &input[s], f1.data(), bytes);
        // Blocks 0, 2, 4 and 6 go through int16, the odd ones through float, so from block 1 on
        // `mixed` starts from state the other path left.
        if (k % 2 == 0) {
            VemoDo(mixed.get(), i2.data(), bytes);
            EXPECT_EQ(i1, i2) << "block " << k;
        } else {
            VemoDo_Float(mixed.get(), &input[s], f2.data(), bytes);
            EXPECT_EQ(std::memcmp(f1.data(), f2.data(), f1.size() * 4), 0) << "block " << k;
        }
        // After an odd block this compares state left by the int16 path with state left by the
        // float path, so both must advance it identically.
        ExpectSameState(ints.get(), mixed.get());
    }
}

TEST(Streams, LevelChangesActFromTheNextFrameWithoutReset) {
    Context ctx = FreshContext(10, 44100, 2, 1);
    Context same = FreshContext(10, 44100, 2, 1);
    std::vector<int16_t> first = vemo_test::Noise(2 * 600, 3),
                         second = vemo_test::Noise(2 * 600, 4);
    std::vector<int16_t> f1 = first, f2 = first;
    // 600 frames run first, so the level change meets a stream already under way, and `same` is
    // its twin without the change.
    VemoDo(ctx.get(), f1.data(), int(f1.size() * 2));
    VemoDo(same.get(), f2.data(), int(f2.size() * 2));

    // Setting levels changes factors only: memory, indexes, dither stay.
    VemoContext before = *ctx;
    const double levels[10] = {12, -12, 12, -12, 12, -12, 12, -12, 12, -12};
    EXPECT_EQ(VemoSetParam(ctx.get(), 10, -3.0, levels), 1);
    ExpectSameState(&before, ctx.get());
    EXPECT_EQ(std::memcmp(before.dither, ctx->dither, sizeof before.dither), 0);
    EXPECT_EQ(std::memcmp(before.coeffs, ctx->coeffs, sizeof before.coeffs), 0);

    // The very next frame already sounds different on both channels.
    std::vector<int16_t> s1 = second, s2 = second;
    // 4 bytes are one stereo int16 frame, so only s1[0] and s1[1] are processed. Input, history
    // and dither match the twin's, which leaves the new levels as the only cause of a difference.
    VemoDo(ctx.get(), s1.data(), 4);
    VemoDo(same.get(), s2.data(), 4);
    EXPECT_NE(s1[0], s2[0]);
    EXPECT_NE(s1[1], s2[1]);
}
