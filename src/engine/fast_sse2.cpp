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
    // Sums in four doubles (two registers): two stereo frames or four mono
    // frames a step, as many as a vector of lanes holds products for.
    static constexpr int WD = 4;
    using F = __m128;
    struct D {
        __m128d lo, hi;
    };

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
    // Stereo, two frames per step: a vector is two bands' (L, R); each band's
    // two frames are one half of each. Mono, four frames per step: a 4x4
    // transpose.
    template <int C>
    static void StoreStep(float* dst, const F* p) {
        if (C == 2) {
            _mm_store_ps(dst, _mm_movelh_ps(p[0], p[1]));
            _mm_store_ps(dst + 4, _mm_movehl_ps(p[1], p[0]));
        } else {
            F r0 = p[0], r1 = p[1], r2 = p[2], r3 = p[3];
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(dst, r0);
            _mm_store_ps(dst + 4, r1);
            _mm_store_ps(dst + 8, r2);
            _mm_store_ps(dst + 12, r3);
        }
    }
    template <int C>
    static constexpr int SlotOfElement(int e) {
        return e;
    }

    static D ZeroD() { return {_mm_setzero_pd(), _mm_setzero_pd()}; }
    static D LoadD(const double* p) { return {_mm_load_pd(p), _mm_load_pd(p + 2)}; }
    static void StoreD(double* p, D v) {
        _mm_store_pd(p, v.lo);
        _mm_store_pd(p + 2, v.hi);
    }
    static D AddD(D a, D b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
    static D SubD(D a, D b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
    static D MulD(D a, D b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
    static D SetD(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
    static __m128d Widen2(const float* p) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static D WidenLoad(const float* p) { return {Widen2(p), Widen2(p + 2)}; }
    static D WidenSamples(const int16_t* p) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i s = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        return {_mm_cvtepi32_pd(s), _mm_cvtepi32_pd(_mm_unpackhi_epi64(s, s))};
    }
    static D DitherStereo(const float* p) {
        return {_mm_set1_pd(static_cast<double>(p[0])), _mm_set1_pd(static_cast<double>(p[1]))};
    }
    static __m128 Narrow(D v) { return _mm_movelh_ps(_mm_cvtpd_ps(v.lo), _mm_cvtpd_ps(v.hi)); }
    static void NarrowStore(float* p, D v) { _mm_storeu_ps(p, Narrow(v)); }
    // Truncation toward zero with saturation to 16 bits; NaN gives 0.
    static __m128i Saturated(__m128d v) {
        v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
        v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-32768.0)), _mm_set1_pd(32767.0));
        return _mm_cvttpd_epi32(v);
    }
    static void StoreInt16(int16_t* p, D v) {
        const __m128i i = _mm_unpacklo_epi64(Saturated(v.lo), Saturated(v.hi));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(i, i));
    }
    // Any NaN becomes the one quiet NaN, as in FloatSample.
    static void StoreFloat(float* p, D v) {
        const __m128 f = Narrow(v);
        const __m128 nan = _mm_cmpunord_ps(f, f);
        const __m128 quiet = _mm_castsi128_ps(_mm_set1_epi32(0x7FC00000));
        _mm_storeu_ps(p, _mm_or_ps(_mm_andnot_ps(nan, f), _mm_and_ps(nan, quiet)));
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
