// The block kernel: one algorithm, written once over a small set of vector
// operations. Each instruction set is a thin file (fast_sse2.cpp,
// fast_avx2.cpp, fast_avx512.cpp, fast_neon.cpp) that defines those
// operations in a struct and instantiates RunKernel<Isa> with it. Everything
// here has internal linkage, so every kernel file gets its own copy, built
// for its own instruction set.
//
// What the instruction-set struct provides (F: W floats, D: WD doubles, the
// samples of one step):
//   W, WD                               float lanes per vector, doubles per
//                                       sum vector (W/2, or W for 4-lane sets)
//   LoadF StoreF AddF SubF MulF ZeroF   aligned float vectors
//   LoadUF StoreUF                      unaligned float vectors
//   BroadcastMono(p)                    *p in every lane
//   BroadcastStereo(p)                  p[0], p[1], p[0], p[1], ...
//   StoreStep<C>(dst, p)                products of the frames of one step
//                                       (p[0..FS-1], one vector per frame)
//                                       laid out band after band, see below
//   SlotOfElement<C>(e)                 where StoreStep puts the band that
//                                       sits at element e of a vector
//   ZeroD LoadD StoreD AddD SubD MulD SetD
//   WidenLoad(p)                        WD floats widened to doubles (p
//                                       need not be aligned)
//   WidenSamples(p)                     WD int16 samples as doubles
//   DitherStereo(p)                     WD/2 floats, each twice, as doubles
//                                       (p need not be aligned)
//   NarrowStore(p, d)                   WD doubles rounded to float
//   StoreInt16(p, d)                    WD samples truncated, saturated
//   StoreFloat(p, d)                    WD floats, NaN as the one quiet NaN
//
// The arithmetic. A call is cut into blocks of up to BLOCK frames. For each
// block:
//  1. Preparation, a short loop of its own: the preamplified, dithered input
//     pcm (double) and its float copy xin, the quarters pcm/4 and d/4 of the
//     output formula (exact: a multiplication by 0.25), and the input
//     difference xin[n] - xin[n-2], which every band of a channel shares.
//  2. Passes of at most PASS_VECTORS vectors of lanes, lanes being (band,
//     channel) pairs, with the filter state held in registers. A pass runs
//     through the block in steps of FS frames, FS = WD / channels, so that
//     the WD double lanes of a sum vector are the step's samples in buffer
//     order. In one loop it runs the recursions of step i and adds up the
//     products of step i - LAG, which the recursions stored a few steps
//     earlier (band after band, the frames of the step side by side): the
//     latency-bound recursions and the throughput-bound sums overlap. Each
//     double lane adds its own sample's products in ascending band order,
//     exactly the plain loop's additions in the plain loop's order; a pass
//     that is not the last leaves its partial sums in `carry` and the next
//     pass goes on adding to them. Passes of one or two vectors, which wait
//     on the recursions' latency, take their gain products a step late, so
//     that the products never delay a recursion.
//  3. The last pass finishes each step: out = (pcm/4 + sum) - d/4,
//     truncated and saturated, or rounded to float.
// At the end the filter memory, slot indexes and dither position are written
// back exactly as the plain loop leaves them, down to which slot holds which
// value; bands at or beyond the band count are never touched.
//
// Only elementwise IEEE operations appear (add, sub, mul, widen, narrow,
// truncate), each rounded where the plain loop rounds: the files must be
// built without contraction into fused multiply-add.
#ifndef VEMO_ENGINE_FAST_KERNEL_H
#define VEMO_ENGINE_FAST_KERNEL_H

#include <cstdint>

#include "engine.h"
#include "fast_engine.h"

#if defined(__FAST_MATH__)
#error "vemo must not be compiled with fast-math: it changes output bits"
#endif

// The kernel is written as small functions and lambdas that must melt into
// one loop: compilers otherwise keep some of them out of line.
#if defined(__GNUC__)
#define VEMO_INLINE __attribute__((always_inline)) inline
#define VEMO_INLINE_LAMBDA __attribute__((always_inline))
#elif defined(_MSC_VER)
#define VEMO_INLINE __forceinline
#define VEMO_INLINE_LAMBDA
#else
#define VEMO_INLINE inline
#define VEMO_INLINE_LAMBDA
#endif

namespace vemo {
namespace {

constexpr int BLOCK = 256;       // frames per block
constexpr int PASS_VECTORS = 4;  // vectors of lanes per pass, state in registers
constexpr int LAG = 2;           // steps between a step's recursions and its sums
constexpr int RING = 4;          // product slots, a power of two above LAG
static_assert(RING > LAG && (RING & (RING - 1)) == 0, "the ring must hold LAG + 1 steps");

static_assert((DITHER_LEN & (DITHER_LEN - 1)) == 0, "the dither table wraps by a mask");
static_assert(BLOCK <= DITHER_LEN, "a block wraps the dither table at most once");

// Same rule as the plain loop (SaturateToInt16), for the samples of a
// ragged end: kernels call nothing outside themselves.
inline int16_t SaturateSample(double out) {
    if (out != out) return 0;
    if (out >= 32767.0) return 32767;
    if (out <= -32768.0) return -32768;
    return static_cast<int16_t>(static_cast<int>(out));
}

enum class Sink { Carry, Int16, Float };

template <class Isa, int C>
struct BlockKernel {
    using F = typename Isa::F;
    using D = typename Isa::D;
    static constexpr int W = Isa::W;
    static constexpr int WD = Isa::WD;              // doubles per sum vector
    static constexpr int FS = WD / C;               // frames per step
    static constexpr int BANDS_PER_VECTOR = W / C;  // bands in one vector of lanes
    static constexpr int VECTORS_MAX = (MAX_BANDS * C + W - 1) / W;
    static constexpr int LANES_MAX = VECTORS_MAX * W;
    static constexpr int SLOT_FLOATS = PASS_VECTORS * W * FS;  // products of one step
    static_assert(FS >= 1 && WD % C == 0, "a step is a whole number of frames");
    static_assert(W * FS == BANDS_PER_VECTOR * WD, "a step's products fill the sum vectors");
    static_assert(BLOCK % FS == 0, "a block is a whole number of steps");

    // The first lane (channel 0) of band b: its vector, and the element that
    // StoreStep files under the band's slot.
    static int LaneOf(int b) {
        const int slot = b % BANDS_PER_VECTOR;
        int e = 0;
        while (Isa::template SlotOfElement<C>(e) != slot) ++e;
        return b / BANDS_PER_VECTOR * W + e * C;
    }

    // Per-call lane data, lanes in vector order. Padding lanes are zero.
    struct Lanes {
        alignas(64) float alpha[LANES_MAX];
        alignas(64) float gamma[LANES_MAX];
        alignas(64) float beta[LANES_MAX];
        alignas(64) float gain[LANES_MAX];
        alignas(64) float y1[LANES_MAX];  // output of the previous frame
        alignas(64) float y2[LANES_MAX];  // ... of the frame before
        alignas(64) float y3[LANES_MAX];  // ... of the frame before that (written only)
        // The stored inputs of the frames before the call, x[n-2] of the
        // call's first two frames: each band has its own.
        alignas(64) float xm1[LANES_MAX];
        alignas(64) float xm2[LANES_MAX];
    };

    // Per-block buffers; samples are indexed as in the buffer, frame * C + ch.
    struct Block {
        alignas(64) float ring[RING][SLOT_FLOATS];
        alignas(64) double carry[BLOCK * C];  // partial sums between passes
        alignas(64) double pcmq[BLOCK * C];   // pcm / 4
        alignas(64) double dq[BLOCK * C];     // d / 4
        // Filter inputs from two frames before the block on: the first two
        // frames are the previous block's last two.
        alignas(64) float xin[(BLOCK + 2) * C + W];
        alignas(64) float diff[BLOCK * C + W];  // xin[n] - xin[n-2]
    };

    // One pass over frames [0, m) of a block: K vectors of lanes from vector
    // `v0` on, `bands` bands; `first`: this block starts the call.
    template <int K, Sink SINK>
    static void RunPass(Lanes& L, Block& B, int v0, int bands, int m, bool firstPass, bool first,
                        int16_t* out16, float* outF) {
        const int o = v0 * W;
        // Passes of one or two vectors wait on the recursions' latency and
        // take their gain products a step late (see `store`); wider ones
        // are limited by throughput and registers, and take them at once.
        constexpr bool DEFER = K <= 2;
        F y1[K], y2[K], y3[K];
        for (int k = 0; k < K; ++k) {
            y1[k] = Isa::LoadF(L.y1 + o + k * W);
            y2[k] = Isa::LoadF(L.y2 + o + k * W);
            y3[k] = Isa::ZeroF();
        }
        // One frame of all K vectors: the recursion and its gain product.
        auto frame = [&](const F* d, F* p) VEMO_INLINE_LAMBDA {
            for (int k = 0; k < K; ++k) {
                const int ok = o + k * W;
                const F y = Isa::SubF(Isa::AddF(Isa::MulF(d[k], Isa::LoadF(L.alpha + ok)),
                                                Isa::MulF(y1[k], Isa::LoadF(L.gamma + ok))),
                                      Isa::MulF(y2[k], Isa::LoadF(L.beta + ok)));
                p[k] = DEFER ? y : Isa::MulF(y, Isa::LoadF(L.gain + ok));
                y2[k] = y1[k];
                y1[k] = y;
            }
        };
        auto shared = [&](int f, F* d) VEMO_INLINE_LAMBDA {
            const F x =
                C == 1 ? Isa::BroadcastMono(B.diff + f) : Isa::BroadcastStereo(B.diff + f * 2);
            for (int k = 0; k < K; ++k) d[k] = x;
        };
        auto storeNow = [&](int i, F(*p)[K]) VEMO_INLINE_LAMBDA {
            float* slot = B.ring[i & (RING - 1)];
            for (int k = 0; k < K; ++k) {
                const F gain = Isa::LoadF(L.gain + o + k * W);
                F pk[FS];
                for (int j = 0; j < FS; ++j) pk[j] = DEFER ? Isa::MulF(p[j][k], gain) : p[j][k];
                Isa::template StoreStep<C>(slot + k * W * FS, pk);
            }
        };
        // With DEFER a step's outputs wait for their gain products until the
        // next step's recursions are issued: a processor that runs the
        // oldest ready operation first then never delays a recursion for
        // them.
        F pending[DEFER ? FS : 1][K];
        int pendingStep = -1;
        auto store = [&](int i, F(*p)[K]) VEMO_INLINE_LAMBDA {
            if (!DEFER) {
                storeNow(i, p);
                return;
            }
            if (pendingStep >= 0) storeNow(pendingStep, pending);
            for (int j = 0; j < FS; ++j)
                for (int k = 0; k < K; ++k) pending[j][k] = p[j][k];
            pendingStep = i;
        };
        // A whole step in the middle of the block.
        auto stepFast = [&](int i) VEMO_INLINE_LAMBDA {
            F p[FS][K];
            for (int j = 0; j < FS; ++j) {
                F d[K];
                shared(i * FS + j, d);
                frame(d, p[j]);
            }
            store(i, p);
        };
        // The steps that hold the call's first two frames (which take x[n-2]
        // from each band's own memory) and every block's last step (which may
        // be short, and which leaves y3 for the write-back).
        auto stepGeneral = [&](int i, int count, bool callStart) VEMO_INLINE_LAMBDA {
            F p[FS][K];
            for (int j = 0; j < FS; ++j) {
                if (j < count) {
                    F d[K];
                    const int f = i * FS + j;
                    if (callStart && f < 2) {
                        const F x = C == 1 ? Isa::BroadcastMono(B.xin + (f + 2) * C)
                                           : Isa::BroadcastStereo(B.xin + (f + 2) * C);
                        for (int k = 0; k < K; ++k)
                            d[k] = Isa::SubF(x, Isa::LoadF((f == 0 ? L.xm2 : L.xm1) + o + k * W));
                    } else {
                        shared(f, d);
                    }
                    for (int k = 0; k < K; ++k) y3[k] = y2[k];
                    frame(d, p[j]);
                } else {
                    for (int k = 0; k < K; ++k) p[j][k] = Isa::ZeroF();
                }
            }
            store(i, p);
        };
        const int steps = (m + FS - 1) / FS;
        auto recurse = [&](int i) VEMO_INLINE_LAMBDA {
            if (i == steps - 1 || (first && i * FS < 2)) {
                const int count = m - i * FS < FS ? m - i * FS : FS;
                stepGeneral(i, count, first);
            } else {
                stepFast(i);
            }
        };
        auto sum = [&](int i) VEMO_INLINE_LAMBDA {
            const float* slot = B.ring[i & (RING - 1)];
            const int s = i * WD;
            D acc = firstPass ? Isa::ZeroD() : Isa::LoadD(B.carry + s);
            // The first bands % 4 one by one, then four at a time: few
            // branches per band.
            const float* p = slot;
            switch (bands & 3) {
                case 3: acc = Isa::AddD(acc, Isa::WidenLoad(p)), p += WD; [[fallthrough]];
                case 2: acc = Isa::AddD(acc, Isa::WidenLoad(p)), p += WD; [[fallthrough]];
                case 1: acc = Isa::AddD(acc, Isa::WidenLoad(p)), p += WD; [[fallthrough]];
                default: break;
            }
            for (const float* end = slot + bands * WD; p < end; p += 4 * WD) {
                acc = Isa::AddD(acc, Isa::WidenLoad(p));
                acc = Isa::AddD(acc, Isa::WidenLoad(p + WD));
                acc = Isa::AddD(acc, Isa::WidenLoad(p + 2 * WD));
                acc = Isa::AddD(acc, Isa::WidenLoad(p + 3 * WD));
            }
            Finish<SINK>(B, s, m * C, acc, out16, outF);
        };

        int i = 0;
        for (; i < steps && i < LAG; ++i) recurse(i);
        for (; i < steps; ++i) {
            recurse(i);
            sum(i - LAG);
        }
        if (DEFER && pendingStep >= 0) storeNow(pendingStep, pending);
        for (int j = steps - LAG > 0 ? steps - LAG : 0; j < steps; ++j) sum(j);

        for (int k = 0; k < K; ++k) {
            Isa::StoreF(L.y1 + o + k * W, y1[k]);
            Isa::StoreF(L.y2 + o + k * W, y2[k]);
            Isa::StoreF(L.y3 + o + k * W, y3[k]);
        }
    }

    // The samples [s, s + WD) of a block from their band sums; `n` samples
    // in the block.
    template <Sink SINK>
    VEMO_INLINE static void Finish(Block& B, int s, int n, D acc, int16_t* out16, float* outF) {
        if (SINK == Sink::Carry) {
            Isa::StoreD(B.carry + s, acc);
            return;
        }
        const D out = Isa::SubD(Isa::AddD(Isa::LoadD(B.pcmq + s), acc), Isa::LoadD(B.dq + s));
        if (s + WD <= n) {
            if (SINK == Sink::Int16) {
                Isa::StoreInt16(out16 + s, out);
            } else {
                Isa::StoreFloat(outF + s, out);
            }
            return;
        }
        alignas(64) double v[WD];
        Isa::StoreD(v, out);
        for (int t = 0; t < n - s; ++t) {
            if (SINK == Sink::Int16) {
                out16[s + t] = SaturateSample(v[t]);
            } else {
                outF[s + t] = FloatSample(v[t]);
            }
        }
    }

    // No band: the output is the direct path alone (plus a zero sum, which
    // turns -0 into +0 as the plain loop's does).
    template <Sink SINK>
    static void RunDirect(Block& B, int m, int16_t* out16, float* outF) {
        for (int s = 0; s < m * C; s += WD) Finish<SINK>(B, s, m * C, Isa::ZeroD(), out16, outF);
    }

    template <Sink SINK>
    static void PassOf(int k, Lanes& L, Block& B, int v0, int bands, int m, bool firstPass,
                       bool first, int16_t* out16, float* outF) {
        switch (k) {
            case 1: RunPass<1, SINK>(L, B, v0, bands, m, firstPass, first, out16, outF); break;
            case 2: RunPass<2, SINK>(L, B, v0, bands, m, firstPass, first, out16, outF); break;
            case 3: RunPass<3, SINK>(L, B, v0, bands, m, firstPass, first, out16, outF); break;
            default: RunPass<4, SINK>(L, B, v0, bands, m, firstPass, first, out16, outF); break;
        }
    }

    // Frames [0, m) of a block from `in`, whose dither starts at `ditherPos`.
    // Whole sum vectors go through vector code, the rest one sample at a
    // time; the padding up to the next whole vector is zero.
    static void Prepare(Block& B, const int16_t* in, int m, const float* preampGain,
                        const float* ditherTable, int ditherPos, bool first) {
        for (int i = 0; i < 2 * C; ++i) B.xin[i] = first ? 0.0f : B.xin[BLOCK * C + i];
        alignas(64) double g[WD];
        for (int t = 0; t < WD; ++t) g[t] = static_cast<double>(preampGain[t % C]);
        const D gain = Isa::LoadD(g);
        const D quarter = Isa::SetD(0.25);
        const int n = m * C;
        // The dither index runs contiguously up to the end of the table,
        // then from its start: two runs of frames, each one sample at a time
        // up to a whole step, then a step at a time, then the rest.
        auto scalar = [&](int f, double d) VEMO_INLINE_LAMBDA {
            for (int ch = 0; ch < C; ++ch) {
                const int s = f * C + ch;
                const double pcm = static_cast<double>(preampGain[ch]) * in[s] + d;
                B.pcmq[s] = pcm * 0.25;
                B.dq[s] = d * 0.25;
                B.xin[2 * C + s] = static_cast<float>(pcm);
            }
        };
        const int untilWrap = DITHER_LEN - ditherPos;
        const int runEnd[2] = {m < untilWrap ? m : untilWrap, m};
        int f = 0;
        for (int run = 0; run < 2; ++run) {
            // dither[t] is the value of frame f0 + t.
            const int f0 = f;
            const float* dither = ditherTable + ((ditherPos + f0) & (DITHER_LEN - 1));
            for (; f < runEnd[run] && f % FS != 0; ++f) scalar(f, dither[f - f0]);
            for (; f + FS <= runEnd[run]; f += FS) {
                const int s = f * C;
                const D d = C == 1 ? Isa::WidenLoad(dither + (f - f0))
                                   : Isa::DitherStereo(dither + (f - f0));
                const D pcm = Isa::AddD(Isa::MulD(gain, Isa::WidenSamples(in + s)), d);
                Isa::StoreD(B.pcmq + s, Isa::MulD(pcm, quarter));
                Isa::StoreD(B.dq + s, Isa::MulD(d, quarter));
                Isa::NarrowStore(B.xin + 2 * C + s, pcm);
            }
            for (; f < runEnd[run]; ++f) scalar(f, dither[f - f0]);
        }
        for (int s = n; s % WD != 0; ++s) B.pcmq[s] = B.dq[s] = 0.0;
        int s = 0;
        for (; s + W <= n; s += W)
            Isa::StoreUF(B.diff + s,
                         Isa::SubF(Isa::LoadUF(B.xin + 2 * C + s), Isa::LoadUF(B.xin + s)));
        for (; s < n; ++s) B.diff[s] = B.xin[2 * C + s] - B.xin[s];
    }

    // The call's lane data from the context, band by band; the lanes past
    // the last band (in the last vector only) are zero.
    static void LoadLanes(const VemoContext* ctx, int bands, int vectors, int prev, int prevTwo,
                          Lanes& L) {
        if (vectors > 0) {
            float* arrays[] = {L.alpha, L.gamma, L.beta, L.gain, L.y1, L.y2, L.xm1, L.xm2};
            for (float* a : arrays) Isa::StoreF(a + (vectors - 1) * W, Isa::ZeroF());
        }
        for (int b = 0; b < bands; ++b) {
            const BandCoeffs& k = ctx->coeffs[b];
            const int l0 = LaneOf(b);
            for (int ch = 0; ch < C; ++ch) {
                const int l = l0 + ch;
                const BandHistory& h = ctx->history[b][ch];
                L.alpha[l] = k.alpha;
                L.gamma[l] = k.gamma;
                L.beta[l] = k.beta;
                L.gain[l] = ctx->bandGain[b][ch];
                L.y1[l] = h.y[prev];
                L.y2[l] = h.y[prevTwo];
                L.xm1[l] = h.x[prev];
                L.xm2[l] = h.x[prevTwo];
            }
        }
    }

    // The passes over one prepared block of m frames: every pass but the
    // last leaves its sums in `carry`, the last writes the samples.
    template <Sink SINK>
    static void RunBlock(Lanes& L, Block& B, int bands, int vectors, int m, bool first,
                         int16_t* o16, float* oF) {
        if (vectors == 0) {
            RunDirect<SINK>(B, m, o16, oF);
            return;
        }
        for (int v0 = 0; v0 < vectors; v0 += PASS_VECTORS) {
            const int k = vectors - v0 < PASS_VECTORS ? vectors - v0 : PASS_VECTORS;
            const int b0 = v0 * BANDS_PER_VECTOR;
            const int nb = bands - b0 < k * BANDS_PER_VECTOR ? bands - b0 : k * BANDS_PER_VECTOR;
            if (v0 + k < vectors) {
                PassOf<Sink::Carry>(k, L, B, v0, nb, m, v0 == 0, first, nullptr, nullptr);
            } else {
                PassOf<SINK>(k, L, B, v0, nb, m, v0 == 0, first, o16, oF);
            }
        }
    }

    // The filter memory and slot indexes of a call of `frames` frames back
    // into the context. The call's last three inputs sit in the last
    // block's xin (two frames before it are kept); slots of frames before
    // the call keep what they held.
    static void WriteBack(VemoContext* ctx, const Lanes& L, const Block& B, int bands, int frames,
                          int cur0, int prev0, int prevTwo0) {
        const int mLast = frames - (frames - 1) / BLOCK * BLOCK;
        const int cur = (cur0 + frames) % 3, prev = (prev0 + frames) % 3,
                  prevTwo = (prevTwo0 + frames) % 3;
        const int inputs = frames < 3 ? frames : 3;  // of this call in the slots
        int slot[3];
        float x[3][C];
        for (int back = 1; back <= inputs; ++back) {
            slot[back - 1] = (cur0 + frames - back) % 3;
            for (int ch = 0; ch < C; ++ch) x[back - 1][ch] = B.xin[(mLast + 2 - back) * C + ch];
        }
        for (int b = 0; b < bands; ++b) {
            const int l0 = LaneOf(b);
            for (int ch = 0; ch < C; ++ch) {
                const int l = l0 + ch;
                BandHistory& h = ctx->history[b][ch];
                h.y[prev] = L.y1[l];
                h.y[prevTwo] = L.y2[l];
                h.y[cur] = L.y3[l];
                for (int i = 0; i < inputs; ++i) h.x[slot[i]] = x[i][ch];
            }
        }
        ctx->cur = cur;
        ctx->prev = prev;
        ctx->prev2 = prevTwo;
    }

    template <Sink SINK>
    static void Run(VemoContext* ctx, const int16_t* input, int16_t* out16, float* outF,
                    int frames) {
        const int bands = ctx->bandCount > 0 ? ctx->bandCount : 0;
        const int vectors = (bands * C + W - 1) / W;
        const int cur0 = ctx->cur, prev0 = ctx->prev, prevTwo0 = ctx->prev2;
        Lanes L;
        LoadLanes(ctx, bands, vectors, prev0, prevTwo0, L);
        Block B;
        int ditherPos = ctx->ditherPos;
        for (int start = 0; start < frames; start += BLOCK) {
            const int m = frames - start < BLOCK ? frames - start : BLOCK;
            const bool first = start == 0;
            Prepare(B, input + start * C, m, ctx->preampGain, ctx->dither, ditherPos, first);
            ditherPos = (ditherPos + m) & (DITHER_LEN - 1);
            int16_t* o16 = SINK == Sink::Int16 ? out16 + start * C : nullptr;
            float* oF = SINK == Sink::Float ? outF + start * C : nullptr;
            RunBlock<SINK>(L, B, bands, vectors, m, first, o16, oF);
        }
        WriteBack(ctx, L, B, bands, frames, cur0, prev0, prevTwo0);
        ctx->ditherPos = ditherPos;
    }
};

// 32-bit x86 callers (other compilers, other conventions) may leave the stack
// aligned to 4 bytes only; the block buffers need up to 64.
#if defined(__i386__) && defined(__GNUC__)
#define VEMO_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define VEMO_REALIGN_STACK
#endif

// The kernel entry (see KernelFn): frames >= 1.
template <class Isa>
VEMO_REALIGN_STACK void RunKernel(VemoContext* ctx, const int16_t* input, int16_t* out16,
                                  float* outFloat, int frames, int channels) {
    if (channels == 2) {
        if (out16 != nullptr) {
            BlockKernel<Isa, 2>::template Run<Sink::Int16>(ctx, input, out16, nullptr, frames);
        } else {
            BlockKernel<Isa, 2>::template Run<Sink::Float>(ctx, input, nullptr, outFloat, frames);
        }
    } else {
        if (out16 != nullptr) {
            BlockKernel<Isa, 1>::template Run<Sink::Int16>(ctx, input, out16, nullptr, frames);
        } else {
            BlockKernel<Isa, 1>::template Run<Sink::Float>(ctx, input, nullptr, outFloat, frames);
        }
    }
}

}  // namespace
}  // namespace vemo

#endif
