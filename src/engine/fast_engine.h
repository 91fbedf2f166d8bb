// The block engine: the same arithmetic as the plain frame loop, reordered so
// that the band recursions and the band sums run in vector lanes. Its output
// and the state it leaves are bit for bit those of the plain loop.
#ifndef VEMO_ENGINE_FAST_ENGINE_H
#define VEMO_ENGINE_FAST_ENGINE_H

#include <cstdint>

#include "../interface/context.h"

namespace vemo {

// Ways of running the frames. Plain is the reference frame loop; the others
// are block kernels for one instruction set each.
enum class Kernel { Plain = 1, Sse2 = 2, Avx2 = 3, Avx512 = 4, Neon = 5, Simd128 = 6 };

// Every kernel, slowest first.
constexpr Kernel ALL_KERNELS[] = {Kernel::Plain,  Kernel::Sse2, Kernel::Avx2,
                                  Kernel::Avx512, Kernel::Neon, Kernel::Simd128};

// Whether this build has the kernel and this processor can run it.
bool KernelAvailable(Kernel kernel);

// Whether this build has the kernel at all (whatever the processor).
bool KernelBuilt(Kernel kernel);

// The fastest available kernel, chosen once when the library is loaded.
Kernel ActiveKernel();

const char* KernelName(Kernel kernel);

// As ProcessInt16 / ProcessToFloat, with the active kernel.
int FastProcessInt16(VemoContext* ctx, int16_t* samples, int lengthBytes, int channels);
int FastProcessToFloat(VemoContext* ctx, const int16_t* input, float* output, int lengthBytes,
                       int channels);

// As above with a given kernel; an unavailable one runs the plain loop.
int ProcessInt16With(Kernel kernel, VemoContext* ctx, int16_t* samples, int lengthBytes,
                     int channels);
int ProcessToFloatWith(Kernel kernel, VemoContext* ctx, const int16_t* input, float* output,
                       int lengthBytes, int channels);

// One block kernel: runs `frames` whole frames of `channels` (1 or 2)
// interleaved channels from `input` into `out16` (may equal input) or, when
// out16 is null, into `outFloat`, and writes the stream state back.
// Preconditions, which every context made by VemoInit meets: frames >= 1
// (the write-back reads the call's last input), the context's band count at
// most MAX_BANDS, its slot indexes a rotation (prev = cur + 2, prev2 = cur +
// 1, modulo 3) and its dither position inside the table.
using KernelFn = void (*)(VemoContext* ctx, const int16_t* input, int16_t* out16, float* outFloat,
                          int frames, int channels);

// The compiled kernels, or null when this build has no such kernel.
KernelFn Sse2KernelFn();
KernelFn Avx2KernelFn();
KernelFn Avx512KernelFn();
KernelFn NeonKernelFn();
KernelFn Simd128KernelFn();

}  // namespace vemo

#endif
