// Many threads using the library at once. Each thread creates, processes,
// changes levels on and releases its own contexts; nothing is shared but the
// library's process-wide tables. Every thread's outputs must equal what the
// same sequence of calls gives when replayed alone on a fresh thread.
//
// The dither generator is per thread and every creation and release draws
// from it, so a thread's outputs depend on its own sequence of creations and
// releases only; a replay on a fresh thread starts from the same state.
// Run under ThreadSanitizer (./run.sh test), this is also the race check.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "design/band_sets.h"
#include "design/band_table.h"
#include "interface/context.h"
#include "interface/extended_init.h"
#include "vemo.h"

namespace {

constexpr int THREADS = 16;
constexpr int ITERATIONS = 400;

// The test's own generator for choosing calls; separate from the library's.
struct Rng {
    uint64_t s;
    uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    double Level() { return (static_cast<int>(Next() % 4001u) - 2000) / 100.0; }  // -20..20 dB
};

struct Hash {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over every output byte
    void Add(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
};

struct Stream {
    VemoContext* ctx = nullptr;
    int channels = 0;
};

Stream Create(Rng& rng) {
    static const int RATES[] = {8000, 16000, 22050, 32000, 44100, 48000};
    static const int BANDS[] = {10, 15, 25, 31, 0, -3, 7, 32};
    Stream s;
    s.channels = 1 + rng.Below(2);
    s.ctx = VemoInit(BANDS[rng.Below(8)], RATES[rng.Below(6)], s.channels, rng.Below(7) - 1);
    return s;
}

// Processes a few blocks of noise through one stream, alternating the two
// entry points and changing the levels between blocks; hashes the outputs.
void Process(Rng& rng, const Stream& s, Hash& hash) {
    const int blocks = 1 + rng.Below(4);
    for (int blk = 0; blk < blocks; ++blk) {
        const int frames = 1 + rng.Below(300);
        const int samples = frames * s.channels + (s.channels == 2 ? rng.Below(2) : 0);
        std::vector<int16_t> pcm(static_cast<size_t>(samples));
        for (auto& v : pcm) v = static_cast<int16_t>(rng.Next());
        const int bytes = samples * 2;
        if (rng.Below(2) == 0) {
            if (VemoDo(s.ctx, pcm.data(), bytes) != bytes) hash.Add("bad return", 10);
            hash.Add(pcm.data(), pcm.size() * sizeof pcm[0]);
        } else {
            std::vector<float> out(pcm.size());
            if (VemoDo_Float(s.ctx, pcm.data(), out.data(), bytes) != bytes)
                hash.Add("bad return", 10);
            hash.Add(out.data(), out.size() * sizeof out[0]);
        }
        if (rng.Below(3) == 0) {
            double bands[32];
            const int count = rng.Below(33);
            for (int b = 0; b < count; ++b) bands[b] = rng.Level();
            VemoSetParam(s.ctx, count, rng.Level(), bands);
        }
    }
}

// One thread's whole sequence: per iteration a hash of everything it
// produced. A second stream is sometimes kept alive across iterations, so
// creations and releases interleave on the thread.
std::vector<uint64_t> RunSequence(int seed) {
    Rng rng{static_cast<uint64_t>(seed) * 0x9E3779B97F4A7C15ull + 1};
    std::vector<uint64_t> hashes;
    Stream held;
    for (int it = 0; it < ITERATIONS; ++it) {
        Hash hash;
        Stream s = Create(rng);
        if (s.ctx == nullptr) {
            hash.Add("init refused", 12);
        } else {
            Process(rng, s, hash);
            if (held.ctx != nullptr) Process(rng, held, hash);
            VemoUninit(s.ctx);
        }
        if (held.ctx == nullptr && rng.Below(3) == 0) {
            held = Create(rng);
        } else if (held.ctx != nullptr && rng.Below(4) == 0) {
            VemoUninit(held.ctx);
            held = Stream{};
        }
        hashes.push_back(hash.h);
    }
    VemoUninit(held.ctx);
    return hashes;
}

std::vector<uint64_t> RunOnFreshThread(int seed) {
    std::vector<uint64_t> result;
    std::thread([&] { result = RunSequence(seed); }).join();
    return result;
}

TEST(Concurrency, SixteenThreadsMatchTheirSingleThreadReplay) {
    std::vector<std::vector<uint64_t>> concurrent(THREADS);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            concurrent[static_cast<size_t>(t)] = RunSequence(t);
        });
    }
    while (ready.load() < THREADS) std::this_thread::yield();
    go.store(true);  // all threads start their first creation together
    for (auto& th : threads) th.join();

    for (int t = 0; t < THREADS; ++t) {
        const std::vector<uint64_t> alone = RunOnFreshThread(t);
        const auto& got = concurrent[static_cast<size_t>(t)];
        ASSERT_EQ(got.size(), alone.size()) << "thread " << t;
        for (size_t it = 0; it < alone.size(); ++it) {
            ASSERT_EQ(got[it], alone[it]) << "thread " << t << " differs from its "
                                          << "single-thread replay at iteration " << it;
        }
    }
}

// Creation is where threads meet: the first creations of a process design
// the process-wide coefficient tables (the library's and the extended
// rates'), which every creation copies from.
// Sixteen threads released at once make this process's first creations
// (CTest runs each test in a process of its own, so nothing has designed
// the tables before), racing to design them: each context must hold the
// coefficients its band set designs to on its own, and give the output of
// the same calls replayed on one fresh thread afterwards.
TEST(Concurrency, SimultaneousFirstCreationsGiveTheSingleThreadOutput) {
    const auto& RATES = vemo::LAYER_SAMPLE_RATES;
    struct Result {
        std::vector<float> out;
        bool coefficientsAsDesigned = true;
    };
    auto run = [&](Result* r) {
        for (int rate : RATES) {
            VemoContext* ctx = vemo::InitExtended(31, rate, 2, 3);
            const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(31, rate)];
            for (int b = 0; b < row.bandCount; ++b) {
                vemo::BandCoeffs own{};
                vemo::DesignBand(row.frequencies[b], row.widthOctaves, vemo::DesignRate(row, rate),
                                 &own);
                r->coefficientsAsDesigned &= std::memcmp(&own, &ctx->coeffs[b], sizeof own) == 0;
            }
            std::vector<int16_t> pcm(512);
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = static_cast<int16_t>((i * 7919u) & 0xFFFFu);
            std::vector<float> f(pcm.size());
            VemoDo_Float(ctx, pcm.data(), f.data(), static_cast<int>(pcm.size() * 2));
            r->out.insert(r->out.end(), f.begin(), f.end());
            VemoUninit(ctx);
        }
    };
    std::vector<Result> results(THREADS);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            run(&results[static_cast<size_t>(t)]);
        });
    }
    go.store(true);
    for (auto& th : threads) th.join();
    Result alone;
    std::thread(run, &alone).join();
    ASSERT_TRUE(alone.coefficientsAsDesigned);
    for (int t = 0; t < THREADS; ++t) {
        const Result& r = results[static_cast<size_t>(t)];
        EXPECT_TRUE(r.coefficientsAsDesigned) << "thread " << t;
        ASSERT_EQ(r.out.size(), alone.out.size());
        EXPECT_EQ(0, std::memcmp(r.out.data(), alone.out.data(), alone.out.size() * sizeof(float)))
            << "thread " << t;
    }
}

}  // namespace
