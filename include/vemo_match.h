/*
 * vemo_match: levels that mean decibels.
 *
 * vemo's levels are the library's own scale: one band at +12 measures
 * +8.4 dB at its centre, the preamplifier at -20 measures -12 dB, and
 * neighbouring bands overlap and add up. This component turns the response
 * a person asks for into the preamplifier and band levels, in the library's
 * scale, whose response through the library's real filters comes closest to
 * it: decibels measured at each band centre (VemoMatchLevels), or a whole
 * curve at any frequencies, such as a headphone or room correction
 * (VemoMatchCurve).
 *
 *     double target[10] = { 6, 6, 3, 0, 0, 0, 0, -3, -9, -9 };  // dB, measured
 *     double preamp, levels[10], worst;
 *     if (VemoMatchLevels(10, 44100, -3.0, target, &preamp, levels, &worst) >= 0)
 *         VemoSetParam(eq, 10, preamp, levels);
 *
 * "Closest" is the least worst error: the levels found make the largest
 * difference between the response and the target, over the points compared,
 * as small as the bands allow within the level ranges below (to within
 * about 0.02 dB). Where the target is beyond the bands, the component says
 * so only when it has proven it: it then gives a bound that no levels in
 * the ranges come closer than.
 *
 * The fit uses the coefficients the library designs for the same band count
 * and sample rate and the library's exact level maps. Its figures are those
 * of the bank's linear response (the dither and the float rounding of the
 * engine left out); measured on the engine's output the response at the
 * centres agrees with them within 0.03 dB. The levels found are ordinary
 * library levels and the engine's output for them is the library's exact
 * output; but the search works in double precision through the platform's
 * math library, so on another platform it may return levels that differ in
 * their last bits, and the output then differs too. Keep the levels (they
 * are plain numbers) where the same bits must come out everywhere.
 *
 * Threads and real time: VemoMatchLevels and VemoMatchLevelsReport work on
 * their arguments and the stack (about 100 KB) only: they allocate nothing,
 * take no lock and keep no state, so they may be called from any number of
 * threads at once. Their work is bounded (VEMO_MATCH_MAX_WORK units, each a
 * pivot of a small linear programme or an evaluation of the errors: at most
 * about 30 ms for 10 bands and 300 ms for 31 on a current x86-64 processor;
 * most targets take a few milliseconds). VemoMatchCurve allocates its
 * workspace (about 300 KB) for the call and frees it before it returns.
 * Nothing here prints or throws.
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

/* Results. */
#define VEMO_MATCH_OK 0          /* every compared point within VEMO_MATCH_TOLERANCE_DB */
#define VEMO_MATCH_APPROXIMATE 1 /* the closest fit found, further off; nothing proven */
#define VEMO_MATCH_BEYOND                                                                \
    2                             /* the closest fit found, and proven: no levels in the \
                                     ranges come within VEMO_MATCH_TOLERANCE_DB (the     \
                                     report's boundDb says how close any can come) */
#define VEMO_MATCH_BAD_ARG (-1)   /* refused; nothing written */
#define VEMO_MATCH_NO_MEMORY (-2) /* VemoMatchCurve: its workspace could not be had */

/* A fit is VEMO_MATCH_OK when its worst error is at most this. */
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

/* Bound on the units of work of one fit (each a pivot of one of the small
 * linear programmes, or an evaluation of the errors). */
#define VEMO_MATCH_MAX_WORK 62664

/* Bound on the evaluations of the errors in the fit's first stage, the
 * least-squares fit that starts every fit (what bounded the whole fit before
 * the minimax stages came: kept, with that value, for code that uses it; the
 * whole fit is bounded by VEMO_MATCH_MAX_WORK). */
#define VEMO_MATCH_MAX_ITERATIONS 200

/* What a fit came to. */
typedef struct VemoMatchReport {
    double worstErrorDb; /* the largest difference, dB, at a compared point */
    double rmsErrorDb;   /* the root mean square of the differences there */
    double boundDb;      /* proven: no levels within the ranges above have a worst
                            error below this; 0 when nothing is proven */
} VemoMatchReport;

/*
 * Finds the library levels whose response meets a target at the band
 * centres.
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
 *                 the input's level). Finite.
 * preampDb        receives the preamplifier level (library scale), in
 *                 VEMO_MATCH_PREAMP_LEVEL_MIN..MAX.
 * bandDb          receives bandCount band levels (library scale), lowest
 *                 first, each in VEMO_MATCH_BAND_LEVEL_MIN..MAX.
 * worstErrorDb    receives the largest difference, in dB, between the
 *                 response of those levels and the target at a band centre
 *                 (targetPreampDb + targetDb[b]). May be NULL.
 *
 * The fit makes the worst error at the centres as small as the bands allow.
 * Where that leaves room, it settles the rest as a least-squares fit of the
 * centres and, with little weight, of the mean of neighbouring targets
 * between them and the outer targets beyond them, so the curve does not
 * ripple between the centres: the levels are those of that least-squares
 * fit alone whenever its worst error is within 0.015 dB of the least one,
 * and otherwise that fit held within 0.005 dB of it, or, where it rises at
 * least 0.1 dB less between neighbouring centres above the larger of their
 * targets, the setting within 0.015 dB of the least worst error that rises
 * least there.
 *
 * The levels written are floats widened to double (the library rounds levels
 * to float), so giving them to VemoSetParam(ctx, bandCount, *preampDb,
 * bandDb) runs exactly the response the figures describe.
 *
 * Returns VEMO_MATCH_OK when the worst error is at most
 * VEMO_MATCH_TOLERANCE_DB; otherwise VEMO_MATCH_BEYOND or
 * VEMO_MATCH_APPROXIMATE (the levels written are the closest fit found,
 * *worstErrorDb says how far it is); VEMO_MATCH_BAD_ARG, writing nothing,
 * for a band count or rate outside the lists above, a NULL targetDb,
 * preampDb or bandDb, or a target that is not finite.
 */
VEMO_MATCH_API int VemoMatchLevels(int bandCount, int sampleRate, double targetPreampDb,
                                   const double* targetDb, double* preampDb, double* bandDb,
                                   double* worstErrorDb);

/* VemoMatchLevels with the whole report (worst and RMS error at the centres,
 * the bound when one is proven). report may be NULL. */
VEMO_MATCH_API int VemoMatchLevelsReport(int bandCount, int sampleRate, double targetPreampDb,
                                         const double* targetDb, double* preampDb, double* bandDb,
                                         VemoMatchReport* report);

/* How VemoMatchCurve fits. */
#define VEMO_MATCH_MINIMAX 0 /* the least worst error */
#define VEMO_MATCH_RMS 1     /* the least RMS error (least squares, in dB) */

/* The most points a curve is compared at. */
#define VEMO_MATCH_MAX_CURVE_POINTS 512

/*
 * Finds the library levels whose response meets a whole curve.
 *
 * bandCount, sampleRate, targetPreampDb  as for VemoMatchLevels.
 * pointCount, hz, db  the curve: pointCount frequencies in Hz, strictly
 *                 rising, finite and above 0, and the response wanted at
 *                 each, in dB (finite). The curve is the points joined by
 *                 straight lines in dB over log frequency, flat beyond the
 *                 first and the last point.
 * fit             VEMO_MATCH_MINIMAX or VEMO_MATCH_RMS.
 * preampDb, bandDb  receive the levels, as for VemoMatchLevels.
 * report          receives the worst and RMS error at the compared points
 *                 and the bound when one is proven (minimax only). May be
 *                 NULL.
 *
 * The response is compared with the curve from 20 Hz to 0.45 x sampleRate:
 * at the given points in that range and, where they are further apart than
 * 1/12 octave (or do not reach its ends), every 1/12 octave of the lines
 * between them; a curve that would need more than
 * VEMO_MATCH_MAX_CURVE_POINTS points is compared at that many frequencies
 * spread evenly over the range in log frequency.
 *
 * Returns as VemoMatchLevels (the worst error decides OK), and
 * VEMO_MATCH_NO_MEMORY, writing nothing, when its workspace cannot be
 * allocated; VEMO_MATCH_BAD_ARG also for a curve that breaks the rules
 * above or an unknown fit.
 */
VEMO_MATCH_API int VemoMatchCurve(int bandCount, int sampleRate, double targetPreampDb,
                                  int pointCount, const double* hz, const double* db, int fit,
                                  double* preampDb, double* bandDb, VemoMatchReport* report);

#ifdef __cplusplus
}
#endif

#endif /* VEMO_MATCH_H */
