// The block kernel with 4-lane SSE2 vectors: the x86 baseline (every x86-64
// processor, and 32-bit x86 builds with -msse2).

#include "fast_engine.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#include <xmmintrin.h>

#include "fast_kernel.h"

namespace vemo {
namespace {

struct Sse2 {
    static constexpr int W = 4;
    using F = __m128;
    using D = __m128d;

    static F LoadF(const float* p) { return _mm_load_ps(p); }
    static void StoreF(float* p, F v) { _mm_store_ps(p, v); }
    static F LoadUF(const float* p) { return _mm_loadu_ps(p); }
    static void StoreUF(float* p, F v) { _mm_storeu_ps(p, v); }
    static F AddF(F a, F b) { return _mm_add_ps(a, b); }
    static F SubF(F a, F b) { return _mm_sub_ps(a, b); }
    static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
    static F ZeroF() { return _mm_setzero_ps(); }
    static F BroadcastMono(const float* p) { return _mm_load1_ps(p); }
    static F BroadcastStereo(const float* p) {
        const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_castsi128_ps(_mm_shuffle_epi32(pair, _MM_SHUFFLE(1, 0, 1, 0)));
    }
    // Stereo: one frame per step, a vector is two bands' (L, R): as it is.
    // Mono: two frames per step, (f0, f1) of each band.
    template <int C>
    static void StoreStep(float* dst, const F* p) {
        if (C == 2) {
            _mm_store_ps(dst, p[0]);
        } else {
            _mm_store_ps(dst, _mm_unpacklo_ps(p[0], p[1]));
            _mm_store_ps(dst + 4, _mm_unpackhi_ps(p[0], p[1]));
        }
    }
    template <int C>
    static constexpr int SlotOfElement(int e) {
        return e;
    }

    static D ZeroD() { return _mm_setzero_pd(); }
    static D LoadD(const double* p) { return _mm_load_pd(p); }
    static void StoreD(double* p, D v) { _mm_store_pd(p, v); }
    static D AddD(D a, D b) { return _mm_add_pd(a, b); }
    static D SubD(D a, D b) { return _mm_sub_pd(a, b); }
    static D MulD(D a, D b) { return _mm_mul_pd(a, b); }
    static D SetD(double x) { return _mm_set1_pd(x); }
    static D WidenLoad(const float* p) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static D WidenSamples(const int16_t* p) { return _mm_setr_pd(p[0], p[1]); }
    static D DitherStereo(const float* p) { return _mm_set1_pd(static_cast<double>(*p)); }
    static void NarrowStore(float* p, D v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
    }
    // Truncation toward zero with saturation to 16 bits; NaN gives 0.
    static void StoreInt16(int16_t* p, D v) {
        v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
        v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-32768.0)), _mm_set1_pd(32767.0));
        const __m128i i = _mm_cvttpd_epi32(v);
        p[0] = static_cast<int16_t>(_mm_cvtsi128_si32(i));
        p[1] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_srli_si128(i, 4)));
    }
    // Any NaN becomes the one quiet NaN, as in FloatSample.
    static void StoreFloat(float* p, D v) {
        const __m128 f = _mm_cvtpd_ps(v);
        const __m128 nan = _mm_cmpunord_ps(f, f);
        const __m128 quiet = _mm_castsi128_ps(_mm_set1_epi32(0x7FC00000));
        const __m128 r = _mm_or_ps(_mm_andnot_ps(nan, f), _mm_and_ps(nan, quiet));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(r));
    }
};

}  // namespace

KernelFn Sse2KernelFn() { return &RunKernel<Sse2>; }

}  // namespace vemo

#else

namespace vemo {
KernelFn Sse2KernelFn() { return nullptr; }
}  // namespace vemo

#endif
