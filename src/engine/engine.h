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

// When the filter memory of a band that runs holds an infinity or a NaN
// (left by levels whose factors overflowed or were not numbers), clears the
// memory with ClearFilterMemory and returns true; otherwise changes nothing
// and returns false. Such memory never becomes finite again by itself: the
// recursions feed it back. Cleared, the stream recovers as soon as the
// levels are finite again.
bool ClearFilterMemoryIfNotFinite(VemoContext* ctx);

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
