// The block kernel with 4-lane NEON vectors, for 64-bit ARM (Advanced SIMD
// with double-precision lanes is part of every aarch64 processor). Not for
// 32-bit ARM: its NEON flushes denormals to zero, which changes bits.
//
// Only plain multiplies and adds appear here; GCC would contract them into
// fused multiply-add by default on ARM, which every translation unit of the
// library forbids with -ffp-contract=off.

#include "fast_engine.h"

#if defined(__aarch64__)
#include <arm_neon.h>

#include "fast_kernel.h"

namespace vemo {
namespace {

struct Neon {
    static constexpr int W = 4;
    // Sums in four doubles (two registers): two stereo frames or four mono
    // frames a step, as many as a vector of lanes holds products for.
    static constexpr int WD = 4;
    using F = float32x4_t;
    struct D {
        float64x2_t lo, hi;
    };

    static F LoadF(const float* p) { return vld1q_f32(p); }
    static void StoreF(float* p, F v) { vst1q_f32(p, v); }
    static F LoadUF(const float* p) { return vld1q_f32(p); }
    static void StoreUF(float* p, F v) { vst1q_f32(p, v); }
    static F AddF(F a, F b) { return vaddq_f32(a, b); }
    static F SubF(F a, F b) { return vsubq_f32(a, b); }
    static F MulF(F a, F b) { return vmulq_f32(a, b); }
    static F ZeroF() { return vdupq_n_f32(0.0f); }
    static F BroadcastMono(const float* p) { return vld1q_dup_f32(p); }
    static F BroadcastStereo(const float* p) {
        const float32x2_t pair = vld1_f32(p);
        return vcombine_f32(pair, pair);
    }
    // Stereo, two frames per step: a vector is two bands' (L, R); each band's
    // two frames are one half of each. Mono, four frames per step: a 4x4
    // transpose.
    template <int C>
    static void StoreStep(float* dst, const F* p) {
        if (C == 2) {
            vst1q_f32(dst, vcombine_f32(vget_low_f32(p[0]), vget_low_f32(p[1])));
            vst1q_f32(dst + 4, vcombine_f32(vget_high_f32(p[0]), vget_high_f32(p[1])));
        } else {
            const float64x2_t t0 = vreinterpretq_f64_f32(vtrn1q_f32(p[0], p[1]));
            const float64x2_t t1 = vreinterpretq_f64_f32(vtrn2q_f32(p[0], p[1]));
            const float64x2_t t2 = vreinterpretq_f64_f32(vtrn1q_f32(p[2], p[3]));
            const float64x2_t t3 = vreinterpretq_f64_f32(vtrn2q_f32(p[2], p[3]));
            vst1q_f32(dst, vreinterpretq_f32_f64(vzip1q_f64(t0, t2)));
            vst1q_f32(dst + 4, vreinterpretq_f32_f64(vzip1q_f64(t1, t3)));
            vst1q_f32(dst + 8, vreinterpretq_f32_f64(vzip2q_f64(t0, t2)));
            vst1q_f32(dst + 12, vreinterpretq_f32_f64(vzip2q_f64(t1, t3)));
        }
    }
    template <int C>
    static constexpr int SlotOfElement(int e) {
        return e;
    }

    static D ZeroD() { return {vdupq_n_f64(0.0), vdupq_n_f64(0.0)}; }
    static D LoadD(const double* p) { return {vld1q_f64(p), vld1q_f64(p + 2)}; }
    static void StoreD(double* p, D v) {
        vst1q_f64(p, v.lo);
        vst1q_f64(p + 2, v.hi);
    }
    static D AddD(D a, D b) { return {vaddq_f64(a.lo, b.lo), vaddq_f64(a.hi, b.hi)}; }
    static D SubD(D a, D b) { return {vsubq_f64(a.lo, b.lo), vsubq_f64(a.hi, b.hi)}; }
    static D MulD(D a, D b) { return {vmulq_f64(a.lo, b.lo), vmulq_f64(a.hi, b.hi)}; }
    static D SetD(double x) { return {vdupq_n_f64(x), vdupq_n_f64(x)}; }
    static D WidenLoad(const float* p) {
        const float32x4_t x = vld1q_f32(p);
        return {vcvt_f64_f32(vget_low_f32(x)), vcvt_high_f64_f32(x)};
    }
    static D WidenSamples(const int16_t* p) {
        const int32x4_t s = vmovl_s16(vld1_s16(p));
        return {vcvtq_f64_s64(vmovl_s32(vget_low_s32(s))), vcvtq_f64_s64(vmovl_high_s32(s))};
    }
    static D DitherStereo(const float* p) {
        return {vdupq_n_f64(static_cast<double>(p[0])), vdupq_n_f64(static_cast<double>(p[1]))};
    }
    static float32x4_t Narrow(D v) { return vcvt_high_f32_f64(vcvt_f32_f64(v.lo), v.hi); }
    static void NarrowStore(float* p, D v) { vst1q_f32(p, Narrow(v)); }
    // Truncation toward zero with saturation to 16 bits; NaN gives 0.
    static int32x2_t Saturated(float64x2_t v) {
        v = vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(v), vceqq_f64(v, v)));
        v = vminq_f64(vmaxq_f64(v, vdupq_n_f64(-32768.0)), vdupq_n_f64(32767.0));
        return vmovn_s64(vcvtq_s64_f64(v));
    }
    static void StoreInt16(int16_t* p, D v) {
        vst1_s16(p, vmovn_s32(vcombine_s32(Saturated(v.lo), Saturated(v.hi))));
    }
    // Any NaN becomes the one quiet NaN, as in FloatSample.
    static void StoreFloat(float* p, D v) {
        const float32x4_t f = Narrow(v);
        const float32x4_t quiet = vreinterpretq_f32_u32(vdupq_n_u32(0x7FC00000u));
        vst1q_f32(p, vbslq_f32(vceqq_f32(f, f), f, quiet));
    }
};

}  // namespace

KernelFn NeonKernelFn() { return &RunKernel<Neon>; }

}  // namespace vemo

#else

namespace vemo {
KernelFn NeonKernelFn() { return nullptr; }
}  // namespace vemo

#endif
