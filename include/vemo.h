/*
 * vemo: an exact graphic equalizer for 16-bit PCM audio.
 *
 * A bank of parallel second-order band-pass filters (10, 15, 25 or 31 bands,
 * 20 Hz to 20 kHz) whose outputs are weighted by per-band gains and added to a
 * scaled copy of the input. Every output sample is defined to the bit: the
 * same input gives the same output on every platform the library builds for.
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
 * Threads: a context must be used by one thread at a time; different
 * contexts are independent. No function takes a lock, and processing
 * (VemoDo, VemoDo_Float) allocates nothing and calls nothing, so it is safe on
 * a real-time audio thread.
 */
#ifndef VEMO_H
#define VEMO_H

#include <stdint.h>

#define VEMO_VERSION_MAJOR 1
#define VEMO_VERSION_MINOR 0
#define VEMO_VERSION_PATCH 0
/* Encoded as major * 10000 + minor * 100 + patch. */
#define VEMO_VERSION \
    (VEMO_VERSION_MAJOR * 10000 + VEMO_VERSION_MINOR * 100 + VEMO_VERSION_PATCH)

/*
 * VEMO_CALL is the calling convention of every exported function: the
 * Windows API convention (__stdcall, the callee pops its arguments) on 32-bit
 * x86 Windows, the platform default everywhere else.
 *
 * VEMO_API marks the exported functions. Only the library's own build defines
 * VEMO_BUILD; users of the header get the import side.
 */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#  define VEMO_CALL __stdcall
#else
#  define VEMO_CALL
#endif

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(VEMO_BUILD)
#    define VEMO_API __declspec(dllexport)
#  elif defined(VEMO_STATIC)
#    define VEMO_API
#  else
#    define VEMO_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#  define VEMO_API __attribute__((visibility("default")))
#else
#  define VEMO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One equalizer instance for one interleaved stream. Opaque. */
typedef struct VemoContext VemoContext;

/*
 * Creates an equalizer for one stream.
 *
 * bandCount   number of bands, 0 to 32. The built-in layouts are 10, 15, 25
 *             and 31 bands; any other count uses the 10-band layout's
 *             filters for its first ten bands, and bands beyond the layout
 *             have no effect. 0 (or less) runs no band at all: the output is
 *             the preamplified input. At 22050 Hz the count is always 10.
 * sampleRate  in Hz: 8000, 16000, 22050, 32000, 44100 or 48000. 8000, 16000
 *             and 32000 use the 44100 Hz filters unchanged.
 * channels    1 (mono) or 2 (stereo, interleaved left then right).
 * preset      0 to 4 starts with one of the built-in level curves (fifteen
 *             band levels, applied to the lowest bands by position); any
 *             other number starts with every band at 0 dB. The preamplifier
 *             starts at 0 dB.
 *
 * Returns the new context, or NULL when refused: a channel count other than
 * 1 or 2, a sample rate outside the six above, a band count above 32, or no
 * memory. Nothing is allocated when refused.
 */
VEMO_API VemoContext *VEMO_CALL VemoInit(int bandCount, int sampleRate,
                                         int channels, int preset);

/* Releases a context created by VemoInit. NULL is ignored. */
VEMO_API void VEMO_CALL VemoUninit(VemoContext *ctx);

/*
 * Sets the preamplifier level and the levels of the first `count` bands.
 *
 * preampDb    preamplifier level in dB; 0 dB passes the signal at unit gain.
 * bandDb      `count` band levels in dB, lowest band first; 0 dB leaves a
 *             band out exactly. Typical levels are -20 to +20 dB; any value
 *             is accepted (levels so large that a factor overflows, above
 *             about +1100 dB, or not finite, give full-scale or 0 samples in
 *             place and infinities or NaN in floats). Levels are rounded to
 *             float before use.
 * count       number of entries in bandDb. 0 or less (or a NULL bandDb) sets
 *             the preamplifier only; above 32 only the first 32 are read.
 *             Bands not given keep their levels.
 *
 * The new levels act from the next processed frame on; the filters keep
 * their memory. Returns 1, or 0 for a NULL context (nothing is changed).
 */
VEMO_API int VEMO_CALL VemoSetParam(VemoContext *ctx, int count,
                                    double preampDb, const double *bandDb);

/*
 * Equalizes interleaved 16-bit samples in place.
 *
 * lengthBytes is the buffer length in bytes (2 per sample). Whole frames are
 * processed; an odd last byte, and in stereo a lone last sample, are left as
 * they are. Output is truncated toward zero and saturated to -32768..32767.
 * Consecutive calls continue one stream without a seam, and may be mixed
 * with VemoDo_Float.
 *
 * Returns lengthBytes, whatever its value (0 or negative lengths process
 * nothing), or 0 for a NULL context or buffer (nothing is touched).
 */
VEMO_API int VEMO_CALL VemoDo(VemoContext *ctx, int16_t *samples,
                              int lengthBytes);

/*
 * Equalizes interleaved 16-bit samples into a separate float buffer.
 *
 * output receives one float per input sample, in the 16-bit scale (full scale
 * is about +-32768), neither clipped nor normalised (a NaN is always the
 * quiet NaN 0x7FC00000); it must hold lengthBytes / 2 floats. input is not modified. Framing as for VemoDo: a
 * lone last stereo sample's output slot is not written.
 *
 * Returns lengthBytes, or 0 when ctx, input or output is NULL (nothing is
 * touched).
 */
VEMO_API int VEMO_CALL VemoDo_Float(VemoContext *ctx, const int16_t *input,
                                    float *output, int lengthBytes);

#ifdef __cplusplus
}
#endif

#endif /* VEMO_H */
