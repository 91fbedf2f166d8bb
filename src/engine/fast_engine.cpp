// Chooses and runs the block kernels. Each call checks that the stream state
// is one the kernels handle (it always is for a context made by VemoInit);
// anything else goes to the plain loop, which is the definition.

#include "fast_engine.h"

#include <atomic>

#include "engine.h"

namespace vemo {

namespace {

bool CpuHasAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();  // may run before the runtime's own constructors
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// Set while the library loads, before any context can exist.
std::atomic<bool> g_cpuHasAvx2{false};

KernelFn KernelFnOf(Kernel kernel) {
    switch (kernel) {
        case Kernel::Sse2: return Sse2KernelFn();
        case Kernel::Avx2:
            return g_cpuHasAvx2.load(std::memory_order_relaxed) ? Avx2KernelFn() : nullptr;
        case Kernel::Plain: break;
    }
    return nullptr;
}

Kernel SelectKernel() {
    if (KernelFnOf(Kernel::Avx2) != nullptr) return Kernel::Avx2;
    if (KernelFnOf(Kernel::Sse2) != nullptr) return Kernel::Sse2;
    return Kernel::Plain;
}

// Chosen while the library loads; 0 until then (a caller that comes earlier,
// from another static constructor, gets the plain loop).
std::atomic<KernelFn> g_active{nullptr};
std::atomic<int> g_activeKernel{0};

struct Chooser {
    Chooser() {
        g_cpuHasAvx2.store(CpuHasAvx2(), std::memory_order_relaxed);
        const Kernel k = SelectKernel();
        g_active.store(KernelFnOf(k), std::memory_order_relaxed);
        g_activeKernel.store(static_cast<int>(k), std::memory_order_relaxed);
    }
};
const Chooser g_chooser;

// Whether the kernels may run this call: a slot rotation as every processed
// frame leaves it, and a dither position inside the table.
bool KernelsHandle(const VemoContext* ctx, int channels) {
    return (channels == 1 || channels == 2) && ctx->bandCount <= MAX_BANDS && ctx->cur >= 0 &&
           ctx->cur < 3 && ctx->prev == (ctx->cur + 2) % 3 && ctx->prev2 == (ctx->cur + 1) % 3 &&
           ctx->ditherPos >= 0 && ctx->ditherPos < DITHER_LEN;
}

int RunInt16(KernelFn fn, VemoContext* ctx, int16_t* samples, int lengthBytes, int channels) {
    if (fn == nullptr || !KernelsHandle(ctx, channels))
        return ProcessInt16(ctx, samples, lengthBytes, channels);
    const int n = lengthBytes >> 1;
    if (n <= 0) return lengthBytes;
    const int frames = n / channels;
    if (frames > 0) fn(ctx, samples, samples, nullptr, frames, channels);
    return lengthBytes;
}

int RunFloat(KernelFn fn, VemoContext* ctx, const int16_t* input, float* output, int lengthBytes,
             int channels) {
    if (fn == nullptr || !KernelsHandle(ctx, channels))
        return ProcessToFloat(ctx, input, output, lengthBytes, channels);
    const int n = lengthBytes >> 1;
    if (n <= 0) return lengthBytes;
    const int frames = n / channels;
    if (frames > 0) fn(ctx, input, nullptr, output, frames, channels);
    return lengthBytes;
}

}  // namespace

bool KernelAvailable(Kernel kernel) {
    return kernel == Kernel::Plain || KernelFnOf(kernel) != nullptr;
}

Kernel ActiveKernel() {
    const int k = g_activeKernel.load(std::memory_order_relaxed);
    return k == 0 ? Kernel::Plain : static_cast<Kernel>(k);
}

const char* KernelName(Kernel kernel) {
    switch (kernel) {
        case Kernel::Plain: return "plain";
        case Kernel::Sse2: return "sse2";
        case Kernel::Avx2: return "avx2";
    }
    return "?";
}

int FastProcessInt16(VemoContext* ctx, int16_t* samples, int lengthBytes, int channels) {
    return RunInt16(g_active.load(std::memory_order_relaxed), ctx, samples, lengthBytes, channels);
}

int FastProcessToFloat(VemoContext* ctx, const int16_t* input, float* output, int lengthBytes,
                       int channels) {
    return RunFloat(g_active.load(std::memory_order_relaxed), ctx, input, output, lengthBytes,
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
