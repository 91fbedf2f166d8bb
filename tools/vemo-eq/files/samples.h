// The sample formats a file run writes, and float samples turned into
// them by the one rounding rule (interface/sample_quantize.h).
#ifndef VEMO_EQ_SAMPLES_H
#define VEMO_EQ_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vemo_eq {

// What an output's samples are, and so which engine path feeds them: the
// library's 16-bit output (in place, saturated), or its float output,
// written as floats or scaled exactly to 24 or 32 bits and rounded.
enum class SampleKind { Pcm16, Pcm24, Pcm32, Float, Double };

// Bits of an integer kind (16, 24, 32); 0 for the float kinds.
int IntegerBits(SampleKind kind);
// Bytes a sample takes in a PCM file (2, 3, 4, 4, 8).
int SampleBytes(SampleKind kind);
// "24-bit", "32-bit float"
std::string SampleKindName(SampleKind kind);

// Samples that saturated in the output, and the peak the loudest of them
// would have had.
struct Clipping {
    int64_t samples = 0;
    int64_t total = 0;  // samples written
    double peak = 0.0;  // full scale 1.0; 0: not measured
};

// `n` float samples (full scale 1.0) to `bits`-bit integers by the one rule,
// each left-justified in 32 bits (as libsndfile takes 24-bit samples);
// counts those that saturated and keeps the peak (not the total).
void FloatsToIntegers(const float* in, int32_t* out, size_t n, int bits, Clipping* clip);
// The same at 16 bits.
void FloatsTo16(const float* in, int16_t* out, size_t n, Clipping* clip);

}  // namespace vemo_eq

#endif
