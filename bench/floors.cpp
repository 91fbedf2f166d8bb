// The add-pipe floor of a layout: the additions one frame of a block kernel
// cannot avoid, run with no dependencies between them, in the kernel's
// instruction set:
//  - the recursions: an add and a subtract per vector of lanes;
//  - the band sums: every band product widened to double and added, one
//    widen and one double add per vector of doubles;
//  - the output: pcm/4 + sum - d/4, two double adds per vector of samples.
// Nothing waits on anything, so the time is set by the adders' throughput
// alone; a kernel that does this arithmetic cannot run a frame faster. The
// other floor, the latency of one band's recursion, is in bench_engine.cpp.
#include "floors.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// GCC's AVX-512 intrinsics start some results from an undefined register,
// which its uninitialized-value warnings misread.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define VEMO_FLOORS_X86 1
#endif

namespace vemo_bench {

namespace {

#if defined(VEMO_FLOORS_X86)
alignas(64) float gProducts[64 * 64];  // band products, widened as the sums read them

#if defined(__clang__)
#define VEMO_FLOOR_UNROLL _Pragma("clang loop unroll(full)")
#else
#define VEMO_FLOOR_UNROLL _Pragma("GCC unroll 256")
#endif

// One layout, per group of 8 frames: R float adds, S widen + double adds, O
// double adds; eight accumulators of each kind rotate, so nothing waits.
template <int W, int R, int S, int O>
struct Floor;

template <int R, int S, int O>
struct Floor<8, R, S, O> {
    __attribute__((target("avx2"))) static double Run(int groups) {
        __m256 f[8];
        __m256d d[8];
        for (int i = 0; i < 8; ++i) {
            f[i] = _mm256_set1_ps(1.0f + static_cast<float>(i));
            d[i] = _mm256_set1_pd(1.0 + i);
        }
        const __m256 fs = _mm256_set1_ps(1e-3f);
        const __m256d ds = _mm256_set1_pd(1e-3);
        for (int g = 0; g < groups; ++g) {
            const float* p = gProducts + (g & 63) * 64;
            VEMO_FLOOR_UNROLL for (int i = 0; i < R; ++i) f[i & 7] = _mm256_add_ps(f[i & 7], fs);
            VEMO_FLOOR_UNROLL for (int i = 0; i < S; ++i) {
                d[i & 7] = _mm256_add_pd(d[i & 7], _mm256_cvtps_pd(_mm_load_ps(p + (i & 15) * 4)));
            }
            VEMO_FLOOR_UNROLL for (int i = 0; i < O; ++i) {
                d[(i + 3) & 7] = _mm256_add_pd(d[(i + 3) & 7], ds);
            }
        }
        double r = 0;
        for (int i = 0; i < 8; ++i) {
            alignas(32) float a[8];
            alignas(32) double b[4];
            _mm256_store_ps(a, f[i]);
            _mm256_store_pd(b, d[i]);
            r += a[0] + b[0];
        }
        return r;
    }
};

template <int R, int S, int O>
struct Floor<16, R, S, O> {
    __attribute__((target("avx512f"))) static double Run(int groups) {
        __m512 f[8];
        __m512d d[8];
        for (int i = 0; i < 8; ++i) {
            f[i] = _mm512_set1_ps(1.0f + static_cast<float>(i));
            d[i] = _mm512_set1_pd(1.0 + i);
        }
        const __m512 fs = _mm512_set1_ps(1e-3f);
        const __m512d ds = _mm512_set1_pd(1e-3);
        for (int g = 0; g < groups; ++g) {
            const float* p = gProducts + (g & 63) * 64;
            VEMO_FLOOR_UNROLL for (int i = 0; i < R; ++i) f[i & 7] = _mm512_add_ps(f[i & 7], fs);
            VEMO_FLOOR_UNROLL for (int i = 0; i < S; ++i) {
                d[i & 7] =
                    _mm512_add_pd(d[i & 7], _mm512_cvtps_pd(_mm256_load_ps(p + (i & 7) * 8)));
            }
            VEMO_FLOOR_UNROLL for (int i = 0; i < O; ++i) {
                d[(i + 3) & 7] = _mm512_add_pd(d[(i + 3) & 7], ds);
            }
        }
        double r = 0;
        for (int i = 0; i < 8; ++i) {
            alignas(64) float a[16];
            alignas(64) double b[8];
            _mm512_store_ps(a, f[i]);
            _mm512_store_pd(b, d[i]);
            r += a[0] + b[0];
        }
        return r;
    }
};

// The counts per 8 frames for `bands` bands of `channels` channels with W
// float lanes: vectors of lanes, doubles to sum, samples to finish.
template <int W, int BANDS, int C>
double Layout(int frames) {
    constexpr int VECTORS = (BANDS * C + W - 1) / W;
    constexpr int WD = W / 2;
    constexpr int R = 8 * 2 * VECTORS;
    constexpr int S = (8 * BANDS * C + WD - 1) / WD;
    constexpr int O = 2 * ((8 * C + WD - 1) / WD);
    return Floor<W, R, S, O>::Run(frames / 8);
}

template <int W>
double LayoutOf(int bands, int channels, int frames) {
    switch (bands * 10 + channels) {
        case 101: return Layout<W, 10, 1>(frames);
        case 102: return Layout<W, 10, 2>(frames);
        case 311: return Layout<W, 31, 1>(frames);
        case 312: return Layout<W, 31, 2>(frames);
        default: return -1;
    }
}
#endif

}  // namespace

bool AddPipeFloorAvailable(vemo::Kernel kernel) {
#if defined(VEMO_FLOORS_X86)
    __builtin_cpu_init();
    if (kernel == vemo::Kernel::Avx2) return __builtin_cpu_supports("avx2") != 0;
    if (kernel == vemo::Kernel::Avx512) return __builtin_cpu_supports("avx512f") != 0;
#else
    (void)kernel;
#endif
    return false;
}

double RunAddPipeFloor(vemo::Kernel kernel, int bands, int channels, int frames) {
#if defined(VEMO_FLOORS_X86)
    for (float& x : gProducts) x = 0.5f;
    if (kernel == vemo::Kernel::Avx512) return LayoutOf<16>(bands, channels, frames);
    if (kernel == vemo::Kernel::Avx2) return LayoutOf<8>(bands, channels, frames);
#else
    (void)kernel;
    (void)bands;
    (void)channels;
    (void)frames;
#endif
    return -1;
}

}  // namespace vemo_bench
