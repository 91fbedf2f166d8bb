// The block kernel with 4-lane WebAssembly SIMD128 vectors (built with
// -msimd128; the wasm build makes a module with it and one without).
//
// Only the fixed-width SIMD128 operations appear here, each rounding as its
// scalar counterpart does; never relaxed SIMD, whose fused multiply-add and
// implementation-defined results would change bits (tests/web checks the
// built module's instructions).

#include "fast_engine.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include "fast_kernel.h"

namespace vemo {
namespace {

struct Simd128 {
    static constexpr int W = 4;
    // Sums in four doubles (two registers): two stereo frames or four mono
    // frames a step, as many as a vector of lanes holds products for.
    static constexpr int WD = 4;
    using F = v128_t;
    struct D {
        v128_t lo, hi;
    };

    static F LoadF(const float* p) { return wasm_v128_load(p); }
    static void StoreF(float* p, F v) { wasm_v128_store(p, v); }
    static F LoadUF(const float* p) { return wasm_v128_load(p); }
    static void StoreUF(float* p, F v) { wasm_v128_store(p, v); }
    static F AddF(F a, F b) { return wasm_f32x4_add(a, b); }
    static F SubF(F a, F b) { return wasm_f32x4_sub(a, b); }
    static F MulF(F a, F b) { return wasm_f32x4_mul(a, b); }
    static F ZeroF() { return wasm_f32x4_splat(0.0f); }
    static F BroadcastMono(const float* p) { return wasm_v128_load32_splat(p); }
    static F BroadcastStereo(const float* p) { return wasm_v128_load64_splat(p); }
    // Stereo, two frames per step: a vector is two bands' (L, R); each band's
    // two frames are one half of each. Mono, four frames per step: a 4x4
    // transpose.
    template <int C>
    static void StoreStep(float* dst, const F* p) {
        if (C == 2) {
            wasm_v128_store(dst, wasm_i32x4_shuffle(p[0], p[1], 0, 1, 4, 5));
            wasm_v128_store(dst + 4, wasm_i32x4_shuffle(p[0], p[1], 2, 3, 6, 7));
        } else {
            const v128_t t0 = wasm_i32x4_shuffle(p[0], p[1], 0, 4, 1, 5);
            const v128_t t1 = wasm_i32x4_shuffle(p[2], p[3], 0, 4, 1, 5);
            const v128_t t2 = wasm_i32x4_shuffle(p[0], p[1], 2, 6, 3, 7);
            const v128_t t3 = wasm_i32x4_shuffle(p[2], p[3], 2, 6, 3, 7);
            wasm_v128_store(dst, wasm_i64x2_shuffle(t0, t1, 0, 2));
            wasm_v128_store(dst + 4, wasm_i64x2_shuffle(t0, t1, 1, 3));
            wasm_v128_store(dst + 8, wasm_i64x2_shuffle(t2, t3, 0, 2));
            wasm_v128_store(dst + 12, wasm_i64x2_shuffle(t2, t3, 1, 3));
        }
    }
    template <int C>
    static constexpr int SlotOfElement(int e) {
        return e;
    }

    static D ZeroD() { return {wasm_f64x2_splat(0.0), wasm_f64x2_splat(0.0)}; }
    static D LoadD(const double* p) { return {wasm_v128_load(p), wasm_v128_load(p + 2)}; }
    static void StoreD(double* p, D v) {
        wasm_v128_store(p, v.lo);
        wasm_v128_store(p + 2, v.hi);
    }
    static D AddD(D a, D b) { return {wasm_f64x2_add(a.lo, b.lo), wasm_f64x2_add(a.hi, b.hi)}; }
    static D SubD(D a, D b) { return {wasm_f64x2_sub(a.lo, b.lo), wasm_f64x2_sub(a.hi, b.hi)}; }
    static D MulD(D a, D b) { return {wasm_f64x2_mul(a.lo, b.lo), wasm_f64x2_mul(a.hi, b.hi)}; }
    static D SetD(double x) { return {wasm_f64x2_splat(x), wasm_f64x2_splat(x)}; }
    static v128_t Widen2(const float* p) {
        return wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(p));
    }
    static D WidenLoad(const float* p) { return {Widen2(p), Widen2(p + 2)}; }
    static D WidenSamples(const int16_t* p) {
        const v128_t s = wasm_i32x4_extend_low_i16x8(wasm_v128_load64_zero(p));
        return {wasm_f64x2_convert_low_i32x4(s),
                wasm_f64x2_convert_low_i32x4(wasm_i64x2_shuffle(s, s, 1, 1))};
    }
    static D DitherStereo(const float* p) {
        return {wasm_f64x2_splat(static_cast<double>(p[0])),
                wasm_f64x2_splat(static_cast<double>(p[1]))};
    }
    static v128_t Narrow(D v) {
        return wasm_i64x2_shuffle(wasm_f32x4_demote_f64x2_zero(v.lo),
                                  wasm_f32x4_demote_f64x2_zero(v.hi), 0, 2);
    }
    static void NarrowStore(float* p, D v) { wasm_v128_store(p, Narrow(v)); }
    // Truncation toward zero with saturation to 16 bits; NaN gives 0: the
    // saturating truncation to 32 bits (NaN to 0), then the saturating
    // narrowing to 16.
    static void StoreInt16(int16_t* p, D v) {
        const v128_t i = wasm_i64x2_shuffle(wasm_i32x4_trunc_sat_f64x2_zero(v.lo),
                                            wasm_i32x4_trunc_sat_f64x2_zero(v.hi), 0, 2);
        wasm_v128_store64_lane(p, wasm_i16x8_narrow_i32x4(i, i), 0);
    }
    // Any NaN becomes the one quiet NaN, as in FloatSample.
    static void StoreFloat(float* p, D v) {
        const v128_t f = Narrow(v);
        const v128_t quiet = wasm_i32x4_splat(0x7FC00000);
        wasm_v128_store(p, wasm_v128_bitselect(f, quiet, wasm_f32x4_eq(f, f)));
    }
};

}  // namespace

KernelFn Simd128KernelFn() { return &RunKernel<Simd128>; }

}  // namespace vemo

#else

namespace vemo {
KernelFn Simd128KernelFn() { return nullptr; }
}  // namespace vemo

#endif
