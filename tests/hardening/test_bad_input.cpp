// What each exported function does with bad arguments: one table of cases
// per function, then the behaviour of levels that are not finite. Every
// statement of the bad-input section of docs/hardening.md has its case
// here. Buffers are exactly as long as the call says (or shorter only where
// the library promises not to read further), so the AddressSanitizer build
// catches any access past them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "design/band_table.h"
#include "engine/engine.h"
#include "interface/extended_init.h"
#include "interface/level_maps.h"
#include "test_support.h"
#include "vemo_match.h"

namespace {

using vemo_test::Context;
using vemo_test::FreshContext;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double QNAN = std::numeric_limits<double>::quiet_NaN();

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

// The dither table of the first context created on a thread after `before`
// ran there.
std::vector<float> DitherAfter(const std::function<void()>& before) {
    std::vector<float> table;
    vemo_test::OnFreshThread([&] {
        before();
        VemoContext* ctx = VemoInit(10, 44100, 1, -1);
        if (ctx != nullptr) table.assign(ctx->dither, ctx->dither + vemo::DITHER_LEN);
        VemoUninit(ctx);
    });
    return table;
}

TEST(BadInputInit, Arguments) {
    // bandsAfter: the context's band count, or REFUSED for a NULL result.
    constexpr int REFUSED = INT_MIN + 1;
    struct Case {
        int bands, rate, channels, preset, bandsAfter;
    };
    const Case cases[] = {
        // Channels other than 1 or 2.
        {10, 44100, 0, 0, REFUSED},
        {10, 44100, 3, 0, REFUSED},
        {10, 44100, -1, 0, REFUSED},
        {10, 44100, INT_MIN, 0, REFUSED},
        {10, 44100, INT_MAX, 0, REFUSED},
        // Sample rates outside the six.
        {10, 0, 1, 0, REFUSED},
        {10, 11025, 1, 0, REFUSED},
        {10, 44101, 2, 0, REFUSED},
        {10, 96000, 2, 0, REFUSED},
        {10, -44100, 2, 0, REFUSED},
        {10, INT_MAX, 2, 0, REFUSED},
        {10, INT_MIN, 1, 0, REFUSED},
        // Band counts above 32, at any rate.
        {33, 44100, 2, 0, REFUSED},
        {1000, 48000, 2, 0, REFUSED},
        {INT_MAX, 48000, 1, 0, REFUSED},
        {33, 22050, 1, 0, REFUSED},
        {INT_MAX, 22050, 1, 0, REFUSED},
        // Band counts of 0 or below are kept (and run no band), except at
        // 22050 Hz, which always runs 10.
        {0, 44100, 2, 0, 0},
        {-1, 48000, 1, 0, -1},
        {-32, 8000, 2, 0, -32},
        {INT_MIN, 32000, 1, 0, INT_MIN},
        {0, 22050, 1, 0, 10},
        {-5, 22050, 2, 0, 10},
        {INT_MIN, 22050, 2, 0, 10},
        {3, 22050, 1, 0, 10},
        {32, 44100, 2, 0, 32},
        // Every rate and channel count, and band counts between the
        // layouts: kept as asked, except at 22050 Hz.
        {1, 8000, 2, 0, 1},
        {10, 16000, 1, 2, 10},
        {12, 32000, 2, 4, 12},
        {25, 44100, 1, 1, 25},
        {15, 48000, 2, 3, 15},
        {31, 22050, 2, 0, 10},
        // Preset numbers outside 0..4: flat.
        {31, 48000, 2, -1, 31},
        {31, 48000, 2, 5, 31},
        {31, 48000, 2, 7, 31},
        {31, 48000, 2, 100, 31},
        {31, 48000, 2, INT_MIN, 31},
        {31, 48000, 2, INT_MAX, 31},
    };
    const std::vector<float> firstTable = DitherAfter([] {});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands, " << c.rate << " Hz, " << c.channels
                                        << " channels, preset " << c.preset);
        Context ctx = FreshContext(c.bands, c.rate, c.channels, c.preset);
        if (c.bandsAfter == REFUSED) {
            EXPECT_EQ(ctx, nullptr);
            // Nothing allocated (the AddressSanitizer build's leak check
            // fails otherwise) and no dither drawn.
            EXPECT_EQ(DitherAfter([&] { VemoInit(c.bands, c.rate, c.channels, c.preset); }),
                      firstTable);
            continue;
        }
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->bandCount, c.bandsAfter);
        EXPECT_EQ(ctx->sampleRate, c.rate);
        EXPECT_EQ(ctx->channels, c.channels);
        EXPECT_EQ(ctx->preampGain[0], 3.9999998f);
        EXPECT_EQ(ctx->preampGain[1], 3.9999998f);
        // A fresh stream: memory zero, the first frame in slot 2, the dither
        // at its start (the table is the thread's first, see Dither.*).
        EXPECT_EQ(ctx->cur, 2);
        EXPECT_EQ(ctx->prev, 1);
        EXPECT_EQ(ctx->prev2, 0);
        EXPECT_EQ(ctx->ditherPos, 0);
        EXPECT_EQ(std::vector<float>(ctx->dither, ctx->dither + vemo::DITHER_LEN), firstTable);
        const auto* memory = reinterpret_cast<const unsigned char*>(ctx->history);
        EXPECT_TRUE(std::all_of(memory, memory + sizeof ctx->history,
                                [](unsigned char byte) { return byte == 0; }));
        if (c.preset < 0 || c.preset > 4) {
            // The whole context is the one of an all-zero curve.
            Context flat = FreshContext(c.bands, c.rate, c.channels, -1);
            EXPECT_EQ(Snapshot(ctx.get()), Snapshot(flat.get()));
            for (const auto& band : ctx->bandGain) EXPECT_EQ(band[0], 0.0f);
        }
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

// -------------------------------------------------------------- VemoUninit

TEST(BadInputUninit, NullIsIgnoredAndDrawsNoDither) {
    // Releasing draws a dither table; a NULL release must not, so the next
    // creation on the thread still gets the first table.
    Context reference = FreshContext(10, 44100, 1);
    VemoContext* ctx = nullptr;
    vemo_test::OnFreshThread([&] {
        VemoUninit(nullptr);
        VemoUninit(nullptr);
        ctx = VemoInit(10, 44100, 1, -1);
    });
    Context owned(ctx);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(0, std::memcmp(owned->dither, reference->dither, sizeof owned->dither));
}

// ------------------------------------------------------------ VemoSetParam

TEST(BadInputSetParam, Arguments) {
    // `given` levels exist (an array exactly that long, or NULL); `set` is
    // how many slots the call must set; the preamplifier is set by every
    // call with a context.
    struct Case {
        const char* what;
        bool nullCtx;
        int count;
        int given;  // -1: bandDb is NULL
        double preamp;
        int set;
    };
    const Case cases[] = {
        {"NULL context", true, 3, 3, 0.0, 0},
        {"NULL context, NULL levels", true, 0, -1, QNAN, 0},
        {"NULL context, huge count", true, INT_MAX, -1, 0.0, 0},
        {"count 0", false, 0, 10, -20.0, 0},
        {"count -1", false, -1, 10, -20.0, 0},
        {"count INT_MIN", false, INT_MIN, 10, -20.0, 0},
        {"NULL levels", false, 10, -1, -20.0, 0},
        {"NULL levels, count 0", false, 0, -1, -20.0, 0},
        {"NULL levels, huge count", false, INT_MAX, -1, -20.0, 0},
        {"count 5", false, 5, 5, 3.0, 5},
        {"count 33, 32 levels", false, 33, 32, 0.0, 32},
        {"count 1000, 32 levels", false, 1000, 32, 0.0, 32},
        {"count INT_MAX, 32 levels", false, INT_MAX, 32, 0.0, 32},
        {"levels not finite", false, 4, 4, INF, 4},
        {"preamp NaN", false, 1, 1, QNAN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Context ctx = FreshContext(10, 44100, 2, 2);  // preset 2: nonzero band gains
        ASSERT_NE(ctx, nullptr);
        std::unique_ptr<double[]> levels;
        if (c.given >= 0) {
            levels = std::make_unique<double[]>(static_cast<size_t>(c.given));
            const double special[4] = {QNAN, INF, -INF, 1e300};
            for (int b = 0; b < c.given; ++b)
                levels[static_cast<size_t>(b)] = c.given == 4 ? special[b] : 1.0 + b * 0.5;
        }
        VemoContext expected;
        std::memcpy(&expected, ctx.get(), sizeof expected);
        expected.preampGain[0] = expected.preampGain[1] = vemo::PreampFactor(c.preamp);
        for (int b = 0; b < c.set; ++b)
            expected.bandGain[b][0] = expected.bandGain[b][1] = vemo::BandFactor(levels[b]);
        const std::vector<unsigned char> before = Snapshot(ctx.get());

        const int r =
            VemoSetParam(c.nullCtx ? nullptr : ctx.get(), c.count, c.preamp, levels.get());
        EXPECT_EQ(r, c.nullCtx ? 0 : 1);
        if (c.nullCtx) {
            EXPECT_EQ(Snapshot(ctx.get()), before);
        } else {
            EXPECT_EQ(std::memcmp(&expected, ctx.get(), sizeof expected), 0);
        }
    }
}

// Non-finite and huge levels are accepted (the call returns 1) and give
// defined output. The general rule: the in-place path writes 0 for a result
// that is not a number and saturates infinite or huge results by their sign;
// the float path passes them on. The rows show where each kind of level
// lands.
TEST(BadInputSetParam, NonFiniteAndHugeLevelsGiveDefinedOutput) {
    enum class Expect {
        SaturateBySign,   // positive samples 32767, negative -32768, zero 0
        Silence,          // in place 0, float NaN
        NearlySilent,     // in place within 1 of 0
        ZeroOrSaturated,  // in place 0, 32767 or -32768
        Finite,           // float output finite
        SameAsFlat,       // bit for bit the output of 0 dB everywhere
    };
    struct Case {
        const char* name;
        int bands;
        double preamp;
        double band;  // given to every band
        Expect expect;
    };
    const Case cases[] = {
        // An infinite preamp factor: inf times a band's zero gain is NaN.
        {"preamp +inf", 31, INF, 0.0, Expect::Silence},
        {"preamp +1e300", 31, 1e300, 0.0, Expect::Silence},
        {"preamp DBL_MAX", 31, DBL_MAX, 0.0, Expect::Silence},
        {"preamp +inf, no band", 0, INF, 0.0, Expect::SaturateBySign},
        {"preamp +1e300, no band", -1, 1e300, 0.0, Expect::SaturateBySign},
        // Huge but finite factor (about 5e30).
        {"preamp +1000 dB", 31, 1000.0, 0.0, Expect::SaturateBySign},
        {"preamp +1000 dB, no band", 0, 1000.0, 0.0, Expect::SaturateBySign},
        {"preamp NaN", 31, QNAN, 0.0, Expect::Silence},
        {"preamp NaN, no band", 0, QNAN, 0.0, Expect::Silence},
        {"preamp -inf", 31, -INF, 0.0, Expect::NearlySilent},
        {"preamp -1e300", 10, -1e300, 0.0, Expect::NearlySilent},
        {"band NaN", 31, 0.0, QNAN, Expect::Silence},
        {"band +inf", 31, 0.0, INF, Expect::ZeroOrSaturated},
        {"band +1e300", 15, 0.0, 1e300, Expect::ZeroOrSaturated},
        {"band -inf", 31, 0.0, -INF, Expect::Finite},
        {"band -1e300", 25, 0.0, -1e300, Expect::Finite},
        {"band DBL_MAX, no band", 0, 0.0, DBL_MAX, Expect::Finite},
        {"band denormal", 31, 0.0, std::numeric_limits<double>::denorm_min(), Expect::SameAsFlat},
        {"band -denormal", 31, 0.0, -std::numeric_limits<double>::denorm_min(), Expect::SameAsFlat},
        {"band -0", 31, 0.0, -0.0, Expect::SameAsFlat},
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
                    case Expect::SaturateBySign:
                        ok = o == (in[i] > 0 ? 32767 : in[i] < 0 ? -32768 : 0);
                        break;
                    case Expect::Silence: ok = o == 0 && std::isnan(fout[i]); break;
                    case Expect::NearlySilent: ok = o >= -1 && o <= 1; break;
                    case Expect::ZeroOrSaturated: ok = o == 0 || o == 32767 || o == -32768; break;
                    case Expect::Finite: ok = std::isfinite(fout[i]); break;
                    case Expect::SameAsFlat:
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

// Framing shared by both processing tables: `bytes` the length argument,
// `processed` the samples that must be processed (whole frames only).
struct FramingCase {
    int channels;
    int bytes;
    int processed;
};
const FramingCase FRAMING_CASES[] = {
    // Lengths that hold no sample: nothing is touched, the length returned.
    {1, 0, 0},
    {1, 1, 0},
    {1, -1, 0},
    {2, -2, 0},
    {2, -1000, 0},
    {1, INT_MIN, 0},
    {2, INT_MIN, 0},
    // An odd last byte and, in stereo, a lone last sample are left alone.
    {1, 5, 2},
    {1, 3, 1},
    {1, 401, 200},
    {2, 2, 0},
    {2, 3, 0},
    {2, 6, 2},
    {2, 7, 2},
    {2, 9, 4},
    {2, 10, 4},
    {2, 402, 200},
};

TEST(BadInputDo, Arguments) {
    // NULL arguments: 0, nothing touched.
    {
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
    for (const FramingCase& c : FRAMING_CASES) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bytes << " bytes");
        // The buffer holds exactly `bytes` bytes (one sample for a length
        // below 2, which must not be read); from new, so aligned enough.
        const size_t size = c.bytes >= 2 ? static_cast<size_t>(c.bytes) : 2;
        const std::vector<int16_t> src = Signal(size / 2 + 1);
        auto bytes = std::make_unique<unsigned char[]>(size);
        std::memcpy(bytes.get(), src.data(), size);
        const std::vector<unsigned char> original(bytes.get(), bytes.get() + size);

        // The same whole frames through a twin context.
        Context twin = FreshContext(10, 44100, c.channels);
        std::vector<int16_t> whole(src.begin(), src.begin() + c.processed);
        VemoDo(twin.get(), whole.data(), c.processed * 2);

        Context ctx = FreshContext(10, 44100, c.channels);
        ASSERT_NE(ctx, nullptr);
        const std::vector<unsigned char> state = Snapshot(ctx.get());
        int16_t* samples = static_cast<int16_t*>(static_cast<void*>(bytes.get()));
        EXPECT_EQ(VemoDo(ctx.get(), samples, c.bytes), c.bytes);
        const size_t done = static_cast<size_t>(c.processed) * 2;
        EXPECT_TRUE(SameBytes(bytes.get(), whole.data(), done));
        EXPECT_TRUE(SameBytes(bytes.get() + done, original.data() + done, size - done))
            << "bytes after the last whole frame changed";
        EXPECT_EQ(ctx->ditherPos, c.processed / c.channels);
        if (c.processed == 0) {
            EXPECT_EQ(Snapshot(ctx.get()), state);
        }
    }
}

// A call whose filter memory ends non-finite, or beyond the bound no
// preamplifier at or below +100 reaches (huge but finite preamplifier
// levels), clears that memory, as at creation but keeping the dither table
// and position, so the stream sounds again from the first call with sane
// levels instead of after up to a minute of saturation. Levels that leave
// the memory alone (bad band levels only scale the band outputs) need no
// clearing: the stream is back as soon as they are. The reference is a twin
// stream with good levels throughout, its memory cleared where the bad
// stream's was.
TEST(BadInputDo, StreamRecoversOnceLevelsAreSaneAgain) {
    struct Case {
        const char* name;
        double preamp;
        double band;
        bool clears;  // the bad call leaves memory beyond the bound
    };
    const Case cases[] = {
        {"preamp NaN", QNAN, 0.0, true},
        {"preamp +inf", INF, 0.0, true},
        {"preamp DBL_MAX", std::numeric_limits<double>::max(), 0.0, true},
        {"preamp +1e300", 1e300, 0.0, true},
        // Finite factors, 2^20 and 2^100 times unity gain, and finite memory.
        {"preamp +200", 200.0, 0.0, true},
        {"preamp +1000", 1000.0, 0.0, true},
        {"band NaN", -3.0, QNAN, false},
        {"band +inf", -3.0, INF, false},
        {"band +1e300", -3.0, 1e300, false},
        {"band -inf", -3.0, -INF, false},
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

// The filter memory's bound holds, and is near: for the band of each layout
// at each rate whose filter passes the most (the largest sum of its impulse
// response's magnitudes), the input that drives it hardest (full scale,
// each sample's sign that of the response it meets, preamplifier at +100)
// brings its memory within 1 % of that sum times the largest input and
// never beyond 2^28.02 (the bound vemo.h states for the library's six
// rates; the layers' extended rates are held to it here too), and no call
// of such a stream clears anything: the public calls give the engine's own
// output.
TEST(BadInputDo, MemoryStaysWithinItsBoundAtPreampPlus100) {
    static_assert(VEMO_MATCH_PREAMP_LEVEL_MAX <= vemo::MEMORY_BOUND_PREAMP_LEVEL,
                  "the matching layer's levels stay within the memory bound");
    static_assert(vemo::MEMORY_BOUND == 0x1p34f, "the bound vemo.h states");
    const float gain = vemo::PreampFactor(vemo::MEMORY_BOUND_PREAMP_LEVEL);
    const double xMax = static_cast<double>(gain) * 32768.0 + 2.0;
    auto create = [](int bands, int rate) {
        VemoContext* ctx = nullptr;
        vemo_test::OnFreshThread([&] { ctx = vemo::InitExtended(bands, rate, 1, -1); });
        return Context(ctx);
    };
    for (int rate : vemo::LAYER_SAMPLE_RATES) {
        for (int bands : vemo::LAYOUT_BAND_COUNTS) {
            if (!vemo::RunsLayout(bands, rate)) continue;
            SCOPED_TRACE(testing::Message() << bands << " bands, " << rate << " Hz");
            Context ctx = create(bands, rate);
            Context engine = create(bands, rate);
            ASSERT_NE(ctx, nullptr);
            // The band whose response has the largest sum, until it has
            // decayed.
            std::vector<double> h;
            int worst = 0;
            double worstSum = 0.0;
            for (int b = 0; b < bands; ++b) {
                const vemo::BandCoeffs& k = ctx->coeffs[b];
                std::vector<double> r;
                double y1 = 0.0, y2 = 0.0, sum = 0.0, peak = 0.0;
                for (int n = 0; n < 2000 || std::fabs(y1) + std::fabs(y2) > 1e-9 * peak; ++n) {
                    const double x = (n == 0) - (n == 2);
                    const double y = k.alpha * x + k.gamma * y1 - k.beta * y2;
                    y2 = y1;
                    y1 = y;
                    r.push_back(y);
                    sum += std::fabs(y);
                    peak = std::max(peak, std::fabs(y));
                }
                if (sum > worstSum) worstSum = sum, worst = b, h = std::move(r);
            }
            std::vector<int16_t> in(h.size());
            for (size_t n = 0; n < h.size(); ++n)
                in[n] = h[h.size() - 1 - n] >= 0.0 ? 32767 : -32768;
            VemoSetParam(ctx.get(), 0, vemo::MEMORY_BOUND_PREAMP_LEVEL, nullptr);
            VemoSetParam(engine.get(), 0, vemo::MEMORY_BOUND_PREAMP_LEVEL, nullptr);
            std::vector<float> out(in.size()), want(in.size());
            const int bytes = static_cast<int>(in.size() * 2);
            // In calls of 4096 frames, each followed by the bound's check.
            for (int at = 0; at < bytes; at += 8192) {
                const int n = std::min(8192, bytes - at);
                ASSERT_EQ(VemoDo_Float(ctx.get(), in.data() + at / 2, out.data() + at / 2, n), n);
            }
            vemo::ProcessToFloat(engine.get(), in.data(), want.data(), bytes, 1);
            EXPECT_EQ(0, std::memcmp(out.data(), want.data(), out.size() * sizeof(float)));
            EXPECT_EQ(Snapshot(ctx.get()), Snapshot(engine.get()));
            const float reached = std::fabs(ctx->history[worst][0].y[ctx->prev]);
            EXPECT_GT(reached, 0.99 * worstSum * xMax) << "band " << worst;
            EXPECT_LT(reached, std::ldexp(1.0, 28) * std::exp2(0.02)) << "band " << worst;
        }
    }
}

// ------------------------------------------------------------ VemoDo_Float

TEST(BadInputDoFloat, Arguments) {
    // NULL arguments: 0, nothing touched.
    {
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
    for (const FramingCase& c : FRAMING_CASES) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bytes << " bytes");
        // Input and output hold exactly bytes / 2 samples (one for a length
        // below 2, which must not be touched).
        const size_t n = c.bytes >= 2 ? static_cast<size_t>(c.bytes / 2) : 1;
        const std::vector<int16_t> src = Signal(n);
        auto input = std::make_unique<int16_t[]>(n);
        std::copy(src.begin(), src.end(), input.get());
        auto output = std::make_unique<float[]>(n);
        for (size_t i = 0; i < n; ++i) output[i] = -12345.5f;

        Context twin = FreshContext(10, 44100, c.channels);
        std::vector<float> whole(static_cast<size_t>(c.processed));
        VemoDo_Float(twin.get(), src.data(), whole.data(), c.processed * 2);

        Context ctx = FreshContext(10, 44100, c.channels);
        ASSERT_NE(ctx, nullptr);
        const std::vector<unsigned char> state = Snapshot(ctx.get());
        EXPECT_EQ(VemoDo_Float(ctx.get(), input.get(), output.get(), c.bytes), c.bytes);
        EXPECT_TRUE(std::equal(src.begin(), src.end(), input.get()));  // input untouched
        EXPECT_TRUE(SameBytes(output.get(), whole.data(), whole.size() * sizeof(float)));
        for (size_t i = static_cast<size_t>(c.processed); i < n; ++i)
            EXPECT_EQ(output[i], -12345.5f) << "slot " << i << " was written";
        EXPECT_EQ(ctx->ditherPos, c.processed / c.channels);
        if (c.processed == 0) {
            EXPECT_EQ(Snapshot(ctx.get()), state);
        }
    }
}

}  // namespace
