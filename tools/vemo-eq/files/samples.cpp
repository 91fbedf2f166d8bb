/*
 * Describes the sample kinds by bits, bytes and name, and converts floats to integers while
 * recording clipping. Both converters test and measure the float value before it is quantized,
 * because the saturated integer no longer shows how far it went over.
 */
#include "samples.h"

#include <algorithm>
#include <cmath>

#include "interface/sample_quantize.h"

namespace vemo_eq {

int IntegerBits(SampleKind kind) {
    switch (kind) {
        case SampleKind::Pcm16: return 16;
        case SampleKind::Pcm24: return 24;
        case SampleKind::Pcm32: return 32;
        default: return 0;
    }
}

int SampleBytes(SampleKind kind) {
    switch (kind) {
        case SampleKind::Pcm16: return 2;
        case SampleKind::Pcm24: return 3;
        case SampleKind::Double: return 8;
        default: return 4;
    }
}

std::string SampleKindName(SampleKind kind) {
    switch (kind) {
        case SampleKind::Pcm24: return "24-bit";
        case SampleKind::Pcm32: return "32-bit";
        case SampleKind::Float: return "32-bit float";
        case SampleKind::Double: return "64-bit float";
        default: return "16-bit";
    }
}

namespace {

// Whether the rule saturates x at `bits` bits: beyond the last value that
// rounds into range.
bool Saturates(double x, double scale) {
    const double v = x * scale;
    // At 16 bits the limits are 32767.5 and -32768.5, so 1.0 (32768) counts as saturated while
    // -1.0 (-32768) does not.
    return v >= scale - 0.5 || v < -scale - 0.5;
}

}  // namespace

void FloatsToIntegers(const float* in, int32_t* out, size_t n, int bits, Clipping* clip) {
    // The shift is done in 64 bits because 1 << 31, needed for 32-bit output, does not fit an int.
    const double scale = static_cast<double>(int64_t{1} << (bits - 1));
    const int shift = 32 - bits;
    for (size_t i = 0; i < n; ++i) {
        const double x = in[i];
        clip->samples += Saturates(x, scale);
        clip->peak = std::max(clip->peak, std::fabs(x));
        // At 24 bits the shift is 8, so a value of 1 is stored as 256. Going through uint32_t
        // keeps the shift defined for negative values.
        out[i] =
            static_cast<int32_t>(static_cast<uint32_t>(vemo::QuantizeSample(x, bits)) << shift);
    }
}

void FloatsTo16(const float* in, int16_t* out, size_t n, Clipping* clip) {
    for (size_t i = 0; i < n; ++i) {
        const double x = in[i];
        clip->samples += Saturates(x, 32768.0);
        clip->peak = std::max(clip->peak, std::fabs(x));
        out[i] = vemo::QuantizeFloatSample(x);
    }
}

}  // namespace vemo_eq
