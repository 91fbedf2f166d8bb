// Golden vectors: fixed generated inputs run through the public functions,
// reduced to one FNV-1a 64 checksum per case. The case table lives in
// golden.txt beside this file; every build of the library (shared library,
// Windows DLL, faster engines) must reproduce every checksum.
//
// Header-only and portable: inputs are made with integer arithmetic and plain
// double operations (no libm), so they are the same bits everywhere. Compile
// with -ffp-contract=off like the library.
//
// The dither generator is per thread, so each case must run on a thread that
// has not drawn from it yet (a fresh thread per case).
#ifndef VEMO_TESTS_GOLDEN_CASES_H
#define VEMO_TESTS_GOLDEN_CASES_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vemo.h"

namespace golden {

// The five functions, reached through pointers so that a host can run the
// cases against a library it loaded at run time.
struct Api {
    VemoContext*(VEMO_CALL* init)(int, int, int, int);
    void(VEMO_CALL* uninit)(VemoContext*);
    int(VEMO_CALL* setParam)(VemoContext*, int, double, const double*);
    int(VEMO_CALL* process)(VemoContext*, int16_t*, int);
    int(VEMO_CALL* processFloat)(VemoContext*, const int16_t*, float*, int);
};

struct Case {
    int bands;
    int rate;
    int channels;
    char signal;    // 's' sine sweep, 'i' impulses, 'q' full-scale square, 'n' noise
    char output;    // 'i' int16 in place, 'f' float output
    int preset;     // passed to VemoInit as is
    uint32_t seed;  // 0: levels stay as created; else random levels mid-stream
    uint64_t checksum;
};

constexpr int FRAMES = 4099;
// Block sizes, in frames, cycled through while processing.
constexpr int BLOCKS[] = {1, 2, 3, 61, 512, 7, 1024, 4096};
// Random levels are set after this many blocks.
constexpr int LEVEL_CHANGE_BLOCK = 4;

class Fnv1a {
public:
    void Byte(uint8_t b) { h_ = (h_ ^ b) * 1099511628211ull; }
    void U16(uint16_t v) {
        Byte(uint8_t(v));
        Byte(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    uint64_t Value() const { return h_; }

private:
    uint64_t h_ = 14695981039346656037ull;
};

// Case-local random numbers: 32-bit LCG, high bits.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : s_(seed) {}
    uint32_t Next() {
        s_ = s_ * 1664525u + 1013904223u;
        return s_ >> 8;
    }

private:
    uint32_t s_;
};

// sin(2*pi*phase) for phase in [0, 1), from + - * only.
inline double SinCycles(double phase) {
    const double pi = 3.14159265358979323846;
    double x = (phase - 0.5) * (2.0 * pi);  // [-pi, pi): sin(x + pi) = -sin(x)
    if (x > pi / 2) x = pi - x;
    if (x < -pi / 2) x = -pi - x;
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 9; ++n) {
        term = -term * x2 / double((2 * n) * (2 * n + 1));
        sum = sum + term;
    }
    return -sum;
}

inline std::vector<int16_t> MakeSignal(char signal, int rate, int channels, int frames) {
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels), 0);
    Lcg rng(0x5eed0000u + uint32_t(rate) + uint32_t(channels));
    for (int ch = 0; ch < channels; ++ch) {
        double phase = 0.0;
        for (int f = 0; f < frames; ++f) {
            int v = 0;
            switch (signal) {
                case 's': {  // quadratic sweep 20 Hz .. 0.45 fs, -3 dB FS
                    const double t = double(f) / double(frames);
                    const double hz = 20.0 + (0.45 * rate - 20.0) * t * t;
                    v = int(SinCycles(phase) * (ch == 0 ? 23170.0 : -23170.0));
                    phase = phase + hz / rate;
                    if (phase >= 1.0) phase = phase - 1.0;
                    break;
                }
                case 'i':  // full-scale impulses at the start and mid-stream
                    if (f == 0 || f == frames / 2 + ch) v = ch == 0 ? 32767 : -32768;
                    break;
                case 'q': {  // full-scale square, a different period per channel
                    const int half = rate / (ch == 0 ? 200 : 330);
                    v = (f / half) % 2 == 0 ? 32767 : -32768;
                    break;
                }
                default:  // 'n': uniform noise over the full range
                    v = int(rng.Next() & 0xFFFFu) - 32768;
                    break;
            }
            pcm[size_t(f) * size_t(channels) + size_t(ch)] = int16_t(v);
        }
    }
    return pcm;
}

// Runs one case and returns the checksum of its output. Call on a fresh
// thread. Returns 0 if the library refuses the case.
inline uint64_t RunCase(const Api& api, const Case& c) {
    VemoContext* ctx = api.init(c.bands, c.rate, c.channels, c.preset);
    if (ctx == nullptr) return 0;
    std::vector<int16_t> pcm = MakeSignal(c.signal, c.rate, c.channels, FRAMES);
    std::vector<float> out(pcm.size(), 0.0f);
    Fnv1a hash;
    int frame = 0;
    for (int block = 0; frame < FRAMES; ++block) {
        if (block == LEVEL_CHANGE_BLOCK && c.seed != 0) {
            Lcg rng(c.seed);
            double levels[32];
            const double preamp = double(int(rng.Next() % 241u) - 180) / 10.0;
            for (double& l : levels) l = double(int(rng.Next() % 481u) - 240) / 20.0;
            api.setParam(ctx, 32, preamp, levels);
        }
        int n = BLOCKS[block % (sizeof(BLOCKS) / sizeof(BLOCKS[0]))];
        if (n > FRAMES - frame) n = FRAMES - frame;
        const size_t at = size_t(frame) * size_t(c.channels);
        const int bytes = n * c.channels * 2;
        if (c.output == 'f') {
            api.processFloat(ctx, &pcm[at], &out[at], bytes);
        } else {
            api.process(ctx, &pcm[at], bytes);
        }
        frame += n;
    }
    for (size_t i = 0; i < pcm.size(); ++i) {
        if (c.output == 'f') {
            uint32_t bits;
            static_assert(sizeof(bits) == sizeof(float), "32-bit float");
            std::memcpy(&bits, &out[i], sizeof bits);
            hash.U32(bits);
        } else {
            hash.U16(uint16_t(pcm[i]));
        }
    }
    api.uninit(ctx);
    return hash.Value();
}

// One line per case: bands rate channels signal output preset seed checksum.
inline std::string FormatCase(const Case& c) {
    char line[160];
    std::snprintf(line, sizeof line, "%d %d %d %c %c %d %lu %016llx", c.bands, c.rate, c.channels,
                  c.signal, c.output, c.preset, (unsigned long)c.seed,
                  (unsigned long long)c.checksum);
    return line;
}

inline bool ParseCase(const std::string& line, Case* c) {
    unsigned long seed = 0;
    unsigned long long sum = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %c %c %d %lu %llx", &c->bands, &c->rate, &c->channels,
                    &c->signal, &c->output, &c->preset, &seed, &sum) != 8)
        return false;
    c->seed = uint32_t(seed);
    c->checksum = uint64_t(sum);
    return true;
}

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
}  // namespace golden
namespace vemo {
void RestartDitherGenerator();  // engine/engine.h
}  // namespace vemo
namespace golden {

// WebAssembly has no threads here: every case runs from a restarted dither
// generator, which gives it the table a fresh thread's first context gets.
inline std::vector<uint64_t> RunCases(const Api& api, const std::vector<Case>& cases) {
    std::vector<uint64_t> sums(cases.size(), 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        vemo::RestartDitherGenerator();
        sums[i] = RunCase(api, cases[i]);
    }
    return sums;
}
#else
// Runs every case on a fresh thread of its own, as many at a time as there
// are processors; returns the checksums in the cases' order.
inline std::vector<uint64_t> RunCases(const Api& api, const std::vector<Case>& cases) {
    std::vector<uint64_t> sums(cases.size(), 0);
    unsigned width = std::thread::hardware_concurrency();
    if (width == 0) width = 2;
    for (size_t first = 0; first < cases.size(); first += width) {
        std::vector<std::thread> batch;
        for (size_t i = first; i < cases.size() && i < first + width; ++i)
            batch.emplace_back([&, i] { sums[i] = RunCase(api, cases[i]); });
        for (std::thread& t : batch) t.join();
    }
    return sums;
}
#endif

// How many cases' checksums differ from sums; the first `shown` of them are
// printed as MISMATCH lines.
inline size_t Mismatches(const std::vector<Case>& cases, const std::vector<uint64_t>& sums,
                         size_t shown = SIZE_MAX) {
    size_t bad = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (sums[i] == cases[i].checksum) continue;
        if (++bad <= shown)
            std::fprintf(stderr, "MISMATCH %s (got %016llx)\n", FormatCase(cases[i]).c_str(),
                         static_cast<unsigned long long>(sums[i]));
    }
    return bad;
}

// Reads golden.txt: '#' starts a comment line.
inline bool LoadCases(const char* path, std::vector<Case>* cases) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return false;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
        std::string line(buf);
        if (line.empty() || line[0] == '#' || line[0] == '\n') continue;
        Case c{};
        if (!ParseCase(line, &c)) {
            std::fclose(f);
            return false;
        }
        cases->push_back(c);
    }
    std::fclose(f);
    return true;
}

// A case table: every band count (the four layouts, none, an odd count, the
// maximum) x each of `rates` x mono/stereo x every signal x both outputs,
// with presets and random levels spread over them by the running case
// number, which starts at `firstIndex`.
template <size_t N>
std::vector<Case> CasesAt(const int (&rates)[N], uint32_t firstIndex) {
    const int bands[] = {0, 10, 12, 15, 25, 31, 32};
    const char signals[] = {'s', 'i', 'q', 'n'};
    std::vector<Case> cases;
    uint32_t index = firstIndex;
    for (int b : bands)
        for (int r : rates)
            for (int ch = 1; ch <= 2; ++ch)
                for (char s : signals)
                    for (char o : {'i', 'f'}) {
                        Case c{b, r, ch, s, o, int(index % 7) - 1, 0, 0};  // -1..5
                        if (index % 3 != 0) c.seed = 1000u + index;
                        cases.push_back(c);
                        ++index;
                    }
    return cases;
}

// The library's table (golden.txt): its six rates.
inline std::vector<Case> AllCases() {
    const int rates[] = {8000, 16000, 22050, 32000, 44100, 48000};
    return CasesAt(rates, 0);
}

// The extended rates' table (golden_extended.txt), run through the layers'
// creation entry (interface/extended_init.h); its case numbers go on after
// the library's 672.
inline std::vector<Case> ExtendedCases() {
    const int rates[] = {88200, 96000, 176400, 192000};
    return CasesAt(rates, 672);
}

}  // namespace golden

#endif
