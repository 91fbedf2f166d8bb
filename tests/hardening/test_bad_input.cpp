// What each exported function does with bad arguments, one group per
// function; every statement of the bad-input section of docs/hardening.md
// has its case here. Buffers are exactly as long as the call says (or
// shorter only where the library promises not to read further), so the
// AddressSanitizer build catches any access past them.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using vemo_test::Context;
using vemo_test::FreshContext;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Raw bytes of a context, to show that a call changed nothing in it.
std::vector<unsigned char> Snapshot(const VemoContext* ctx) {
    const auto* p = reinterpret_cast<const unsigned char*>(ctx);
    return std::vector<unsigned char>(p, p + sizeof(VemoContext));
}

// memcmp that accepts empty ranges, whose pointers may be null.
bool SameBytes(const void* a, const void* b, size_t n) {
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// A full-scale test signal with positive, negative and zero samples.
std::vector<int16_t> Signal(size_t samples) {
    std::vector<int16_t> v = vemo_test::Noise(samples, 12345);
    if (samples > 0) v[0] = 0;
    if (samples > 1) v[1] = 32767;
    if (samples > 2) v[2] = -32768;
    return v;
}

// ---------------------------------------------------------------- VemoInit

struct InitArgs {
    int bands, rate, channels, preset;
};

TEST(BadInputInit, RefusesChannelsRatesAndBandCountsOutsideTheAcceptedSets) {
    const InitArgs refused[] = {
        {10, 44100, 0, 0},       {10, 44100, 3, 0},   {10, 44100, -1, 0},  {10, 44100, INT_MIN, 0},
        {10, 44100, INT_MAX, 0}, {10, 0, 1, 0},       {10, 11025, 1, 0},   {10, -44100, 2, 0},
        {10, 44101, 2, 0},       {10, INT_MAX, 2, 0}, {10, INT_MIN, 1, 0}, {33, 44100, 2, 0},
        {INT_MAX, 48000, 1, 0},  {33, 22050, 1, 0},
    };
    for (const InitArgs& a : refused) {
        VemoContext* ctx = VemoInit(a.bands, a.rate, a.channels, a.preset);
        EXPECT_EQ(ctx, nullptr) << a.bands << " bands, " << a.rate << " Hz, " << a.channels
                                << " channels";
        VemoUninit(ctx);
    }
}

TEST(BadInputInit, BandCountZeroOrBelowIsAcceptedAndRunsNoBand) {
    // Band levels of +20 dB would change the output if any band ran.
    const double loud[32] = {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
                             20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};
    const std::vector<int16_t> in = Signal(400);
    Context flat = FreshContext(10, 44100, 2);  // every band at 0 dB adds exactly nothing
    ASSERT_NE(flat, nullptr);
    std::vector<int16_t> expected = in;
    VemoDo(flat.get(), expected.data(), static_cast<int>(expected.size() * 2));
    for (int bands : {0, -1, -32, INT_MIN}) {
        Context ctx = FreshContext(bands, 44100, 2, 1);
        ASSERT_NE(ctx, nullptr) << bands;
        EXPECT_EQ(ctx->bandCount, bands);
        EXPECT_EQ(1, VemoSetParam(ctx.get(), 32, 0.0, loud));
        std::vector<int16_t> out = in;
        VemoDo(ctx.get(), out.data(), static_cast<int>(out.size() * 2));
        EXPECT_EQ(out, expected) << bands << " bands";
    }
}

TEST(BadInputInit, AnyPresetNumberOutsideZeroToFourStartsFlat) {
    for (int preset : {-1, 5, 7, 100, INT_MIN, INT_MAX}) {
        Context ctx = FreshContext(31, 48000, 2, preset);
        ASSERT_NE(ctx, nullptr) << preset;
        for (const auto& band : ctx->bandGain) {
            EXPECT_EQ(band[0], 0.0f) << preset;
            EXPECT_EQ(band[1], 0.0f) << preset;
        }
    }
}

// -------------------------------------------------------------- VemoUninit

TEST(BadInputUninit, NullIsIgnoredAndDrawsNoDither) {
    // Releasing draws a dither table; a NULL release must not, so the next
    // creation on the thread still gets the first table.
    Context reference = FreshContext(10, 44100, 1);
    VemoContext* ctx = nullptr;
    std::thread([&] {
        VemoUninit(nullptr);
        VemoUninit(nullptr);
        ctx = VemoInit(10, 44100, 1, -1);
    }).join();
    Context owned(ctx);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(0, std::memcmp(owned->dither, reference->dither, sizeof owned->dither));
}

// ------------------------------------------------------------ VemoSetParam

TEST(BadInputSetParam, NullContextReturnsZero) {
    const double bands[3] = {1, 2, 3};
    EXPECT_EQ(0, VemoSetParam(nullptr, 3, 0.0, bands));
    EXPECT_EQ(0, VemoSetParam(nullptr, 0, kNaN, nullptr));
    EXPECT_EQ(0, VemoSetParam(nullptr, INT_MAX, 0.0, nullptr));
}

TEST(BadInputSetParam, CountAboveThirtyTwoReadsAndSetsThirtyTwoSlots) {
    for (int count : {33, 1000, INT_MAX}) {
        Context ctx = FreshContext(31, 44100, 2);
        ASSERT_NE(ctx, nullptr);
        // Exactly 32 levels: reading a 33rd is caught by AddressSanitizer.
        auto levels = std::make_unique<double[]>(32);
        for (int b = 0; b < 32; ++b) levels[static_cast<size_t>(b)] = 1.0 + b * 0.5;
        EXPECT_EQ(1, VemoSetParam(ctx.get(), count, 0.0, levels.get())) << count;
        for (int b = 0; b < 32; ++b) {
            EXPECT_NE(ctx->bandGain[b][0], 0.0f) << "slot " << b << ", count " << count;
            EXPECT_EQ(ctx->bandGain[b][0], ctx->bandGain[b][1]);
        }
    }
}

TEST(BadInputSetParam, CountZeroOrBelowOrNullLevelsSetOnlyThePreamp) {
    struct Case {
        int count;
        bool nullLevels;
    };
    const Case cases[] = {{0, false}, {-1, false},     {INT_MIN, false},
                          {10, true}, {INT_MAX, true}, {0, true}};
    const double levels[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    for (const Case& c : cases) {
        Context ctx = FreshContext(10, 44100, 1, 2);  // preset 2: nonzero band gains
        ASSERT_NE(ctx, nullptr);
        std::vector<unsigned char> before = Snapshot(ctx.get());
        EXPECT_EQ(1, VemoSetParam(ctx.get(), c.count, -20.0, c.nullLevels ? nullptr : levels))
            << c.count;
        EXPECT_EQ(ctx->preampGain[0], 0.99999982f);
        EXPECT_EQ(ctx->preampGain[1], 0.99999982f);
        // Everything but the preamp is as it was.
        ctx->preampGain[0] = ctx->preampGain[1] = 3.9999998f;
        EXPECT_EQ(Snapshot(ctx.get()), before) << c.count << (c.nullLevels ? " NULL" : "");
    }
}

// Non-finite and huge levels are accepted (the call returns 1) and give
// defined output. The general rule: the in-place path writes 0 for a result
// that is not a number and saturates infinite or huge results by their sign;
// the float path passes them on. The rows show where each kind of level
// lands.
TEST(BadInputSetParam, NonFiniteAndHugeLevelsGiveDefinedOutput) {
    enum Expect {
        kSaturateBySign,   // positive samples 32767, negative -32768, zero 0
        kSilence,          // in place 0, float NaN
        kNearlySilent,     // in place within 1 of 0
        kZeroOrSaturated,  // in place 0, 32767 or -32768
        kFinite,           // float output finite
        kSameAsFlat,       // bit for bit the output of 0 dB everywhere
    };
    struct Case {
        const char* name;
        int bands;
        double preamp;
        double band;  // given to every band
        Expect expect;
    };
    constexpr double kMax = std::numeric_limits<double>::max();
    const Case cases[] = {
        // An infinite preamp factor: inf times a band's zero gain is NaN.
        {"preamp +inf", 31, kInf, 0.0, kSilence},
        {"preamp +1e300", 31, 1e300, 0.0, kSilence},
        {"preamp DBL_MAX", 31, kMax, 0.0, kSilence},
        {"preamp +inf, no band", 0, kInf, 0.0, kSaturateBySign},
        {"preamp +1e300, no band", -1, 1e300, 0.0, kSaturateBySign},
        // Huge but finite factor (about 5e30).
        {"preamp +1000 dB", 31, 1000.0, 0.0, kSaturateBySign},
        {"preamp +1000 dB, no band", 0, 1000.0, 0.0, kSaturateBySign},
        {"preamp NaN", 31, kNaN, 0.0, kSilence},
        {"preamp NaN, no band", 0, kNaN, 0.0, kSilence},
        {"preamp -inf", 31, -kInf, 0.0, kNearlySilent},
        {"preamp -1e300", 10, -1e300, 0.0, kNearlySilent},
        {"band NaN", 31, 0.0, kNaN, kSilence},
        {"band +inf", 31, 0.0, kInf, kZeroOrSaturated},
        {"band +1e300", 15, 0.0, 1e300, kZeroOrSaturated},
        {"band -inf", 31, 0.0, -kInf, kFinite},
        {"band -1e300", 25, 0.0, -1e300, kFinite},
        {"band DBL_MAX, no band", 0, 0.0, kMax, kFinite},
        {"band denormal", 31, 0.0, std::numeric_limits<double>::denorm_min(), kSameAsFlat},
        {"band -denormal", 31, 0.0, -std::numeric_limits<double>::denorm_min(), kSameAsFlat},
        {"band -0", 31, 0.0, -0.0, kSameAsFlat},
    };
    const std::vector<int16_t> in = Signal(600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int channels : {1, 2}) {
            Context ctx = FreshContext(c.bands, 44100, channels);
            ASSERT_NE(ctx, nullptr);
            std::vector<double> bands(32, c.band);
            ASSERT_EQ(1, VemoSetParam(ctx.get(), 32, c.preamp, bands.data()));
            // A byte copy of the context runs the float path on the same state.
            Context twin(static_cast<VemoContext*>(std::malloc(sizeof(VemoContext))));
            ASSERT_NE(twin, nullptr);
            std::memcpy(twin.get(), ctx.get(), sizeof(VemoContext));

            const int bytes = static_cast<int>(in.size() * 2);
            std::vector<int16_t> flat = in;
            std::vector<float> flatFloat(in.size());
            {
                Context ref = FreshContext(c.bands, 44100, channels);
                Context refTwin = FreshContext(c.bands, 44100, channels);
                VemoDo(ref.get(), flat.data(), bytes);
                VemoDo_Float(refTwin.get(), in.data(), flatFloat.data(), bytes);
            }
            std::vector<int16_t> out = in;
            ASSERT_EQ(VemoDo(ctx.get(), out.data(), bytes), bytes);
            std::vector<float> fout(in.size());
            ASSERT_EQ(VemoDo_Float(twin.get(), in.data(), fout.data(), bytes), bytes);
            int failures = 0;
            for (size_t i = 0; i < in.size() && failures < 5; ++i) {
                const int16_t o = out[i];
                bool ok = true;
                switch (c.expect) {
                    case kSaturateBySign:
                        ok = o == (in[i] > 0 ? 32767 : in[i] < 0 ? -32768 : 0);
                        break;
                    case kSilence: ok = o == 0 && std::isnan(fout[i]); break;
                    case kNearlySilent: ok = o >= -1 && o <= 1; break;
                    case kZeroOrSaturated: ok = o == 0 || o == 32767 || o == -32768; break;
                    case kFinite: ok = std::isfinite(fout[i]); break;
                    case kSameAsFlat:
                        ok = o == flat[i] &&
                             vemo_test::Bits(fout[i]) == vemo_test::Bits(flatFloat[i]);
                        break;
                }
                // The general rule, whatever the row.
                if (std::isnan(fout[i])) ok = ok && o == 0;
                if (fout[i] >= 32768.0f) ok = ok && o == 32767;
                if (fout[i] <= -32769.0f) ok = ok && o == -32768;
                if (!ok) {
                    ++failures;
                    ADD_FAILURE() << channels << " ch, sample " << i << ": in " << in[i]
                                  << ", in place " << o << ", float " << fout[i];
                }
            }
        }
    }
}

// ------------------------------------------------------------------ VemoDo

TEST(BadInputDo, NullContextOrBufferReturnsZeroAndTouchesNothing) {
    Context ctx = FreshContext(10, 44100, 2);
    ASSERT_NE(ctx, nullptr);
    const std::vector<int16_t> in = Signal(64);
    std::vector<int16_t> buf = in;
    const std::vector<unsigned char> state = Snapshot(ctx.get());
    EXPECT_EQ(0, VemoDo(nullptr, buf.data(), 128));
    EXPECT_EQ(0, VemoDo(ctx.get(), nullptr, 128));
    EXPECT_EQ(0, VemoDo(nullptr, nullptr, 128));
    EXPECT_EQ(0, VemoDo(ctx.get(), nullptr, -4));
    EXPECT_EQ(buf, in);
    EXPECT_EQ(Snapshot(ctx.get()), state);
}

TEST(BadInputDo, LengthsBelowOneSampleReturnTheLengthAndTouchNothing) {
    for (int channels : {1, 2}) {
        Context ctx = FreshContext(10, 44100, channels);
        ASSERT_NE(ctx, nullptr);
        const std::vector<unsigned char> state = Snapshot(ctx.get());
        for (int length : {0, 1, -1, -2, -1000, INT_MIN}) {
            int16_t sample = 1234;  // one real sample behind every call
            EXPECT_EQ(VemoDo(ctx.get(), &sample, length), length);
            EXPECT_EQ(sample, 1234) << length;
            EXPECT_EQ(Snapshot(ctx.get()), state) << length;
        }
    }
}

// Only whole frames are processed: an odd last byte, and in stereo a lone
// last sample, are left as they are. Each buffer is exactly `bytes` long.
TEST(BadInputDo, OnlyWholeFramesAreProcessed) {
    struct Case {
        int channels;
        int bytes;
        int processedSamples;
    };
    const Case cases[] = {{1, 5, 2}, {1, 3, 1}, {2, 2, 0},     {2, 3, 0},    {2, 6, 2},
                          {2, 7, 2}, {2, 9, 4}, {2, 402, 200}, {1, 401, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bytes << " bytes");
        const std::vector<int16_t> src = Signal(201);
        auto bytes = std::make_unique<unsigned char[]>(static_cast<size_t>(c.bytes));
        std::memcpy(bytes.get(), src.data(), static_cast<size_t>(c.bytes));
        std::vector<unsigned char> original(bytes.get(), bytes.get() + c.bytes);

        // The same whole frames through a twin context, for the processed part.
        Context twin = FreshContext(10, 44100, c.channels);
        std::vector<int16_t> whole(src.begin(), src.begin() + c.processedSamples);
        VemoDo(twin.get(), whole.data(), c.processedSamples * 2);

        Context ctx = FreshContext(10, 44100, c.channels);
        ASSERT_NE(ctx, nullptr);
        // The buffer is only 2-byte aligned by contract; a byte array from new
        // is aligned enough.
        int16_t* samples = static_cast<int16_t*>(static_cast<void*>(bytes.get()));
        EXPECT_EQ(VemoDo(ctx.get(), samples, c.bytes), c.bytes);
        EXPECT_TRUE(
            SameBytes(bytes.get(), whole.data(), static_cast<size_t>(c.processedSamples) * 2));
        EXPECT_TRUE(SameBytes(bytes.get() + c.processedSamples * 2,
                              original.data() + c.processedSamples * 2,
                              static_cast<size_t>(c.bytes - c.processedSamples * 2)))
            << "bytes after the last whole frame changed";
        EXPECT_EQ(ctx->ditherPos, c.processedSamples / c.channels);
    }
}

// A call whose filter memory ends non-finite clears that memory, as at
// creation but keeping the dither table and position, so the stream sounds
// again from the first call with finite levels. Levels that leave the memory
// finite (bad band levels only scale the band outputs) need no clearing: the
// stream is back as soon as they are. The reference is a twin stream with
// good levels throughout, its memory cleared where the bad stream's was.
TEST(BadInputDo, StreamRecoversOnceLevelsAreFiniteAgain) {
    struct Case {
        const char* name;
        double preamp;
        double band;
        bool clears;  // the bad call leaves non-finite memory
    };
    const Case cases[] = {
        {"preamp NaN", kNaN, 0.0, true},
        {"preamp +inf", kInf, 0.0, true},
        {"preamp DBL_MAX", std::numeric_limits<double>::max(), 0.0, true},
        {"preamp +1e300", 1e300, 0.0, true},
        {"band NaN", -3.0, kNaN, false},
        {"band +inf", -3.0, kInf, false},
        {"band +1e300", -3.0, 1e300, false},
        {"band -inf", -3.0, -kInf, false},
    };
    std::vector<double> good(32);
    for (size_t b = 0; b < good.size(); ++b) good[b] = b % 2 ? 6.0 : -4.5;
    const std::vector<int16_t> in = Signal(2 * 700);
    for (const Case& c : cases) {
        for (int channels : {1, 2}) {
            for (bool toFloat : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << channels << " ch"
                                                << (toFloat ? ", float" : ", in place"));
                Context ctx = FreshContext(31, 48000, channels);
                Context ref = FreshContext(31, 48000, channels);
                ASSERT_NE(ctx, nullptr);
                const int bytes = static_cast<int>(in.size() * 2);  // two calls of half each
                const int half = bytes / 2;
                auto run = [&](VemoContext* x, std::vector<int16_t>* pcm, std::vector<float>* f,
                               size_t at, int length) {
                    if (toFloat)
                        VemoDo_Float(x, pcm->data() + at, f->data() + at, length);
                    else
                        VemoDo(x, pcm->data() + at, length);
                };
                std::vector<int16_t> pcm = in, refPcm = in;
                std::vector<float> out(in.size()), refOut(in.size());
                std::vector<double> bad(32, c.band);  // the preamp of the band rows is good
                VemoSetParam(ctx.get(), 32, c.preamp, bad.data());
                VemoSetParam(ref.get(), 32, -3.0, good.data());
                run(ctx.get(), &pcm, &out, 0, half);
                run(ref.get(), &refPcm, &refOut, 0, half);

                bool zero = true;
                for (const auto& band : ctx->history)
                    for (const auto& h : band)
                        for (int i = 0; i < 3; ++i) zero = zero && h.x[i] == 0.0f && h.y[i] == 0.0f;
                EXPECT_EQ(zero, c.clears);
                EXPECT_EQ(0, std::memcmp(ctx->dither, ref->dither, sizeof ctx->dither));
                EXPECT_EQ(ctx->ditherPos, ref->ditherPos);
                EXPECT_EQ(ctx->cur, ref->cur);
                if (c.clears) std::memset(ref->history, 0, sizeof ref->history);

                VemoSetParam(ctx.get(), 32, -3.0, good.data());
                const size_t at = static_cast<size_t>(half / 2);
                run(ctx.get(), &pcm, &out, at, bytes - half);
                run(ref.get(), &refPcm, &refOut, at, bytes - half);
                if (toFloat) {
                    EXPECT_EQ(0, std::memcmp(out.data() + at, refOut.data() + at,
                                             (in.size() - at) * sizeof(float)));
                } else {
                    EXPECT_TRUE(std::equal(pcm.begin() + static_cast<long>(at), pcm.end(),
                                           refPcm.begin() + static_cast<long>(at)));
                }
                EXPECT_EQ(Snapshot(ctx.get()), Snapshot(ref.get()));
            }
        }
    }
}

// ------------------------------------------------------------ VemoDo_Float

TEST(BadInputDoFloat, NullContextInputOrOutputReturnsZeroAndTouchesNothing) {
    Context ctx = FreshContext(10, 44100, 1);
    ASSERT_NE(ctx, nullptr);
    const std::vector<int16_t> in = Signal(32);
    std::vector<int16_t> input = in;
    std::vector<float> output(32, 7.5f);
    const std::vector<unsigned char> state = Snapshot(ctx.get());
    EXPECT_EQ(0, VemoDo_Float(nullptr, input.data(), output.data(), 64));
    EXPECT_EQ(0, VemoDo_Float(ctx.get(), nullptr, output.data(), 64));
    EXPECT_EQ(0, VemoDo_Float(ctx.get(), input.data(), nullptr, 64));
    EXPECT_EQ(0, VemoDo_Float(nullptr, nullptr, nullptr, 64));
    EXPECT_EQ(0, VemoDo_Float(ctx.get(), input.data(), nullptr, -2));
    EXPECT_EQ(input, in);
    EXPECT_EQ(output, std::vector<float>(32, 7.5f));
    EXPECT_EQ(Snapshot(ctx.get()), state);
}

TEST(BadInputDoFloat, LengthsBelowOneSampleReturnTheLengthAndWriteNothing) {
    Context ctx = FreshContext(10, 44100, 2);
    ASSERT_NE(ctx, nullptr);
    const std::vector<unsigned char> state = Snapshot(ctx.get());
    for (int length : {0, 1, -1, -2, INT_MIN}) {
        const int16_t sample = 1234;
        float slot = 7.5f;
        EXPECT_EQ(VemoDo_Float(ctx.get(), &sample, &slot, length), length);
        EXPECT_EQ(slot, 7.5f) << length;
        EXPECT_EQ(Snapshot(ctx.get()), state) << length;
    }
}

// Input is never modified; output slots past the last whole frame (a lone
// stereo sample's slot) are not written. The output holds exactly
// lengthBytes / 2 floats.
TEST(BadInputDoFloat, InputUntouchedAndOnlyWholeFramesWritten) {
    struct Case {
        int channels;
        int bytes;
        int processedSamples;
    };
    const Case cases[] = {{2, 6, 2}, {2, 7, 2}, {2, 2, 0}, {1, 5, 2}, {2, 402, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bytes << " bytes");
        const size_t n = static_cast<size_t>(c.bytes / 2);
        const std::vector<int16_t> src = Signal(n);
        auto input = std::make_unique<int16_t[]>(n);
        std::copy(src.begin(), src.end(), input.get());
        auto output = std::make_unique<float[]>(n);
        for (size_t i = 0; i < n; ++i) output[i] = -12345.5f;
        Context ctx = FreshContext(10, 44100, c.channels);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(VemoDo_Float(ctx.get(), input.get(), output.get(), c.bytes), c.bytes);
        EXPECT_TRUE(std::equal(src.begin(), src.end(), input.get()));
        for (size_t i = static_cast<size_t>(c.processedSamples); i < n; ++i)
            EXPECT_EQ(output[i], -12345.5f) << "slot " << i << " was written";
    }
}

}  // namespace
