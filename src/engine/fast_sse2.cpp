// The block kernel with 4-lane SSE2 vectors: the x86 baseline (every x86-64
// processor, and 32-bit x86 builds with -msse2).

#include "fast_engine.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#include <xmmintrin.h>

#define VEMO_LANES 4
#define VEMO_KERNEL_NS sse2
#include "fast_kernel.inc"

namespace vemo {
KernelFn Sse2KernelFn() {
    return &sse2::RunKernel;
}
}  // namespace vemo

#else

namespace vemo {
KernelFn Sse2KernelFn() {
    return nullptr;
}
}  // namespace vemo

#endif
