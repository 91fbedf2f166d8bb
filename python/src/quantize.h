// The one rule by which every layer above the library makes 16-bit samples
// of float and 32-bit audio: the value at the 16-bit scale (float samples
// times 32768, 32-bit samples divided by 65536, both exact) rounded to the
// nearest integer, ties to even, saturated to -32768..32767; NaN gives 0.
//
// Rounding adds and takes away 1.5 * 2^(mantissa bits), which rounds to
// nearest with ties to even in the default rounding mode (the one the
// library's own output is defined for). The block loops run four or eight
// samples at a time with SSE2 where there is SSE2 (every x86-64), the same
// operations in the same order on each sample, so they give the bits of
// the one-sample form; tests compare them over every corner. Header only,
// no dependencies.
#ifndef VEMO_PYTHON_QUANTIZE_H
#define VEMO_PYTHON_QUANTIZE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VEMO_QUANTIZE_SSE2 1
#endif

namespace vemo_pcm {

// Adding this and taking it away again leaves a value of magnitude below
// 2^22 (float) or 2^51 (double) rounded to an integer.
template <typename F>
constexpr F ROUNDING_OFFSET = F(12582912.0);  // 1.5 * 2^23
template <>
constexpr double ROUNDING_OFFSET<double> = 6755399441055744.0;  // 1.5 * 2^52

// A value at the 16-bit scale to int16 by the rule. Larger magnitudes, and
// infinities, round to something beyond the 16-bit range and saturate.
template <typename F>
inline int16_t RoundToInt16(F scaled) {
    F r = (scaled + ROUNDING_OFFSET<F>)-ROUNDING_OFFSET<F>;
    r = r == r ? r : F(0);
    r = r < F(-32768) ? F(-32768) : r;
    r = r > F(32767) ? F(32767) : r;
    return static_cast<int16_t>(static_cast<int32_t>(r));
}

// Full scale is 1.0.
inline int16_t QuantizeSample(float x) { return RoundToInt16(x * 32768.0f); }
inline int16_t QuantizeSample(double x) { return RoundToInt16(x * 32768.0); }
// Full scale is 2^31.
inline int16_t QuantizeSample(int32_t x) {
    return RoundToInt16(static_cast<double>(x) * (1.0 / 65536.0));
}

#if VEMO_QUANTIZE_SSE2
namespace sse2 {

// RoundToInt16 on four floats or two doubles, as int32.
inline __m128i Round(__m128 scaled) {
    const __m128 offset = _mm_set1_ps(ROUNDING_OFFSET<float>);
    __m128 r = _mm_sub_ps(_mm_add_ps(scaled, offset), offset);
    r = _mm_and_ps(r, _mm_cmpord_ps(r, r));  // NaN to 0
    r = _mm_min_ps(_mm_max_ps(r, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvttps_epi32(r);
}

inline __m128i Round(__m128d scaled) {  // in the lower two lanes
    const __m128d offset = _mm_set1_pd(ROUNDING_OFFSET<double>);
    __m128d r = _mm_sub_pd(_mm_add_pd(scaled, offset), offset);
    r = _mm_and_pd(r, _mm_cmpord_pd(r, r));
    r = _mm_min_pd(_mm_max_pd(r, _mm_set1_pd(-32768.0)), _mm_set1_pd(32767.0));
    return _mm_cvttpd_epi32(r);
}

// Four samples, as int32.
inline __m128i Four(const float* in) {
    return Round(_mm_mul_ps(_mm_loadu_ps(in), _mm_set1_ps(32768.0f)));
}

inline __m128i Four(const double* in) {
    const __m128d scale = _mm_set1_pd(32768.0);
    const __m128i lo = Round(_mm_mul_pd(_mm_loadu_pd(in), scale));
    const __m128i hi = Round(_mm_mul_pd(_mm_loadu_pd(in + 2), scale));
    return _mm_unpacklo_epi64(lo, hi);
}

inline __m128i Four(const int32_t* in) {
    const __m128d scale = _mm_set1_pd(1.0 / 65536.0);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i lo = Round(_mm_mul_pd(_mm_cvtepi32_pd(x), scale));
    const __m128i hi = Round(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(x, 8)), scale));
    return _mm_unpacklo_epi64(lo, hi);
}

}  // namespace sse2
#endif

// Float samples the rule does not carry over as they are: those beyond
// -1.0..1.0 (infinities included), which saturate, and NaN, taken as 0.
struct Overloads {
    size_t beyondFullScale = 0;
    size_t notNumbers = 0;
};

inline void CountOverload(double x, Overloads* found) {
    found->beyondFullScale += x > 1.0 || x < -1.0;
    found->notNumbers += x != x;
}

#if VEMO_QUANTIZE_SSE2
namespace sse2 {

// Per-lane counts, each compare's all-ones lanes taken away: -1 per hit.
struct Counts {
    __m128i beyond = _mm_setzero_si128();
    __m128i nan = _mm_setzero_si128();
};

inline void CountFour(const float* in, Counts* c) {
    const __m128 x = _mm_loadu_ps(in);
    const __m128 beyond =
        _mm_or_ps(_mm_cmpgt_ps(x, _mm_set1_ps(1.0f)), _mm_cmplt_ps(x, _mm_set1_ps(-1.0f)));
    c->beyond = _mm_sub_epi32(c->beyond, _mm_castps_si128(beyond));
    c->nan = _mm_sub_epi32(c->nan, _mm_castps_si128(_mm_cmpunord_ps(x, x)));
}

inline void CountFour(const double* in, Counts* c) {  // as two 64-bit lanes each
    for (int half = 0; half < 2; ++half) {
        const __m128d x = _mm_loadu_pd(in + 2 * half);
        const __m128d beyond =
            _mm_or_pd(_mm_cmpgt_pd(x, _mm_set1_pd(1.0)), _mm_cmplt_pd(x, _mm_set1_pd(-1.0)));
        c->beyond = _mm_sub_epi32(c->beyond, _mm_castpd_si128(beyond));
        c->nan = _mm_sub_epi32(c->nan, _mm_castpd_si128(_mm_cmpunord_pd(x, x)));
    }
}

inline size_t Sum(__m128i lanes, size_t lanesPerHit) {
    alignas(16) uint32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), lanes);
    return (size_t{v[0]} + v[1] + v[2] + v[3]) / lanesPerHit;
}

}  // namespace sse2
#endif

// Counts the overloads among n float or double samples into *found.
template <typename T>
inline void CountOverloads(const T* in, size_t n, Overloads* found) {
    size_t i = 0;
#if VEMO_QUANTIZE_SSE2
    // A hit in a double sets both 32-bit halves of its lane.
    const size_t lanesPerHit = sizeof(T) / sizeof(float);
    constexpr size_t CHUNK = size_t{1} << 28;  // far from filling a 32-bit lane
    while (i + 4 <= n) {
        sse2::Counts c;
        const size_t end = i + std::min(CHUNK, (n - i) / 4 * 4);
        for (; i < end; i += 4) sse2::CountFour(in + i, &c);
        found->beyondFullScale += sse2::Sum(c.beyond, lanesPerHit);
        found->notNumbers += sse2::Sum(c.nan, lanesPerHit);
    }
#endif
    for (; i < n; ++i) CountOverload(in[i], found);
}

// n samples of float, double or int32_t to int16.
template <typename T>
inline void Quantize(const T* in, int16_t* out, size_t n) {
    size_t i = 0;
#if VEMO_QUANTIZE_SSE2
    // Every int32 lane is within -32768..32767, so the saturating pack
    // only narrows.
    for (; i + 8 <= n; i += 8) {
        const __m128i eight = _mm_packs_epi32(sse2::Four(in + i), sse2::Four(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), eight);
    }
#endif
    for (; i < n; ++i) out[i] = QuantizeSample(in[i]);
}

}  // namespace vemo_pcm

#endif
