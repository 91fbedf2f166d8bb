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
    using F = float32x4_t;
    using D = float64x2_t;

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
    // Stereo: one frame per step, a vector is two bands' (L, R): as it is.
    // Mono: two frames per step, (f0, f1) of each band.
    template <int C>
    static void StoreStep(float* dst, const F* p) {
        if (C == 2) {
            vst1q_f32(dst, p[0]);
        } else {
            vst1q_f32(dst, vzip1q_f32(p[0], p[1]));
            vst1q_f32(dst + 4, vzip2q_f32(p[0], p[1]));
        }
    }
    template <int C>
    static constexpr int SlotOfElement(int e) {
        return e;
    }

    static D ZeroD() { return vdupq_n_f64(0.0); }
    static D LoadD(const double* p) { return vld1q_f64(p); }
    static void StoreD(double* p, D v) { vst1q_f64(p, v); }
    static D AddD(D a, D b) { return vaddq_f64(a, b); }
    static D SubD(D a, D b) { return vsubq_f64(a, b); }
    static D MulD(D a, D b) { return vmulq_f64(a, b); }
    static D SetD(double x) { return vdupq_n_f64(x); }
    static D WidenLoad(const float* p) { return vcvt_f64_f32(vld1_f32(p)); }
    static D WidenSamples(const int16_t* p) {
        const int32x2_t two = {p[0], p[1]};
        return vcvtq_f64_s64(vmovl_s32(two));
    }
    static D DitherStereo(const float* p) { return vdupq_n_f64(static_cast<double>(*p)); }
    static void NarrowStore(float* p, D v) { vst1_f32(p, vcvt_f32_f64(v)); }
    // Truncation toward zero with saturation to 16 bits; NaN gives 0.
    static void StoreInt16(int16_t* p, D v) {
        v = vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(v), vceqq_f64(v, v)));
        v = vminq_f64(vmaxq_f64(v, vdupq_n_f64(-32768.0)), vdupq_n_f64(32767.0));
        const int32x2_t i = vmovn_s64(vcvtq_s64_f64(v));
        p[0] = static_cast<int16_t>(vget_lane_s32(i, 0));
        p[1] = static_cast<int16_t>(vget_lane_s32(i, 1));
    }
    // Any NaN becomes the one quiet NaN, as in FloatSample.
    static void StoreFloat(float* p, D v) {
        const float32x2_t f = vcvt_f32_f64(v);
        const float32x2_t quiet = vreinterpret_f32_u32(vdup_n_u32(0x7FC00000u));
        vst1_f32(p, vbsl_f32(vceq_f32(f, f), f, quiet));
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
