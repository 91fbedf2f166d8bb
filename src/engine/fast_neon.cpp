// The block kernel with 4-lane NEON vectors, for 64-bit ARM (every aarch64
// processor has Advanced SIMD with double precision).

#include "fast_engine.h"

namespace vemo {
KernelFn NeonKernelFn() { return nullptr; }
}  // namespace vemo
