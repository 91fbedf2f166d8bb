// The C entry points: check the arguments, then fit.
#include "vemo_match.h"

#include <cmath>
#include <new>

#include "curve.h"
#include "design/band_table.h"
#include "fit.h"

namespace {

using vemo::match::FitResult;
using vemo::match::PointSet;

// The public header repeats these limits as its own constants, so changing one side alone stops
// the build here instead of letting callers size or budget by a stale number.
static_assert(VEMO_MATCH_MAX_WORK == vemo::match::MAX_FIT_WORK, "the header's bound is the fit's");
static_assert(VEMO_MATCH_MAX_ITERATIONS == vemo::match::MAX_DESCENT_EVALUATIONS,
              "the header's bound is the first stage's");
static_assert(VEMO_MATCH_MAX_CURVE_POINTS == vemo::match::MAX_CURVE_POINTS,
              "the header's curve limit is the fit's");
static_assert(VEMO_MATCH_MAX_BANDS == vemo::match::MAX_FIT_BANDS, "one band limit");

// The status of a fit whose worst error is `worst`.
int Status(double worst, double bound) {
    // The error reached is tested first, so a fit within tolerance is OK whatever its bound.
    // Otherwise the bound decides: above the tolerance it proves that no setting gets there, at or
    // below it the question stays open and the result is only approximate.
    if (worst <= VEMO_MATCH_TOLERANCE_DB) return VEMO_MATCH_OK;
    return bound > VEMO_MATCH_TOLERANCE_DB ? VEMO_MATCH_BEYOND : VEMO_MATCH_APPROXIMATE;
}

// Expects preampDb and bandDb to be checked already, with room for `bands` levels; only report may
// be null. The report is filled by position, so the order worst, rms, bound has to follow the
// struct's fields.
void Write(int bands, const FitResult& result, double* preampDb, double* bandDb,
           VemoMatchReport* report, double worst, double rms) {
    *preampDb = result.preampLevel;
    for (int b = 0; b < bands; ++b) bandDb[b] = result.bandLevel[b];
    if (report != nullptr) *report = {worst, rms, result.boundDb};
}

// The errors of the result at the set's compared points against the targets
// as given, `wanted` (the fit clamps absurd ones).
void ErrorsAgainst(const PointSet& set, const FitResult& r, const double* wanted, double* worst,
                   double* rms) {
    double w = 0.0, squares = 0.0;
    // Only compared points count, so a layout's midpoints and outer points never show in the
    // report. wanted needs set.compared entries, and at least one, since the mean divides by that
    // count. Errors of 0.3 and -0.4 dB give a worst of 0.4 and an rms of sqrt(0.25 / 2), about
    // 0.35.
    for (int p = 0; p < set.compared; ++p) {
        const double e =
            std::fabs(vemo::match::ModelDb(set, r.preampLevel, r.bandLevel, p) - wanted[p]);
        w = e > w ? e : w;
        squares += e * e;
    }
    *worst = w;
    *rms = std::sqrt(squares / set.compared);
}

// The curve's fit and workspace, allocated for a call.
struct CurveWork {
    // The responses alone take 512 x 32 complex values, 256 KiB with 8-byte doubles, too much to
    // put on a caller's stack. The set handed to the job points into this problem, so both have to
    // stay in place until the result has been read.
    vemo::match::CurveProblem problem;
    vemo::match::FitJob job;
    vemo::match::PointScratch scratch[vemo::match::MAX_CURVE_POINTS];
    double wanted[vemo::match::MAX_CURVE_POINTS];
};

}  // namespace

namespace vemo {
namespace match {

int MatchLevelsReport(int bandCount, int sampleRate, double targetPreampDb, const double* targetDb,
                      double* preampDb, double* bandDb, VemoMatchReport* report) {
    if (targetDb == nullptr || preampDb == nullptr || bandDb == nullptr) return VEMO_MATCH_BAD_ARG;
    // Has to precede the loop below, which reads bandCount targets, and it keeps the fixed arrays
    // further down large enough.
    if (bandCount < 1 || bandCount > vemo::match::MAX_FIT_BANDS) return VEMO_MATCH_BAD_ARG;
    if (!std::isfinite(targetPreampDb)) return VEMO_MATCH_BAD_ARG;
    // A NaN would pass the clamp in SetTargets unchanged, as both its comparisons are false, so it
    // has to be stopped here.
    for (int b = 0; b < bandCount; ++b)
        if (!std::isfinite(targetDb[b])) return VEMO_MATCH_BAD_ARG;
    vemo::match::LayoutProblem problem;
    // Also refuses a count within range that has no layout at this rate, such as any but ten bands
    // at 22050 Hz. It fills in the bands and points that SetTargets relies on.
    if (!vemo::match::SetUpLayout(bandCount, sampleRate, &problem)) return VEMO_MATCH_BAD_ARG;
    vemo::match::SetTargets(targetPreampDb, targetDb, &problem);
    vemo::match::LayoutFit fit;
    FitResult result;
    vemo::match::Fit(problem, &fit, &result);
    double wanted[vemo::match::MAX_FIT_BANDS];
    // Unclamped on purpose: a preamplifier of 150 dB and a band of 100 dB are fitted as 200 dB,
    // but the error is measured from 250.
    for (int b = 0; b < bandCount; ++b) wanted[b] = targetPreampDb + targetDb[b];
    double worst, rms;
    ErrorsAgainst(problem.View(), result, wanted, &worst, &rms);
    Write(bandCount, result, preampDb, bandDb, report, worst, rms);
    return Status(worst, result.boundDb);
}

int MatchLevels(int bandCount, int sampleRate, double targetPreampDb, const double* targetDb,
                double* preampDb, double* bandDb, double* worstErrorDb) {
    VemoMatchReport report;
    const int status = MatchLevelsReport(bandCount, sampleRate, targetPreampDb, targetDb, preampDb,
                                         bandDb, &report);
    // A bad argument returns before the report is written, so its fields may be read only for the
    // other statuses; the caller's value is then left untouched.
    if (status != VEMO_MATCH_BAD_ARG && worstErrorDb != nullptr)
        *worstErrorDb = report.worstErrorDb;
    return status;
}

int MatchCurve(int bandCount, int sampleRate, double targetPreampDb, int pointCount,
               const double* hz, const double* db, int fit, double* preampDb, double* bandDb,
               VemoMatchReport* report) {
    if (preampDb == nullptr || bandDb == nullptr || !std::isfinite(targetPreampDb))
        return VEMO_MATCH_BAD_ARG;
    if (fit != VEMO_MATCH_MINIMAX && fit != VEMO_MATCH_RMS) return VEMO_MATCH_BAD_ARG;
    if (!vemo::match::ValidCurve(pointCount, hz, db)) return VEMO_MATCH_BAD_ARG;
    // The non-throwing form turns a failed allocation into a status, so no exception leaves
    // through the C entry point. From here on every return has to delete work.
    CurveWork* work = new (std::nothrow) CurveWork;
    if (work == nullptr) return VEMO_MATCH_NO_MEMORY;
    double centreDb[vemo::match::MAX_FIT_BANDS];
    if (!vemo::match::SetUpCurve(bandCount, sampleRate, targetPreampDb, pointCount, hz, db,
                                 &work->problem, centreDb)) {
        delete work;
        return VEMO_MATCH_BAD_ARG;
    }
    // A view of pointers into work->problem, not a copy, so it ends with work.
    const PointSet set = work->problem.View();
    vemo::match::BeginFit(
        set, centreDb,
        fit == VEMO_MATCH_RMS ? vemo::match::FitMethod::Rms : vemo::match::FitMethod::Minimax,
        work->scratch, &work->job);
    // The condition does all the work: each call continues the job with a fresh budget until it
    // reports the end.
    while (!vemo::match::ContinueFit(&work->job, vemo::match::MAX_FIT_WORK)) {
    }
    for (int p = 0; p < set.compared; ++p) {
        // The point's frequency back from its angle.
        const double f = set.point[p].omega * sampleRate / 6.283185307179586;
        // Reads the given curve again at each point instead of using the point's stored target, so
        // the error refers to what the caller asked for. An angle of pi / 2 at 48000 Hz, for
        // example, is read at 12000 Hz.
        work->wanted[p] = vemo::match::CurveDb(pointCount, hz, db, f) + targetPreampDb;
    }
    double worst, rms;
    const FitResult& result = work->job.result;
    ErrorsAgainst(set, result, work->wanted, &worst, &rms);
    Write(bandCount, result, preampDb, bandDb, report, worst, rms);
    // result refers into work->job, so the status has to be taken before the delete.
    const int status = Status(worst, result.boundDb);
    delete work;
    return status;
}

}  // namespace match
}  // namespace vemo

// The rates of the library itself: a context at any other exists only
// inside the layers above it.
extern "C" VEMO_MATCH_API int VemoMatchLevels(int bandCount, int sampleRate, double targetPreampDb,
                                              const double* targetDb, double* preampDb,
                                              double* bandDb, double* worstErrorDb) {
    // Narrower than the rate check in SetUpFilters, which also lets the extended rates through;
    // code inside the library reaches those by calling MatchLevels directly.
    if (!vemo::IsAcceptedSampleRate(sampleRate)) return VEMO_MATCH_BAD_ARG;
    return vemo::match::MatchLevels(bandCount, sampleRate, targetPreampDb, targetDb, preampDb,
                                    bandDb, worstErrorDb);
}

extern "C" VEMO_MATCH_API int VemoMatchLevelsReport(int bandCount, int sampleRate,
                                                    double targetPreampDb, const double* targetDb,
                                                    double* preampDb, double* bandDb,
                                                    VemoMatchReport* report) {
    if (!vemo::IsAcceptedSampleRate(sampleRate)) return VEMO_MATCH_BAD_ARG;
    return vemo::match::MatchLevelsReport(bandCount, sampleRate, targetPreampDb, targetDb, preampDb,
                                          bandDb, report);
}

extern "C" VEMO_MATCH_API int VemoMatchCurve(int bandCount, int sampleRate, double targetPreampDb,
                                             int pointCount, const double* hz, const double* db,
                                             int fit, double* preampDb, double* bandDb,
                                             VemoMatchReport* report) {
    // Tested before anything is allocated or written, so a refused rate leaves the outputs as they
    // were.
    if (!vemo::IsAcceptedSampleRate(sampleRate)) return VEMO_MATCH_BAD_ARG;
    return vemo::match::MatchCurve(bandCount, sampleRate, targetPreampDb, pointCount, hz, db, fit,
                                   preampDb, bandDb, report);
}
