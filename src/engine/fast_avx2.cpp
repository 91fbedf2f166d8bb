// The block kernel with 8-lane AVX vectors. This translation unit alone is
// compiled with -mavx2 (never -mfma, and contraction stays off); it runs only
// when the processor reports AVX2.

#include "fast_engine.h"

#if defined(__AVX2__)
#include <immintrin.h>

#if defined(__FMA__)
#error "the AVX2 kernel must be built without -mfma"
#endif

#include "fast_kernel.h"

namespace vemo {
namespace {

struct Avx2 {
    static constexpr int W = 8;
    static constexpr int WD = 4;
    using F = __m256;
    using D = __m256d;

    static F LoadF(const float* p) { return _mm256_load_ps(p); }
    static void StoreF(float* p, F v) { _mm256_store_ps(p, v); }
    static F LoadUF(const float* p) { return _mm256_loadu_ps(p); }
    static void StoreUF(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    static F SubF(F a, F b) { return _mm256_sub_ps(a, b); }
    static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F ZeroF() { return _mm256_setzero_ps(); }
    static F BroadcastMono(const float* p) { return _mm256_broadcast_ss(p); }
    static F BroadcastStereo(const float* p) {
        const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm256_castpd_ps(_mm256_broadcastsd_pd(_mm_castsi128_pd(pair)));
    }
    // Stereo, two frames per step: a vector holds four bands' (L, R) pairs
    // e0..e3; one unpack per half gives (e0 | e2) and (e1 | e3), each band's
    // two frames side by side. Mono, four frames per step: a 4x4 transpose
    // in each half gives (e0 | e4), (e1 | e5), (e2 | e6), (e3 | e7).
    template <int C>
    static void StoreStep(float* dst, const F* p) {
        if (C == 2) {
            const __m256d a = _mm256_castps_pd(p[0]), b = _mm256_castps_pd(p[1]);
            _mm256_store_ps(dst, _mm256_castpd_ps(_mm256_unpacklo_pd(a, b)));
            _mm256_store_ps(dst + 8, _mm256_castpd_ps(_mm256_unpackhi_pd(a, b)));
        } else {
            const __m256 t0 = _mm256_unpacklo_ps(p[0], p[1]), t1 = _mm256_unpackhi_ps(p[0], p[1]);
            const __m256 t2 = _mm256_unpacklo_ps(p[2], p[3]), t3 = _mm256_unpackhi_ps(p[2], p[3]);
            const __m256d a0 = _mm256_castps_pd(t0), a1 = _mm256_castps_pd(t1);
            const __m256d a2 = _mm256_castps_pd(t2), a3 = _mm256_castps_pd(t3);
            _mm256_store_ps(dst, _mm256_castpd_ps(_mm256_unpacklo_pd(a0, a2)));
            _mm256_store_ps(dst + 8, _mm256_castpd_ps(_mm256_unpackhi_pd(a0, a2)));
            _mm256_store_ps(dst + 16, _mm256_castpd_ps(_mm256_unpacklo_pd(a1, a3)));
            _mm256_store_ps(dst + 24, _mm256_castpd_ps(_mm256_unpackhi_pd(a1, a3)));
        }
    }
    template <int C>
    static constexpr int SlotOfElement(int e) {
        return C == 2 ? (e & 1) * 2 + (e >> 1) : (e & 3) * 2 + (e >> 2);
    }

    static D ZeroD() { return _mm256_setzero_pd(); }
    static D LoadD(const double* p) { return _mm256_load_pd(p); }
    static void StoreD(double* p, D v) { _mm256_store_pd(p, v); }
    static D AddD(D a, D b) { return _mm256_add_pd(a, b); }
    static D SubD(D a, D b) { return _mm256_sub_pd(a, b); }
    static D MulD(D a, D b) { return _mm256_mul_pd(a, b); }
    static D SetD(double x) { return _mm256_set1_pd(x); }
    static D WidenLoad(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static D WidenSamples(const int16_t* p) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(v));
    }
    static D DitherStereo(const float* p) {
        const __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return _mm256_cvtps_pd(_mm_unpacklo_ps(two, two));
    }
    static void NarrowStore(float* p, D v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
    // Truncation toward zero with saturation to 16 bits; NaN gives 0.
    static void StoreInt16(int16_t* p, D v) {
        v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
        v = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-32768.0)), _mm256_set1_pd(32767.0));
        const __m128i i = _mm256_cvttpd_epi32(v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(i, i));
    }
    // Any NaN becomes the one quiet NaN, as in FloatSample.
    static void StoreFloat(float* p, D v) {
        const __m128 f = _mm256_cvtpd_ps(v);
        const __m128 nan = _mm_cmpunord_ps(f, f);
        const __m128 quiet = _mm_castsi128_ps(_mm_set1_epi32(0x7FC00000));
        _mm_storeu_ps(p, _mm_or_ps(_mm_andnot_ps(nan, f), _mm_and_ps(nan, quiet)));
    }
};

}  // namespace

KernelFn Avx2KernelFn() { return &RunKernel<Avx2>; }

}  // namespace vemo

#else

namespace vemo {
KernelFn Avx2KernelFn() { return nullptr; }
}  // namespace vemo

#endif
