// The block kernels against the plain frame loop, bit for bit: outputs and
// the whole context after every call, over random streams of calls. Each
// test runs once per kernel (KernelTest/sse2, /avx2, /avx512, /neon,
// /simd128) and is reported as skipped, with the reason, where this build or
// this processor has no such kernel.
//
// Every random test prints its seed. Set VEMO_TEST_SEED to replay one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../test_support.h"
#include "design/band_table.h"
#include "engine/engine.h"
#include "engine/fast_engine.h"

namespace vemo {
// How GoogleTest prints a kernel parameter.
void PrintTo(Kernel kernel, std::ostream* os) { *os << KernelName(kernel); }
}  // namespace vemo

namespace {

using vemo::Kernel;

uint32_t SeedFor(const char* what) {
    static const uint32_t base = [] {
        if (const char* env = std::getenv("VEMO_TEST_SEED")) {
            return static_cast<uint32_t>(std::strtoul(env, nullptr, 0));
        }
        return static_cast<uint32_t>(std::random_device{}());
    }();
    std::printf("[ seed     ] %s: VEMO_TEST_SEED=%u\n", what, static_cast<unsigned>(base));
    return base;
}

std::vector<Kernel> FastKernels() {
    std::vector<Kernel> ks;
    for (Kernel k : vemo::ALL_KERNELS)
        if (k != Kernel::Plain && vemo::KernelAvailable(k)) ks.push_back(k);
    return ks;
}

// A context is a plain record holding no pointers: a byte copy is a twin.
struct Twin {
    VemoContext* ctx = nullptr;
    explicit Twin(const VemoContext* from) {
        ctx = static_cast<VemoContext*>(std::malloc(sizeof(VemoContext)));
        std::memcpy(ctx, from, sizeof(VemoContext));
    }
    ~Twin() { std::free(ctx); }
    Twin(const Twin&) = delete;
    Twin& operator=(const Twin&) = delete;
};

// Names the first field that differs, for readable failures.
std::string FirstDifference(const VemoContext& a, const VemoContext& b) {
    for (int band = 0; band < vemo::MAX_BANDS; ++band) {
        for (int ch = 0; ch < vemo::MAX_CHANNELS; ++ch) {
            for (int i = 0; i < 3; ++i) {
                const auto& ha = a.history[band][ch];
                const auto& hb = b.history[band][ch];
                if (vemo_test::Bits(ha.x[i]) != vemo_test::Bits(hb.x[i]))
                    return "history[" + std::to_string(band) + "][" + std::to_string(ch) + "].x[" +
                           std::to_string(i) + "]";
                if (vemo_test::Bits(ha.y[i]) != vemo_test::Bits(hb.y[i]))
                    return "history[" + std::to_string(band) + "][" + std::to_string(ch) + "].y[" +
                           std::to_string(i) + "]";
            }
        }
    }
    if (a.cur != b.cur || a.prev != b.prev || a.prev2 != b.prev2) return "slot indexes";
    if (a.ditherPos != b.ditherPos) return "ditherPos";
    if (std::memcmp(&a, &b, sizeof a) != 0) return "some other field";
    return "";
}

struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t seed) : gen(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    double Real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(gen);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(gen); }
};

// A frame count for one call: often tiny or odd, sometimes around the block
// edge, sometimes long.
int RandomFrames(Rng& r) {
    switch (r.Int(0, 9)) {
        case 0: return r.Int(0, 3);
        case 1: return r.Int(4, 17);
        case 2: return 64 + r.Int(-2, 2);
        case 3: return 128 + r.Int(-3, 3);
        case 4: return r.Int(100, 700) | 1;
        case 5: return r.Int(1000, 5000);
        default: return r.Int(0, 300);
    }
}

std::vector<int16_t> RandomSignal(Rng& r, size_t samples) {
    std::vector<int16_t> v(samples);
    const int kind = r.Int(0, 3);
    const int amp = kind == 0 ? 32767 : kind == 1 ? 3000 : kind == 2 ? 40 : 0;
    double phase = r.Real(0, 6.28), step = r.Real(0.001, 2.5);
    for (auto& s : v) {
        if (kind == 3) {
            phase += step;  // loud tones: the band sums clip
            s = static_cast<int16_t>(32000 * std::sin(phase));
        } else {
            s = static_cast<int16_t>(r.Int(-amp - 1, amp));
        }
    }
    return v;
}

void RandomLevels(Rng& r, VemoContext* a, VemoContext* b) {
    double levels[vemo::MAX_BANDS];
    const int count = r.Int(-1, vemo::MAX_BANDS + 2);
    const bool huge = r.Chance(0.05);  // gains that overflow to inf: inf and NaN sums
    for (double& l : levels) l = huge ? r.Real(-400, 400) : r.Real(-20, 20);
    const double preamp = r.Chance(0.3) ? 0.0 : r.Real(-20, 12);
    const double* p = r.Chance(0.1) ? nullptr : levels;
    const int n = count > vemo::MAX_BANDS ? vemo::MAX_BANDS : count;
    VemoSetParam(a, n, preamp, p);
    VemoSetParam(b, n, preamp, p);
}

// Filter memory as no stream leaves it (every band's inputs differ, values
// within +-bound), at a random slot rotation and dither position.
void RandomMemory(Rng& r, VemoContext* ctx, double bound) {
    for (auto& band : ctx->history)
        for (auto& h : band)
            for (int i = 0; i < 3; ++i) {
                h.x[i] = static_cast<float>(r.Real(-bound, bound));
                h.y[i] = static_cast<float>(r.Real(-bound, bound));
            }
    ctx->cur = r.Int(0, 2);
    ctx->prev = (ctx->cur + 2) % 3;
    ctx->prev2 = (ctx->cur + 1) % 3;
    ctx->ditherPos = r.Int(0, vemo::DITHER_LEN - 1);
}

// One call on both twins, the same arguments; compares buffers and state.
void CallBoth(Kernel kernel, Rng& r, VemoContext* ref, VemoContext* fast, int channels,
              const std::string& where) {
    const int frames = RandomFrames(r);
    // Extra samples past the whole frames: an odd byte, a lone stereo sample.
    const int extraSamples = channels == 2 && r.Chance(0.2) ? 1 : 0;
    const int extraByte = r.Chance(0.2) ? 1 : 0;
    const size_t samples = static_cast<size_t>(frames) * channels + extraSamples;
    int lengthBytes = static_cast<int>(samples * 2) + extraByte;
    if (r.Chance(0.03)) lengthBytes = -r.Int(1, 100);
    std::vector<int16_t> input = RandomSignal(r, samples + 1);
    if (r.Chance(0.5)) {
        std::vector<int16_t> a = input, b = input;
        const int ra = vemo::ProcessInt16(ref, a.data(), lengthBytes, channels);
        const int rb = vemo::ProcessInt16With(kernel, fast, b.data(), lengthBytes, channels);
        ASSERT_EQ(ra, rb) << where;
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i], b[i]) << where << " int16 sample " << i << " of " << frames
                                  << " frames";
    } else {
        std::vector<float> a(samples + 1, -7.0f), b(samples + 1, -7.0f);
        const int ra = vemo::ProcessToFloat(ref, input.data(), a.data(), lengthBytes, channels);
        const int rb =
            vemo::ProcessToFloatWith(kernel, fast, input.data(), b.data(), lengthBytes, channels);
        ASSERT_EQ(ra, rb) << where;
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(vemo_test::Bits(a[i]), vemo_test::Bits(b[i]))
                << where << " float sample " << i << " of " << frames << " frames: " << a[i]
                << " vs " << b[i];
    }
    ASSERT_EQ(FirstDifference(*ref, *fast), "") << where << " after " << frames << " frames";
}

void RandomStream(Kernel kernel, int bands, int rate, int channels, uint32_t seed, int calls,
                  bool randomMemory) {
    vemo_test::Context made = vemo_test::FreshContextAnyRate(bands, rate, channels, bands & 3);
    ASSERT_NE(made, nullptr);
    Rng r(seed);
    Twin ref(made.get()), fast(made.get());
    if (randomMemory) {
        RandomMemory(r, ref.ctx, 1e4);
        std::memcpy(fast.ctx, ref.ctx, sizeof(VemoContext));
    }
    for (int call = 0; call < calls; ++call) {
        if (r.Chance(0.3)) RandomLevels(r, ref.ctx, fast.ctx);
        const std::string where = std::string(vemo::KernelName(kernel)) + " bands " +
                                  std::to_string(bands) + " rate " + std::to_string(rate) +
                                  " channels " + std::to_string(channels) + " call " +
                                  std::to_string(call);
        CallBoth(kernel, r, ref.ctx, fast.ctx, channels, where);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The library's rates and the extended ones the layers run.
const auto& RATES = vemo::LAYER_SAMPLE_RATES;

// One instance per vector kernel; a kernel this build or processor lacks is
// skipped, saying why.
class KernelTest : public ::testing::TestWithParam<Kernel> {
protected:
    void SetUp() override {
        const Kernel k = GetParam();
        if (!vemo::KernelBuilt(k)) {
            GTEST_SKIP() << "the " << vemo::KernelName(k)
                         << " kernel is not built for this architecture or compiler";
        }
        if (!vemo::KernelAvailable(k)) {
            GTEST_SKIP() << "this processor lacks the instructions of the " << vemo::KernelName(k)
                         << " kernel: not tested here";
        }
    }
    Kernel kernel() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest,
                         ::testing::Values(Kernel::Sse2, Kernel::Avx2, Kernel::Avx512, Kernel::Neon,
                                           Kernel::Simd128),
                         [](const ::testing::TestParamInfo<Kernel>& param) {
                             return std::string(vemo::KernelName(param.param));
                         });

TEST(FastEngine, TheFastestAvailableKernelIsActive) {
    Kernel best = Kernel::Plain;
    for (Kernel k : vemo::ALL_KERNELS)
        if (vemo::KernelAvailable(k)) best = k;
    EXPECT_EQ(vemo::ActiveKernel(), best);
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_TRUE(vemo::KernelAvailable(Kernel::Sse2));
#if defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_EQ(vemo::KernelAvailable(Kernel::Avx2), vemo::KernelBuilt(Kernel::Avx2));
    }
    if (__builtin_cpu_supports("avx512f")) {
        EXPECT_EQ(vemo::KernelAvailable(Kernel::Avx512), vemo::KernelBuilt(Kernel::Avx512));
    }
#endif
#endif
#if defined(__aarch64__)
    EXPECT_TRUE(vemo::KernelAvailable(Kernel::Neon));
#endif
#if defined(__wasm_simd128__)
    EXPECT_TRUE(vemo::KernelAvailable(Kernel::Simd128));
#endif
    std::printf("active kernel: %s; available:", vemo::KernelName(vemo::ActiveKernel()));
    for (Kernel k : vemo::ALL_KERNELS)
        if (vemo::KernelAvailable(k)) std::printf(" %s", vemo::KernelName(k));
    std::printf("\n");
}

TEST_P(KernelTest, RandomStreamsEveryLayoutAndRate) {
    const uint32_t seed = SeedFor("RandomStreamsEveryLayoutAndRate");
    const Kernel k = kernel();
    for (int bands : {10, 15, 25, 31})
        for (int rate : RATES)
            for (int channels : {1, 2}) {
                RandomStream(k, bands, rate, channels,
                             seed ^ static_cast<uint32_t>(bands * 7919 + rate * 3 + channels), 40,
                             false);
                if (HasFatalFailure()) return;
            }
}

TEST_P(KernelTest, RandomStreamsOddBandCounts) {
    // No band, bands past the designed set (zero coefficients), every count
    // up to the 32 slots: ragged lane vectors, passes of every width.
    const uint32_t seed = SeedFor("RandomStreamsOddBandCounts");
    const Kernel k = kernel();
    for (int bands = -2; bands <= vemo::MAX_BANDS; ++bands)
        for (int channels : {1, 2}) {
            RandomStream(k, bands, bands % 2 ? 48000 : 44100, channels,
                         seed + static_cast<uint32_t>(bands * 31 + channels), 25, false);
            if (HasFatalFailure()) return;
        }
}

TEST_P(KernelTest, RandomFilterMemory) {
    // Every band with its own stored inputs, slots at any rotation, any
    // dither position: the first two frames of a call read each band's own
    // memory, and the write-back must put every value in its slot.
    const uint32_t seed = SeedFor("RandomFilterMemory");
    const Kernel k = kernel();
    for (int bands : {0, 1, 5, 10, 12, 31, 32})
        for (int channels : {1, 2})
            for (int rep = 0; rep < 4; ++rep) {
                RandomStream(k, bands, 44100, channels,
                             seed * 3u + static_cast<uint32_t>(bands * 100 + channels * 10 + rep),
                             30, true);
                if (HasFatalFailure()) return;
            }
}

TEST_P(KernelTest, OneCallEqualsManyCalls) {
    // A long stream in one call and cut into pieces of every small size.
    const Kernel k = kernel();
    for (int channels : {1, 2}) {
        vemo_test::Context made = vemo_test::FreshContext(31, 44100, channels, 1);
        Twin whole(made.get()), pieces(made.get());
        const int frames = 3000;
        std::vector<int16_t> in = vemo_test::Noise(static_cast<size_t>(frames) * channels, 99);
        std::vector<int16_t> a = in, b = in;
        vemo::ProcessInt16With(k, whole.ctx, a.data(), frames * channels * 2, channels);
        int at = 0, size = 0;
        while (at < frames) {
            const int n = std::min(size, frames - at);
            vemo::ProcessInt16With(k, pieces.ctx, b.data() + at * channels, n * channels * 2,
                                   channels);
            at += n;
            size = (size + 1) % 70;
        }
        EXPECT_EQ(a, b) << vemo::KernelName(k) << " channels " << channels;
        EXPECT_EQ(FirstDifference(*whole.ctx, *pieces.ctx), "");
    }
}

TEST(FastEngine, EnginesMayAlternateOnOneStream) {
    // The state each kernel leaves is the plain loop's, so a stream may pass
    // from one engine to another at any call.
    const uint32_t seed = SeedFor("EnginesMayAlternateOnOneStream");
    Rng r(seed);
    std::vector<Kernel> engines = FastKernels();
    engines.push_back(Kernel::Plain);
    for (int bands : {10, 25, 31})
        for (int channels : {1, 2}) {
            vemo_test::Context made = vemo_test::FreshContext(bands, 48000, channels, 3);
            Twin ref(made.get()), mixed(made.get());
            for (int call = 0; call < 60; ++call) {
                const int pick = r.Int(0, static_cast<int>(engines.size()) - 1);
                const Kernel k = engines[static_cast<size_t>(pick)];
                const int frames = RandomFrames(r);
                const int bytes = frames * channels * 2;
                std::vector<int16_t> a = RandomSignal(r, static_cast<size_t>(frames) * channels);
                std::vector<int16_t> b = a;
                vemo::ProcessInt16(ref.ctx, a.data(), bytes, channels);
                vemo::ProcessInt16With(k, mixed.ctx, b.data(), bytes, channels);
                ASSERT_EQ(a, b) << vemo::KernelName(k) << " bands " << bands << " call " << call;
                ASSERT_EQ(FirstDifference(*ref.ctx, *mixed.ctx), "")
                    << vemo::KernelName(k) << " bands " << bands << " call " << call;
            }
        }
}

TEST_P(KernelTest, EveryCallLength) {
    // Every call length from 1 frame to past two blocks (the kernels work in
    // blocks of up to 256 frames and steps of up to 8), from random filter
    // memory, each call checked against the plain loop; both outputs.
    const uint32_t seed = SeedFor("EveryCallLength");
    const Kernel k = kernel();
    Rng r(seed);
    for (int bands : {1, 10, 17, 31, 32})
        for (int channels : {1, 2}) {
            vemo_test::Context made = vemo_test::FreshContext(bands, 48000, channels, 2);
            for (int frames = 1; frames <= 2 * 256 + 9; ++frames) {
                Twin ref(made.get()), fast(made.get());
                RandomMemory(r, ref.ctx, 3e3);
                std::memcpy(fast.ctx, ref.ctx, sizeof(VemoContext));
                const int bytes = frames * channels * 2;
                const std::vector<int16_t> in =
                    RandomSignal(r, static_cast<size_t>(frames) * channels);
                const std::string where =
                    std::string(vemo::KernelName(k)) + " bands " + std::to_string(bands) +
                    " channels " + std::to_string(channels) + " frames " + std::to_string(frames);
                if (frames % 2 == 0) {
                    std::vector<int16_t> a = in, b = in;
                    vemo::ProcessInt16(ref.ctx, a.data(), bytes, channels);
                    vemo::ProcessInt16With(k, fast.ctx, b.data(), bytes, channels);
                    ASSERT_EQ(a, b) << where;
                } else {
                    std::vector<float> a(in.size()), b(in.size());
                    vemo::ProcessToFloat(ref.ctx, in.data(), a.data(), bytes, channels);
                    vemo::ProcessToFloatWith(k, fast.ctx, in.data(), b.data(), bytes, channels);
                    for (size_t i = 0; i < a.size(); ++i)
                        ASSERT_EQ(vemo_test::Bits(a[i]), vemo_test::Bits(b[i]))
                            << where << " sample " << i;
                }
                ASSERT_EQ(FirstDifference(*ref.ctx, *fast.ctx), "") << where;
            }
        }
}

TEST(FastEngine, ExportedFunctionsMatchThePlainLoop) {
    // VemoDo and VemoDo_Float go through the active kernel.
    if (vemo::ActiveKernel() == Kernel::Plain)
        GTEST_SKIP() << "the active engine is the plain loop itself: nothing to compare";
    const uint32_t seed = SeedFor("ExportedFunctionsMatchThePlainLoop");
    Rng r(seed);
    for (int bands : {0, 10, 12, 15, 25, 31})
        for (int channels : {1, 2}) {
            vemo_test::Context made = vemo_test::FreshContext(bands, 44100, channels, 2);
            Twin ref(made.get());
            for (int call = 0; call < 20; ++call) {
                const int frames = RandomFrames(r);
                const int bytes = frames * channels * 2;
                std::vector<int16_t> in = RandomSignal(r, static_cast<size_t>(frames) * channels);
                if (call % 2 == 0) {
                    std::vector<int16_t> a = in, b = in;
                    vemo::ProcessInt16(ref.ctx, a.data(), bytes, channels);
                    EXPECT_EQ(VemoDo(made.get(), b.data(), bytes), bytes);
                    ASSERT_EQ(a, b) << "bands " << bands << " call " << call;
                } else {
                    std::vector<float> a(in.size()), b(in.size());
                    vemo::ProcessToFloat(ref.ctx, in.data(), a.data(), bytes, channels);
                    EXPECT_EQ(VemoDo_Float(made.get(), in.data(), b.data(), bytes), bytes);
                    for (size_t i = 0; i < a.size(); ++i)
                        ASSERT_EQ(vemo_test::Bits(a[i]), vemo_test::Bits(b[i]))
                            << "bands " << bands << " call " << call << " sample " << i;
                }
                ASSERT_EQ(FirstDifference(*ref.ctx, *made.get()), "");
            }
        }
}

}  // namespace
