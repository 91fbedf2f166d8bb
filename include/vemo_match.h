/*
 * vemo_match: levels that mean decibels.
 *
 * vemo's levels are the library's own scale: one band at +12 measures
 * +8.4 dB at its centre, the preamplifier at -20 measures -12 dB, and
 * neighbouring bands overlap and add up. This component turns the response
 * a person asks for (decibels measured at each band centre, plus an overall
 * gain) into the preamplifier and band levels, in the library's scale, whose
 * response through the library's real filters comes closest to it:
 *
 *     double target[10] = { 6, 6, 3, 0, 0, 0, 0, -3, -9, -9 };  // dB, measured
 *     double preamp, levels[10], worst;
 *     if (VemoMatchLevels(10, 44100, -3.0, target, &preamp, levels, &worst) >= 0)
 *         VemoSetParam(eq, 10, preamp, levels);
 *
 * The fit uses the coefficients the library designs for the same band count
 * and sample rate and the library's exact level maps. Its figures are those
 * of the bank's linear response (the dither and the float rounding of the
 * engine left out); measured on the engine's output the response at the
 * centres agrees with them within 0.02 dB. The levels found are ordinary
 * library levels and the engine's output for them is the library's exact
 * output; but the search works in double precision through the platform's
 * math library, so on another platform it may return levels that differ in
 * their last bits, and the output then differs too. Keep the levels (they
 * are plain numbers) where the same bits must come out everywhere.
 *
 * Not every curve can be met: the bands overlap, and a band's factor cannot
 * go below the level map's floor, so a band cannot take back all that a
 * neighbour lifted by 12 dB spills into its centre. The function then
 * returns the closest fit it finds (in the least-squares sense, centres
 * first) and says how far off it is.
 *
 * Threads and real time: the function works on its arguments and the stack
 * (about 25 KB) only. It allocates nothing, takes no lock, keeps no state and
 * its work is bounded (VEMO_MATCH_MAX_ITERATIONS evaluations of the errors:
 * 0.1 to 1.5 ms for 31 bands on a current x86-64 processor, a third of that
 * for 10 bands), so it may be called from any number of threads at once. It
 * never prints and never throws.
 *
 * Link with -lvemo_match (pkg-config vemo_match, CMake vemo::vemo_match).
 * It does not need libvemo itself.
 */
#ifndef VEMO_MATCH_H
#define VEMO_MATCH_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(VEMO_MATCH_BUILD)
#define VEMO_MATCH_API __declspec(dllexport)
#elif defined(VEMO_MATCH_STATIC)
#define VEMO_MATCH_API
#else
#define VEMO_MATCH_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define VEMO_MATCH_API __attribute__((visibility("default")))
#else
#define VEMO_MATCH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of VemoMatchLevels. */
#define VEMO_MATCH_OK 0          /* every centre within VEMO_MATCH_TOLERANCE_DB */
#define VEMO_MATCH_APPROXIMATE 1 /* written, but some target is beyond reach */
#define VEMO_MATCH_BAD_ARG (-1)  /* refused; nothing written */

/* A fit is VEMO_MATCH_OK when its worst error at a centre is at most this. */
#define VEMO_MATCH_TOLERANCE_DB 0.25

/* The largest band count (the 31-band layout). */
#define VEMO_MATCH_MAX_BANDS 31

/* Ranges of the levels the fit chooses, in the library's scale. Band levels
 * of -60 reach past a full notch (a lone band at about -59.1 cancels its
 * centre); +60 lifts a lone band by about 42 dB. The preamplifier's range
 * gives an overall gain of -60 to +60 dB. */
#define VEMO_MATCH_BAND_LEVEL_MIN (-60.0)
#define VEMO_MATCH_BAND_LEVEL_MAX 60.0
#define VEMO_MATCH_PREAMP_LEVEL_MIN (-100.0)
#define VEMO_MATCH_PREAMP_LEVEL_MAX 100.0

/* Bound on the evaluations of the fit's errors (each one costs about
 * 2 x centres x bands complex operations plus a small matrix solve). */
#define VEMO_MATCH_MAX_ITERATIONS 200

/*
 * Finds the library levels whose response meets a target.
 *
 * bandCount       10, 15, 25 or 31: the layout the levels are for, as given
 *                 to VemoInit. At 22050 Hz only 10 (the library runs ten
 *                 bands there whatever count it is given).
 * sampleRate      in Hz: 8000, 16000, 22050, 32000, 44100 or 48000, as given
 *                 to VemoInit. 8000, 16000 and 32000 Hz run the 44100 Hz
 *                 filters, whose centres move with the rate; the targets are
 *                 for the centres where the bands really are.
 * targetPreampDb  overall gain in dB, added to every target (so -6 lowers
 *                 the whole curve by 6 dB). Finite.
 * targetDb        bandCount values, lowest band first: the response wanted
 *                 at each band centre, in dB measured at the output (0 is
 *                 the input's level). Finite. Between two centres the fit
 *                 aims at the mean of their targets, and beyond the outer
 *                 centres at the outer targets, with less weight than at the
 *                 centres, so the curve does not ripple between them.
 * preampDb        receives the preamplifier level (library scale), in
 *                 VEMO_MATCH_PREAMP_LEVEL_MIN..MAX.
 * bandDb          receives bandCount band levels (library scale), lowest
 *                 first, each in VEMO_MATCH_BAND_LEVEL_MIN..MAX.
 * worstErrorDb    receives the largest difference, in dB, between the
 *                 response of those levels and the target at a band centre
 *                 (targetPreampDb + targetDb[b]). May be NULL.
 *
 * The levels written are floats widened to double (the library rounds levels
 * to float), so giving them to VemoSetParam(ctx, bandCount, *preampDb,
 * bandDb) runs exactly the response the figures describe.
 *
 * Returns VEMO_MATCH_OK when the worst error is at most
 * VEMO_MATCH_TOLERANCE_DB; VEMO_MATCH_APPROXIMATE when some target cannot be
 * met (too steep between neighbouring bands, or beyond the ranges above):
 * the levels written are then the closest fit found and *worstErrorDb says
 * how far it is; VEMO_MATCH_BAD_ARG, writing nothing, for a band count or
 * rate outside the lists above, a NULL targetDb, preampDb or bandDb, or a
 * target that is not finite.
 */
VEMO_MATCH_API int VemoMatchLevels(int bandCount, int sampleRate, double targetPreampDb,
                                   const double* targetDb, double* preampDb, double* bandDb,
                                   double* worstErrorDb);

#ifdef __cplusplus
}
#endif

#endif /* VEMO_MATCH_H */
