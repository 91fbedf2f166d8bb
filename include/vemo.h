/*
 * vemo: an exact graphic equalizer for 16-bit PCM audio.
 *
 * A bank of parallel second-order band-pass filters (10, 15, 25 or 31 bands,
 * 20 Hz to 20 kHz) whose outputs are weighted by per-band gains and added to a
 * scaled copy of the input. Every output sample is defined to the bit: the
 * same input, settings and history give the same output on every platform
 * the library builds for (see "Exactness" below).
 *
 * Typical use:
 *
 *     VemoContext *eq = VemoInit(10, 44100, 2, -1);
 *     double bands[10] = { 3, 2, 0, 0, 0, 0, 0, 1, 2, 3 };
 *     VemoSetParam(eq, 10, 0.0, bands);
 *     while (more audio)
 *         VemoDo(eq, samples, frames * 2 * (int)sizeof(int16_t));
 *     VemoUninit(eq);
 *
 * Levels
 *
 * Levels (VemoSetParam, presets) are in the library's own level scale, named
 * after decibels but not decibels at the output; each is turned into a
 * linear factor by a fixed curve:
 * - A band level L gives the band gain 0.25220207857061455 *
 *   (exp(0.08017836180235399 * L) - 1), which scales what the band's filter
 *   adds to the signal: 0 leaves the band out exactly; one band alone at +12
 *   raises its centre frequency by about 8.4 dB and at -12 lowers it by about
 *   8.5 dB; neighbouring bands overlap and add up (all ten bands of the
 *   10-band layout at +12 raise 1 kHz by about 10.6 dB).
 * - The preamplifier level P gives the factor 0.9999994649721758 *
 *   exp(0.06931473865667184 * (P + 20)) + 3.7119444716771826e-07, of which
 *   the direct path takes a quarter: 0 is (very nearly) unity gain, and the
 *   gain doubles every 10 units, so P measures about 0.6 * P dB (-20
 *   measures -12.04 dB, +10 about +6 dB).
 * What a setting really does to the spectrum is shown by the command-line
 * tool (`vemo-eq response`) and set in decibels by the level-matching layer
 * (vemo_match.h), whose output is no longer this library's exact output.
 *
 * Exactness
 *
 * The output bits are defined for the default floating-point environment:
 * round to nearest, with neither flush-to-zero nor denormals-are-zero set
 * (on x86 the MXCSR FTZ and DAZ bits, on ARM the FZ bit) on the calling
 * thread. The library never changes the environment; a caller that changes
 * it gets valid samples whose bits may differ.
 * A context's output also depends on its dither table, which VemoInit draws
 * from the calling thread's dither generator (one per thread, started
 * afresh on every thread, separate from rand()). VemoInit and VemoUninit
 * each draw 256 values from it, so the table of a context depends on how
 * many contexts were created and released on that thread before; the first
 * context created on a thread always gets the same table. To reproduce a
 * stream bit for bit, create its context on a thread with the same history,
 * for example a new thread.
 *
 * Threads and real time: a context must be used by one thread at a time;
 * different contexts are independent, and contexts may be created on many
 * threads at once. No function takes a lock. VemoDo and VemoDo_Float
 * allocate nothing, lock nothing and call nothing, so they are safe on a
 * real-time audio thread. No function writes anything anywhere, except for
 * one diagnostic line on standard output that a failing coefficient design
 * would print (no built-in band fails).
 */
#ifndef VEMO_H
#define VEMO_H

#include <stdint.h>

#define VEMO_VERSION_MAJOR 1
#define VEMO_VERSION_MINOR 0
#define VEMO_VERSION_PATCH 0
/* Encoded as major * 10000 + minor * 100 + patch. */
#define VEMO_VERSION (VEMO_VERSION_MAJOR * 10000 + VEMO_VERSION_MINOR * 100 + VEMO_VERSION_PATCH)

/*
 * VEMO_CALL is the calling convention of every exported function: the
 * Windows API convention (__stdcall, the callee pops its arguments) on 32-bit
 * x86 Windows, the platform default everywhere else.
 *
 * VEMO_API marks the exported functions. Only the library's own build defines
 * VEMO_BUILD. Users of the static library (built with BUILD_SHARED_LIBS=OFF)
 * define VEMO_STATIC, which its CMake target and pkg-config file add (it
 * matters on Windows only); users of the shared library define nothing.
 */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define VEMO_CALL __stdcall
#else
#define VEMO_CALL
#endif

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(VEMO_STATIC)
#define VEMO_API
#elif defined(VEMO_BUILD)
#define VEMO_API __declspec(dllexport)
#else
#define VEMO_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define VEMO_API __attribute__((visibility("default")))
#else
#define VEMO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One equalizer instance for one interleaved stream. Opaque. */
typedef struct VemoContext VemoContext;

/**
 * Creates an equalizer for one stream, with its filter memory cleared.
 *
 * @param bandCount  Bands to run, at most 32. 10, 15, 25 and 31 have layouts
 *                   of their own (centre frequencies from 20 Hz to 20 kHz).
 *                   Any other count from 1 to 32 runs that many bands of the
 *                   10-band layout: bands beyond its ten have no effect.
 *                   0 or below runs no band: the output is the preamplified
 *                   input. At 22050 Hz the count is always 10, whatever is
 *                   asked (0 and below too).
 * @param sampleRate In Hz: 8000, 16000, 22050, 32000, 44100 or 48000. 8000,
 *                   16000 and 32000 run the 44100 Hz filters unchanged, so
 *                   their bands sit at the 44100 Hz centres times
 *                   sampleRate / 44100.
 * @param channels   1 (mono) or 2 (stereo, interleaved left then right).
 * @param preset     0 to 4: one of the built-in level curves (fifteen band
 *                   levels, applied to the lowest bands by position; a
 *                   10-band context takes the first ten, bands 15 and up stay
 *                   at 0). Any other number: every band at 0. The
 *                   preamplifier starts at 0 either way.
 * @retval context   A new context (one heap block of about 3.5 KiB). Its
 *                   dither table is drawn from the calling thread's dither
 *                   generator (see "Exactness").
 * @retval NULL      Refused: a channel count other than 1 or 2, a sample rate
 *                   outside the six above, a band count above 32, or no
 *                   memory. Nothing is allocated and no dither is drawn.
 */
VEMO_API VemoContext* VEMO_CALL VemoInit(int bandCount, int sampleRate, int channels, int preset);

/**
 * Releases a context created by VemoInit.
 *
 * Like creation, release draws 256 values from the calling thread's dither
 * generator, which changes the dither table of contexts created on that
 * thread afterwards.
 *
 * @param ctx  The context, or NULL (ignored; draws nothing). A context must
 *             be released once and not used afterwards.
 */
VEMO_API void VEMO_CALL VemoUninit(VemoContext* ctx);

/**
 * Sets the preamplifier level and the levels of the first `count` bands.
 *
 * The new levels act from the next processed frame on; the filters keep
 * their memory, so changing levels mid-stream gives no seam. Levels are in
 * the library's level scale (see "Levels"), doubles of any value:
 * - A band level is rounded to float before its curve is evaluated, so band
 *   levels that round to the same float give the same factor; 0 and -0 give
 *   exactly 0. The preamplifier rounds P + 20 (added in double) to float,
 *   so two preamplifier levels give the same factor when their values plus
 *   20 round alike, not when the levels themselves do.
 * - Typical levels are -20 to +20. Levels whose factor overflows float (a
 *   band above about +1100, a preamplifier above about +1260) or that are
 *   not numbers are accepted: while they are set, in-place output is 0 or
 *   full scale (never an invalid sample) and float output holds infinities
 *   or NaN (always the quiet NaN 0x7FC00000). A processing call whose filter
 *   memory ends non-finite clears that memory (as at creation; the dither
 *   table and position stay), so the stream sounds again from the first
 *   call with finite levels.
 * - The filter memory depends on the preamplifier and the input only. With
 *   the preamplifier at or below +100 (a factor of 4096; band levels of any
 *   value), no value of it ever exceeds 2^28.02 in magnitude, whatever the
 *   layout, rate, input and dither, rounding included. A higher
 *   preamplifier level can leave far more, which the filters take seconds
 *   to forget (up to a minute of saturated output once the levels are sane
 *   again): a processing call whose filter memory ends above 2^34 in
 *   magnitude clears it as it clears non-finite memory, so the stream
 *   sounds again from the next call. Streams whose preamplifier stays at or
 *   below +100 are never touched by it.
 *
 * @param ctx       The context.
 * @param count     Number of band levels in bandDb. 0 or below (or a NULL
 *                  bandDb) sets the preamplifier only; above 32, only the
 *                  first 32 are read and set. Bands not given keep their
 *                  levels; levels of bands the context does not run are
 *                  stored and have no effect.
 * @param preampDb  Preamplifier level (0: unity gain).
 * @param bandDb    `count` band levels, lowest band first (0: band left out).
 * @retval 1        Levels set.
 * @retval 0        ctx is NULL; nothing is read or changed.
 */
VEMO_API int VEMO_CALL VemoSetParam(VemoContext* ctx, int count, double preampDb,
                                    const double* bandDb);

/**
 * Equalizes interleaved 16-bit samples in place.
 *
 * Whole frames (one sample per channel) are processed: lengthBytes / 2
 * samples, of which an odd last byte, and in stereo a lone last sample, are
 * neither read nor written. Output is truncated toward zero and saturated
 * to -32768..32767; with every level at 0 each nonzero sample moves one step
 * toward zero (1000 becomes 999). Consecutive calls continue one stream
 * without a seam: a stream processed in many calls split at frame
 * boundaries gives exactly the output of one call, and VemoDo and
 * VemoDo_Float may alternate on it (see VemoSetParam for levels that are
 * not finite and preamplifier levels above +100).
 *
 * @param ctx          The context.
 * @param samples      Interleaved samples, rewritten in place; 2-byte
 *                     aligned.
 * @param lengthBytes  Length of the buffer in bytes (2 per sample). 0, 1 or
 *                     negative processes nothing.
 * @retval lengthBytes Processed (whatever its value).
 * @retval 0           ctx or samples is NULL; nothing is touched.
 */
VEMO_API int VEMO_CALL VemoDo(VemoContext* ctx, int16_t* samples, int lengthBytes);

/**
 * Equalizes interleaved 16-bit samples into a separate float buffer.
 *
 * The same processing as VemoDo, sharing the context's stream, but each
 * result is written as a float in the 16-bit scale (full scale is about
 * +-32768), neither truncated, clipped nor normalised; a NaN is always the
 * quiet NaN 0x7FC00000. With every level at 0 a sample x gives
 * x * 0.99999994 (1000 gives 999.99994).
 *
 * @param ctx          The context.
 * @param input        Interleaved samples; not modified.
 * @param output       lengthBytes / 2 floats, one per input sample. The slot
 *                     of a lone last stereo sample is not written.
 * @param lengthBytes  Length of the input in bytes (2 per sample). 0, 1 or
 *                     negative processes nothing.
 * @retval lengthBytes Processed (whatever its value).
 * @retval 0           ctx, input or output is NULL; nothing is touched.
 */
VEMO_API int VEMO_CALL VemoDo_Float(VemoContext* ctx, const int16_t* input, float* output,
                                    int lengthBytes);

#ifdef __cplusplus
}
#endif

#endif /* VEMO_H */
