// The plain engine: every frame, every channel, every band in order, exactly
// as the arithmetic is defined. Single-precision recursions rounded after
// each operation, a double-precision band sum in ascending band order.

#include <cstdint>

#include "engine.h"

#if defined(__FAST_MATH__)
#error "vemo must not be compiled with fast-math: it changes output bits"
#endif
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "32-bit x86 builds need -msse2 -mfpmath=sse: x87 excess precision changes output bits"
#endif

namespace vemo {

int16_t SaturateToInt16(double out) {
    if (out != out) return 0;  // NaN: only from gains that overflowed
    if (out >= 32767.0) return 32767;
    if (out <= -32768.0) return -32768;
    return static_cast<int16_t>(static_cast<int>(out));  // truncates toward zero
}

namespace {

// One frame loop for both outputs; Store writes one channel's result.
template <typename Store>
void RunFrames(VemoContext* ctx, const int16_t* input, int lengthBytes, int channels, Store store) {
    const int samples = lengthBytes >> 1;
    if (samples <= 0 || channels < 1) return;
    // A stereo buffer with an odd sample count: the lone last sample is not
    // a frame and is neither read nor written.
    const int frames = samples / channels;
    const int bands = ctx->bandCount;
    int cur = ctx->cur, prev = ctx->prev, prev2 = ctx->prev2;
    int ditherPos = ctx->ditherPos;

    for (int f = 0; f < frames; ++f) {
        const int s = f * channels;
        const double d = ctx->dither[ditherPos];
        for (int ch = 0; ch < channels; ++ch) {
            const double pcm = static_cast<double>(ctx->preampGain[ch]) * input[s + ch] + d;
            double acc = 0.0;
            const float xin = static_cast<float>(pcm);
            for (int b = 0; b < bands; ++b) {
                BandHistory& h = ctx->history[b][ch];
                const BandCoeffs& k = ctx->coeffs[b];
                h.x[cur] = xin;
                const float y =
                    ((h.x[cur] - h.x[prev2]) * k.alpha + h.y[prev] * k.gamma) - h.y[prev2] * k.beta;
                h.y[cur] = y;
                acc = acc + static_cast<double>(y * ctx->bandGain[b][ch]);
            }
            // The dither leaves the direct path exactly: pcm/4 - d/4.
            const double out = (pcm * 0.25 + acc) - d * 0.25;
            store(s + ch, out);
        }
        cur = (cur + 1) % 3;
        prev = (prev + 1) % 3;
        prev2 = (prev2 + 1) % 3;
        ditherPos = (ditherPos + 1) % DITHER_LEN;
    }
    ctx->cur = cur;
    ctx->prev = prev;
    ctx->prev2 = prev2;
    ctx->ditherPos = ditherPos;
}

}  // namespace

int ProcessInt16(VemoContext* ctx, int16_t* samples, int lengthBytes, int channels) {
    // Each sample is read before its own slot is written, and no later one
    // depends on it, so in place is safe.
    RunFrames(ctx, samples, lengthBytes, channels,
              [samples](int i, double out) { samples[i] = SaturateToInt16(out); });
    return lengthBytes;
}

int ProcessToFloat(VemoContext* ctx, const int16_t* input, float* output, int lengthBytes,
                   int channels) {
    RunFrames(ctx, input, lengthBytes, channels,
              [output](int i, double out) { output[i] = FloatSample(out); });
    return lengthBytes;
}

}  // namespace vemo
