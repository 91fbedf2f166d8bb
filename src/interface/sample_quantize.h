// Float and 32-bit audio to the library's 16-bit input: the one rule of every
// layer above the library that takes such samples.
//
// The value at the 16-bit scale (float samples, full scale -1.0..1.0, times
// 32768; 32-bit samples, full scale 2^31, divided by 65536; both exact)
// rounded to the nearest integer with ties to even, saturated to
// -32768..32767; NaN gives 0. Done in integers after the exact product, so it
// calls nothing and does not depend on the floating-point rounding mode.
//
// The block forms run four samples at a time with SSE2 where there is SSE2
// (every x86-64), rounding by an added offset where the rounding mode is
// the default one (else by the one-sample form): the same bits as the
// one-sample form (tests compare them at every corner, over long arrays and
// in the other rounding modes).
// Header-only: include it as "interface/sample_quantize.h" with src/ on the
// include path.
#ifndef VEMO_INTERFACE_SAMPLE_QUANTIZE_H
#define VEMO_INTERFACE_SAMPLE_QUANTIZE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VEMO_QUANTIZE_SSE2 1
#else
#define VEMO_QUANTIZE_SSE2 0
#endif

namespace vemo {

// A value at the scale of `bits`-bit integers (2 to 32) to such an integer
// by the rule: rounded to nearest with ties to even, saturated to
// -2^(bits-1)..2^(bits-1) - 1, NaN 0. The 16-bit case is the library's
// input; 24 and 32 bits serve outputs deeper than the library's (a 24-bit
// master from the float output scaled exactly).
inline int32_t RoundToBits(double v, int bits) {
    const int64_t top = (int64_t{1} << (bits - 1)) - 1;
    if (!(v == v)) return 0;  // NaN
    if (v >= static_cast<double>(top)) return static_cast<int32_t>(top);
    if (v <= static_cast<double>(-top - 1)) return static_cast<int32_t>(-top - 1);
    int64_t i = static_cast<int64_t>(v);             // toward zero
    const double rest = v - static_cast<double>(i);  // exact, in (-1, 1)
    if (rest > 0.5 || (rest == 0.5 && (i & 1))) ++i;
    if (rest < -0.5 || (rest == -0.5 && (i & 1))) --i;
    return static_cast<int32_t>(i);
}

// A value at the 16-bit scale to int16 by the rule.
inline int16_t RoundToInt16(double v) { return static_cast<int16_t>(RoundToBits(v, 16)); }

// Full scale 1.0; float samples are exact as doubles.
inline int16_t QuantizeFloatSample(double x) { return RoundToInt16(x * 32768.0); }
// Full scale 2^31.
inline int16_t Quantize32BitSample(int32_t x) {
    return RoundToInt16(static_cast<double>(x) * (1.0 / 65536.0));
}
// Full scale 1.0 to `bits` bits (the scale 2^(bits-1) is exact).
inline int32_t QuantizeSample(double x, int bits) {
    return RoundToBits(x * static_cast<double>(int64_t{1} << (bits - 1)), bits);
}

// Float samples the rule does not carry over as they are: those beyond
// -1.0..1.0 (infinities included), which saturate, and NaN, taken as 0.
struct Overloads {
    size_t beyondFullScale = 0;
    size_t notNumbers = 0;
};

#if VEMO_QUANTIZE_SSE2
namespace sse2 {

// RoundToInt16 on four floats or two doubles at the 16-bit scale, as int32
// lanes. Adding 1.5 * 2^23 (2^52 for doubles) and taking it away again
// rounds a value of magnitude below 2^22 (2^51) to an integer, to nearest
// with ties to even in the round-to-nearest mode (QuantizeSamples checks
// the mode); larger values, infinities included, stay beyond the 16-bit
// range and saturate.
inline __m128i Round(__m128 v) {
    const __m128 offset = _mm_set1_ps(12582912.0f);
    v = _mm_sub_ps(_mm_add_ps(v, offset), offset);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN to 0
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvttps_epi32(v);
}

inline __m128i Round(__m128d v) {  // in the lower two lanes
    const __m128d offset = _mm_set1_pd(6755399441055744.0);
    v = _mm_sub_pd(_mm_add_pd(v, offset), offset);
    v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
    v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-32768.0)), _mm_set1_pd(32767.0));
    return _mm_cvttpd_epi32(v);
}

inline __m128i Round(__m128d lo, __m128d hi) { return _mm_unpacklo_epi64(Round(lo), Round(hi)); }

// True in the round-to-nearest mode, the default (SSE rounding control 0).
inline bool RoundsToNearest() { return (_mm_getcsr() & 0x6000u) == 0; }

inline __m128i Four(const float* in) {
    return Round(_mm_mul_ps(_mm_loadu_ps(in), _mm_set1_ps(32768.0f)));
}

inline __m128i Four(const double* in) {
    const __m128d scale = _mm_set1_pd(32768.0);
    return Round(_mm_mul_pd(_mm_loadu_pd(in), scale), _mm_mul_pd(_mm_loadu_pd(in + 2), scale));
}

inline __m128i Four(const int32_t* in) {
    const __m128d scale = _mm_set1_pd(1.0 / 65536.0);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    return Round(_mm_mul_pd(_mm_cvtepi32_pd(x), scale),
                 _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(x, 8)), scale));
}

// Per-lane counts of overloads, each compare's all-ones lanes taken away
// (-1 per hit; a double's hit sets both halves of its lane).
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

inline void CountFour(const double* in, Counts* c) {
    for (int half = 0; half < 2; ++half) {
        const __m128d x = _mm_loadu_pd(in + 2 * half);
        const __m128d beyond =
            _mm_or_pd(_mm_cmpgt_pd(x, _mm_set1_pd(1.0)), _mm_cmplt_pd(x, _mm_set1_pd(-1.0)));
        c->beyond = _mm_sub_epi32(c->beyond, _mm_castpd_si128(beyond));
        c->nan = _mm_sub_epi32(c->nan, _mm_castpd_si128(_mm_cmpunord_pd(x, x)));
    }
}

inline size_t Sum(__m128i lanes) {
    alignas(16) uint32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), lanes);
    return size_t{v[0]} + v[1] + v[2] + v[3];
}

}  // namespace sse2
#endif

// n samples of float (full scale 1.0), double (1.0) or int32_t (2^31) to
// int16 by the rule.
template <typename T>
inline void QuantizeSamples(const T* in, int16_t* out, size_t n) {
    size_t i = 0;
#if VEMO_QUANTIZE_SSE2
    // Every lane is within -32768..32767: the saturating pack only narrows.
    // In another rounding mode every sample takes the one-sample form.
    if (sse2::RoundsToNearest())
        for (; i + 8 <= n; i += 8) {
            const __m128i eight = _mm_packs_epi32(sse2::Four(in + i), sse2::Four(in + i + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), eight);
        }
#endif
    for (; i < n; ++i) {
        if constexpr (std::is_integral<T>::value)
            out[i] = Quantize32BitSample(in[i]);
        else
            out[i] = QuantizeFloatSample(in[i]);
    }
}

// Adds the overloads among n float or double samples to *found.
template <typename T>
inline void CountOverloads(const T* in, size_t n, Overloads* found) {
    size_t i = 0;
#if VEMO_QUANTIZE_SSE2
    const size_t lanesPerHit = sizeof(T) / sizeof(float);
    constexpr size_t CHUNK = size_t{1} << 28;  // far from filling a 32-bit lane
    while (i + 4 <= n) {
        sse2::Counts c;
        const size_t end = i + std::min(CHUNK, (n - i) / 4 * 4);
        for (; i < end; i += 4) sse2::CountFour(in + i, &c);
        found->beyondFullScale += sse2::Sum(c.beyond) / lanesPerHit;
        found->notNumbers += sse2::Sum(c.nan) / lanesPerHit;
    }
#endif
    for (; i < n; ++i) {
        found->beyondFullScale += in[i] > 1 || in[i] < -1;
        found->notNumbers += in[i] != in[i];
    }
}

}  // namespace vemo

#endif
