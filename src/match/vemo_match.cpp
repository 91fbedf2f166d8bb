// The C entry point: checks the arguments, then fits.
#include "vemo_match.h"

#include <cmath>

#include "design/band_table.h"
#include "fit.h"

namespace vemo {
namespace match {

int MatchLevels(int bandCount, int sampleRate, double targetPreampDb, const double* targetDb,
                double* preampDb, double* bandDb, double* worstErrorDb) {
    using vemo::match::FitProblem;
    using vemo::match::FitResult;
    if (targetDb == nullptr || preampDb == nullptr || bandDb == nullptr) return VEMO_MATCH_BAD_ARG;
    if (bandCount < 1 || bandCount > vemo::match::MAX_FIT_BANDS) return VEMO_MATCH_BAD_ARG;
    if (!std::isfinite(targetPreampDb)) return VEMO_MATCH_BAD_ARG;
    for (int b = 0; b < bandCount; ++b)
        if (!std::isfinite(targetDb[b])) return VEMO_MATCH_BAD_ARG;
    FitProblem problem;
    if (!vemo::match::SetUpLayout(bandCount, sampleRate, &problem)) return VEMO_MATCH_BAD_ARG;
    vemo::match::SetTargets(targetPreampDb, targetDb, &problem);
    FitResult result;
    vemo::match::Fit(problem, &result);

    // The error against the targets as given (the fit clamps absurd ones).
    double worst = 0.0;
    for (int b = 0; b < bandCount; ++b) {
        const double model = vemo::match::ModelDb(problem, result.preampLevel, result.bandLevel, b);
        const double e = std::fabs(model - (targetPreampDb + targetDb[b]));
        if (e > worst) worst = e;
    }
    *preampDb = result.preampLevel;
    for (int b = 0; b < bandCount; ++b) bandDb[b] = result.bandLevel[b];
    if (worstErrorDb != nullptr) *worstErrorDb = worst;
    return worst <= VEMO_MATCH_TOLERANCE_DB ? VEMO_MATCH_OK : VEMO_MATCH_APPROXIMATE;
}

}  // namespace match
}  // namespace vemo

// The rates of the library itself: a context at any other exists only
// inside the layers above it.
extern "C" VEMO_MATCH_API int VemoMatchLevels(int bandCount, int sampleRate, double targetPreampDb,
                                              const double* targetDb, double* preampDb,
                                              double* bandDb, double* worstErrorDb) {
    if (!vemo::IsAcceptedSampleRate(sampleRate)) return VEMO_MATCH_BAD_ARG;
    return vemo::match::MatchLevels(bandCount, sampleRate, targetPreampDb, targetDb, preampDb,
                                    bandDb, worstErrorDb);
}
