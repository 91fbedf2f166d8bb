// The block kernel with 8-lane AVX vectors. This translation unit alone is
// compiled with -mavx2 (never -mfma, and contraction stays off); it runs only
// when the processor reports AVX2.

#include "fast_engine.h"

#if defined(__AVX2__)
#include <immintrin.h>

#if defined(__FMA__)
#error "the AVX2 kernel must be built without -mfma"
#endif

#define VEMO_LANES 8
#define VEMO_KERNEL_NS avx2
#include "fast_kernel.inc"

namespace vemo {
KernelFn Avx2KernelFn() {
    return &avx2::RunKernel;
}
}  // namespace vemo

#else

namespace vemo {
KernelFn Avx2KernelFn() {
    return nullptr;
}
}  // namespace vemo

#endif
