// The block kernel with 16-lane AVX-512 vectors. This translation unit alone
// is compiled for AVX-512F (never with contraction into fused multiply-add);
// it runs only when the processor reports AVX-512F.

#include "fast_engine.h"

#if defined(__AVX512F__)
// GCC's AVX-512 intrinsics start some results from an undefined register
// (`__m512 __Y = __Y;`), which its uninitialized-value warnings take for a
// read of an uninitialized value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "fast_kernel.h"

namespace vemo {
namespace {

struct Avx512 {
    static constexpr int W = 16;
    static constexpr int WD = 8;
    using F = __m512;
    using D = __m512d;

    static F LoadF(const float* p) { return _mm512_load_ps(p); }
    static void StoreF(float* p, F v) { _mm512_store_ps(p, v); }
    static F LoadUF(const float* p) { return _mm512_loadu_ps(p); }
    static void StoreUF(float* p, F v) { _mm512_storeu_ps(p, v); }
    static F AddF(F a, F b) { return _mm512_add_ps(a, b); }
    static F SubF(F a, F b) { return _mm512_sub_ps(a, b); }
    static F MulF(F a, F b) { return _mm512_mul_ps(a, b); }
    static F ZeroF() { return _mm512_setzero_ps(); }
    static F BroadcastMono(const float* p) { return _mm512_set1_ps(*p); }
    static F BroadcastStereo(const float* p) {
        const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm512_castpd_ps(_mm512_broadcastsd_pd(_mm_castsi128_pd(pair)));
    }
    // Stereo, four frames per step: a vector holds eight bands' (L, R) pairs
    // e0..e7. Unpacking frames 0, 1 and 2, 3 puts two frames of one band in
    // each 128-bit lane, (e0, e2, e4, e6) and (e1, e3, e5, e7); a two-source
    // permute then joins each band's frames 0-1 and 2-3.
    // Mono, eight frames per step: a 4x4 transpose in each 128-bit lane of
    // frames 0-3 and of frames 4-7, then a two-source permute joins each
    // band's two halves.
    template <int C>
    static void StoreStep(float* dst, const F* p) {
        if (C == 2) {
            const __m512d p0 = _mm512_castps_pd(p[0]), p1 = _mm512_castps_pd(p[1]);
            const __m512d p2 = _mm512_castps_pd(p[2]), p3 = _mm512_castps_pd(p[3]);
            const __m512d lo01 = _mm512_unpacklo_pd(p0, p1), hi01 = _mm512_unpackhi_pd(p0, p1);
            const __m512d lo23 = _mm512_unpacklo_pd(p2, p3), hi23 = _mm512_unpackhi_pd(p2, p3);
            const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
            const __m512i second = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
            _mm512_store_pd(reinterpret_cast<double*>(dst),
                            _mm512_permutex2var_pd(lo01, first, lo23));
            _mm512_store_pd(reinterpret_cast<double*>(dst + 16),
                            _mm512_permutex2var_pd(lo01, second, lo23));
            _mm512_store_pd(reinterpret_cast<double*>(dst + 32),
                            _mm512_permutex2var_pd(hi01, first, hi23));
            _mm512_store_pd(reinterpret_cast<double*>(dst + 48),
                            _mm512_permutex2var_pd(hi01, second, hi23));
        } else {
            const __m512i first =
                _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
            const __m512i second =
                _mm512_setr_epi32(8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
            __m512 t[2][4];
            for (int h = 0; h < 2; ++h) {
                const F* q = p + 4 * h;
                const __m512d a0 = _mm512_castps_pd(_mm512_unpacklo_ps(q[0], q[1]));
                const __m512d a1 = _mm512_castps_pd(_mm512_unpackhi_ps(q[0], q[1]));
                const __m512d a2 = _mm512_castps_pd(_mm512_unpacklo_ps(q[2], q[3]));
                const __m512d a3 = _mm512_castps_pd(_mm512_unpackhi_ps(q[2], q[3]));
                t[h][0] = _mm512_castpd_ps(_mm512_unpacklo_pd(a0, a2));
                t[h][1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a0, a2));
                t[h][2] = _mm512_castpd_ps(_mm512_unpacklo_pd(a1, a3));
                t[h][3] = _mm512_castpd_ps(_mm512_unpackhi_pd(a1, a3));
            }
            for (int r = 0; r < 4; ++r) {
                _mm512_store_ps(dst + 32 * r, _mm512_permutex2var_ps(t[0][r], first, t[1][r]));
                _mm512_store_ps(dst + 32 * r + 16,
                                _mm512_permutex2var_ps(t[0][r], second, t[1][r]));
            }
        }
    }
    template <int C>
    static constexpr int SlotOfElement(int e) {
        return C == 2 ? (e & 1) * 4 + (e >> 1) : (e & 3) * 4 + (e >> 2);
    }

    static D ZeroD() { return _mm512_setzero_pd(); }
    static D LoadD(const double* p) { return _mm512_load_pd(p); }
    static void StoreD(double* p, D v) { _mm512_store_pd(p, v); }
    static D AddD(D a, D b) { return _mm512_add_pd(a, b); }
    static D SubD(D a, D b) { return _mm512_sub_pd(a, b); }
    static D MulD(D a, D b) { return _mm512_mul_pd(a, b); }
    static D SetD(double x) { return _mm512_set1_pd(x); }
    static D WidenLoad(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
    static D WidenSamples(const int16_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(v));
    }
    static D DitherStereo(const float* p) {
        const __m512d four = _mm512_castpd256_pd512(_mm256_cvtps_pd(_mm_loadu_ps(p)));
        return _mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3), four);
    }
    static void NarrowStore(float* p, D v) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(v)); }
    // Truncation toward zero with saturation to 16 bits; NaN gives 0.
    static void StoreInt16(int16_t* p, D v) {
        v = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(v, v, _CMP_ORD_Q), v);
        v = _mm512_min_pd(_mm512_max_pd(v, _mm512_set1_pd(-32768.0)), _mm512_set1_pd(32767.0));
        const __m256i i = _mm512_cvttpd_epi32(v);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(p),
            _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1)));
    }
    // Any NaN becomes the one quiet NaN, as in FloatSample.
    static void StoreFloat(float* p, D v) {
        const __m256 f = _mm512_cvtpd_ps(v);
        const __m256 quiet = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FC00000));
        _mm256_storeu_ps(p, _mm256_blendv_ps(f, quiet, _mm256_cmp_ps(f, f, _CMP_UNORD_Q)));
    }
};

}  // namespace

KernelFn Avx512KernelFn() { return &RunKernel<Avx512>; }

}  // namespace vemo

#else

namespace vemo {
KernelFn Avx512KernelFn() { return nullptr; }
}  // namespace vemo

#endif
