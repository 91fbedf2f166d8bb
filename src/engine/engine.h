// The filter-bank engine: filter memory, dither and the per-frame loop.
#ifndef VEMO_ENGINE_ENGINE_H
#define VEMO_ENGINE_ENGINE_H

#include <cstdint>
#include <limits>

#include "../interface/context.h"

namespace vemo {

// Next draw of the calling thread's dither generator, 0..32767. Each thread
// has its own generator, starting at state 1 and never seeded; it is
// separate from the C library's rand().
int NextDitherDraw();

// Puts the calling thread's dither generator back to its first state, as
// on a thread that has drawn nothing: the next context created there gets
// the first table. Not part of the library's interface (its own functions
// never call it): for layers without threads (WebAssembly), which give
// every stream the table a fresh thread would.
void RestartDitherGenerator();

// Clears every band's filter memory, refills the dither table from the
// calling thread's generator and rewinds the dither position.
void ResetFilterState(VemoContext* ctx);

// Sets every band's filter memory to zero, as at creation; the dither table,
// the dither position and the slot indexes stay as they are.
void ClearFilterMemory(VemoContext* ctx);

// The bound of the filter memory. Memory holds only the preamplified,
// dithered input x and the band outputs y; band gains never enter it. With
// the preamplifier level at or below MEMORY_BOUND_PREAMP_LEVEL (the factor
// 4096.0078, the most the matching layer ever sets), |x| <= 4096.0078 *
// 32768 + 2 < 2^27.0001, dither included. Each band is a linear filter from
// x to y, so |y| <= |x| * ||h||_1, h its impulse response: ||h||_1 is at
// most 1.9992 over every band of every layout and rate (22050 Hz's top
// band; 1.41 elsewhere). Rounding adds at most E = 2^-24 * (2|gamma| +
// |beta| + 1) * Y + 6 * 2^-24 * |alpha| * |x| a frame, which the filter's
// all-pole part g passes on at most ||g||_1 times; solved for Y, every
// band of every layout at the six rates stays below 2^28.02. Memory beyond
// MEMORY_BOUND, 2^34, is therefore out of reach of any such stream, and
// only a higher preamplifier level (or a non-finite one) leaves it there.
inline constexpr double MEMORY_BOUND_PREAMP_LEVEL = 100.0;
inline constexpr float MEMORY_BOUND = 17179869184.0f;  // 2^34

// When the filter memory of a band that runs holds a value beyond
// MEMORY_BOUND in magnitude, an infinity or a NaN (left by preamplifier
// levels above MEMORY_BOUND_PREAMP_LEVEL, or by levels whose factors
// overflowed or were not numbers), clears the memory with ClearFilterMemory
// and returns true; otherwise changes nothing and returns false. Such
// memory takes the recursions seconds to decay (a non-finite one never
// does) and keeps the stream saturated meanwhile; cleared, the stream
// recovers as soon as the levels are sane again. Streams within the bound
// never see it act.
bool ClearFilterMemoryIfBeyondBound(VemoContext* ctx);

// Truncates toward zero and saturates to 16 bits; NaN gives 0.
int16_t SaturateToInt16(double out);

// The float output of one sample. A NaN (only from gains that overflowed)
// is always written as the one quiet NaN 0x7FC00000: which NaN arithmetic
// propagates depends on operand order, and every engine must give the same
// bits.
inline float FloatSample(double out) {
    return out != out ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(out);
}

// Runs the frames of `samples` (lengthBytes bytes, interleaved by `channels`)
// through the filter bank, writing the result back in place. Whole frames
// only; returns lengthBytes.
int ProcessInt16(VemoContext* ctx, int16_t* samples, int lengthBytes, int channels);

// As ProcessInt16, but writes one float per sample to `output` in the 16-bit
// scale and leaves `input` untouched.
int ProcessToFloat(VemoContext* ctx, const int16_t* input, float* output, int lengthBytes,
                   int channels);

}  // namespace vemo

#endif
