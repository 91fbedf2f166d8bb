// Chooses and runs the block kernels: the fastest one this build has and
// this processor can run, chosen once while the library loads.

#include "fast_engine.h"

#include <atomic>
#include <cassert>

#include "engine.h"

namespace vemo {

namespace {

// Keeps one kernel pointer per process and routes each processing call through it, or through the
// plain frame loop when the pointer is null. As the library loads, the gChooser constructor reads
// the processor flags, stores them, picks a kernel and publishes both its function and its enum
// value. FastProcessInt16 and FastProcessToFloat use that stored choice, while the With variants
// look up a named kernel on each call. Both routes meet in RunInt16 and RunFloat, so the fallback
// rule lives there.
struct CpuFeatures {
    bool avx2 = false;
    bool avx512f = false;
};

// On targets outside the guarded case both flags stay false, so KernelFnOf refuses the AVX kernels
// there even if they were built.
CpuFeatures ReadCpuFeatures() {
    CpuFeatures f;
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();  // may run before the runtime's own constructors
    f.avx2 = __builtin_cpu_supports("avx2") != 0;
    f.avx512f = __builtin_cpu_supports("avx512f") != 0;
#endif
    return f;
}

// Set while the library loads, before any context can exist.
std::atomic<bool> gCpuHasAvx2{false};
std::atomic<bool> gCpuHasAvx512f{false};

// Plain has no block function and yields null, which the Run functions take as the order to use
// the plain loop.
KernelFn BuiltKernelFn(Kernel kernel) {
    switch (kernel) {
        case Kernel::Sse2: return Sse2KernelFn();
        case Kernel::Avx2: return Avx2KernelFn();
        case Kernel::Avx512: return Avx512KernelFn();
        case Kernel::Neon: return NeonKernelFn();
        case Kernel::Simd128: return Simd128KernelFn();
        case Kernel::Plain: break;
    }
    return nullptr;
}

KernelFn KernelFnOf(Kernel kernel) {
    switch (kernel) {
        case Kernel::Avx2:
            if (!gCpuHasAvx2.load(std::memory_order_relaxed)) return nullptr;
            break;
        case Kernel::Avx512:
            if (!gCpuHasAvx512f.load(std::memory_order_relaxed)) return nullptr;
            break;
        // The remaining kernels have no run-time check: being built is enough.
        default: break;
    }
    return BuiltKernelFn(kernel);
}

// The last usable entry of ALL_KERNELS wins, so that array's order decides. With SSE2 and AVX2
// usable but AVX-512 not, best goes Plain, Sse2, Avx2 and stays there.
Kernel SelectKernel() {
    Kernel best = Kernel::Plain;
    for (Kernel k : ALL_KERNELS)
        if (KernelFnOf(k) != nullptr) best = k;
    return best;
}

// Chosen while the library loads; 0 until then (a caller that comes earlier,
// from another static constructor, gets the plain loop).
std::atomic<KernelFn> gActive{nullptr};
std::atomic<int> gActiveKernel{0};

struct Chooser {
    Chooser() {
        const CpuFeatures f = ReadCpuFeatures();
        // The flags must be stored before SelectKernel runs, because KernelFnOf reads them;
        // otherwise both AVX kernels would look unavailable.
        gCpuHasAvx2.store(f.avx2, std::memory_order_relaxed);
        gCpuHasAvx512f.store(f.avx512f, std::memory_order_relaxed);
        const Kernel k = SelectKernel();
        gActive.store(KernelFnOf(k), std::memory_order_relaxed);
        gActiveKernel.store(static_cast<int>(k), std::memory_order_relaxed);
    }
};
// Its constructor runs during dynamic initialization; the atomics above are constant-initialized,
// so they already hold their defaults by then.
const Chooser gChooser;

// The whole frames of a call go to the kernel; a call without one has
// nothing to run (and a kernel must not see it, see KernelFn).
void CallKernel(KernelFn fn, VemoContext* ctx, const int16_t* input, int16_t* out16,
                float* outFloat, int lengthBytes, int channels) {
    // Incomplete frames are dropped: 7 bytes of stereo give n = 3 and frames = 1, leaving the
    // third sample and the odd byte unprocessed.
    const int n = lengthBytes >> 1;
    if (n < channels) return;
    const int frames = n / channels;
    assert(frames >= 1);
    // The slot indexes must be a rotation, for example cur = 0, prev = 2, prev2 = 1.
    assert((channels == 1 || channels == 2) && ctx->bandCount <= MAX_BANDS && ctx->cur >= 0 &&
           ctx->cur < 3 && ctx->prev == (ctx->cur + 2) % 3 && ctx->prev2 == (ctx->cur + 1) % 3 &&
           ctx->ditherPos >= 0 && ctx->ditherPos < DITHER_LEN);
    fn(ctx, input, out16, outFloat, frames, channels);
}

int RunInt16(KernelFn fn, VemoContext* ctx, int16_t* samples, int lengthBytes, int channels) {
    if (fn == nullptr) return ProcessInt16(ctx, samples, lengthBytes, channels);
    // Input and output are the same buffer, so the kernel works in place.
    CallKernel(fn, ctx, samples, samples, nullptr, lengthBytes, channels);
    return lengthBytes;
}

int RunFloat(KernelFn fn, VemoContext* ctx, const int16_t* input, float* output, int lengthBytes,
             int channels) {
    if (fn == nullptr) return ProcessToFloat(ctx, input, output, lengthBytes, channels);
    // The null out16 is what makes the kernel write floats.
    CallKernel(fn, ctx, input, nullptr, output, lengthBytes, channels);
    return lengthBytes;
}

}  // namespace

bool KernelAvailable(Kernel kernel) {
    // Plain is tested separately because its lookup returns null, which for the others means
    // unavailable.
    return kernel == Kernel::Plain || KernelFnOf(kernel) != nullptr;
}

bool KernelBuilt(Kernel kernel) {
    return kernel == Kernel::Plain || BuiltKernelFn(kernel) != nullptr;
}

Kernel ActiveKernel() {
    const int k = gActiveKernel.load(std::memory_order_relaxed);
    // Enum values start at 1, so 0 can only mean that no choice has been stored yet.
    return k == 0 ? Kernel::Plain : static_cast<Kernel>(k);
}

const char* KernelName(Kernel kernel) {
    switch (kernel) {
        case Kernel::Plain: return "plain";
        case Kernel::Sse2: return "sse2";
        case Kernel::Avx2: return "avx2";
        case Kernel::Avx512: return "avx512";
        case Kernel::Neon: return "neon";
        case Kernel::Simd128: return "simd128";
    }
    return "?";
}

int FastProcessInt16(VemoContext* ctx, int16_t* samples, int lengthBytes, int channels) {
    return RunInt16(gActive.load(std::memory_order_relaxed), ctx, samples, lengthBytes, channels);
}

int FastProcessToFloat(VemoContext* ctx, const int16_t* input, float* output, int lengthBytes,
                       int channels) {
    return RunFloat(gActive.load(std::memory_order_relaxed), ctx, input, output, lengthBytes,
                    channels);
}

int ProcessInt16With(Kernel kernel, VemoContext* ctx, int16_t* samples, int lengthBytes,
                     int channels) {
    return RunInt16(KernelFnOf(kernel), ctx, samples, lengthBytes, channels);
}

int ProcessToFloatWith(Kernel kernel, VemoContext* ctx, const int16_t* input, float* output,
                       int lengthBytes, int channels) {
    return RunFloat(KernelFnOf(kernel), ctx, input, output, lengthBytes, channels);
}

}  // namespace vemo
