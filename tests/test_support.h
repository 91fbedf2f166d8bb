// Helpers shared by the tests.
#ifndef VEMO_TESTS_SUPPORT_H
#define VEMO_TESTS_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "interface/context.h"
#include "interface/extended_init.h"
#include "vemo.h"

namespace vemo_test {

struct ContextDeleter {
    void operator()(VemoContext* ctx) const { VemoUninit(ctx); }
};
using Context = std::unique_ptr<VemoContext, ContextDeleter>;

// Runs `job` on a thread that has never drawn dither. WebAssembly has no
// threads here: there it runs after restarting this thread's generator,
// which gives the same tables.
template <class Job>
void OnFreshThread(Job job) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    vemo::RestartDitherGenerator();
    job();
#else
    std::thread(job).join();
#endif
}

// Creates a context on a thread that has never drawn dither, so every
// context made this way starts with the same dither table.
inline Context FreshContext(int bands, int rate, int channels, int preset = -1) {
    VemoContext* ctx = nullptr;
    OnFreshThread([&] { ctx = VemoInit(bands, rate, channels, preset); });
    return Context(ctx);
}

// The same through the layers' creation entry, at any rate the layers run
// (interface/extended_init.h): VemoInit itself at the library's rates.
inline Context FreshContextAnyRate(int bands, int rate, int channels, int preset = -1) {
    VemoContext* ctx = nullptr;
    OnFreshThread([&] { ctx = vemo::InitExtended(bands, rate, channels, preset); });
    return Context(ctx);
}

inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Reproducible noise over the full 16-bit range.
inline std::vector<int16_t> Noise(size_t samples, uint32_t seed) {
    std::vector<int16_t> v(samples);
    for (auto& s : v) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<int16_t>(seed >> 16);
    }
    return v;
}

}  // namespace vemo_test

#endif
