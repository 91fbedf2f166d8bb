// The C entry points: check the arguments, then fit.
#include "vemo_match.h"

#include <cmath>

#include "fit.h"

extern "C" VEMO_MATCH_API int VemoMatchLevels(int bandCount, int sampleRate, double targetPreampDb,
                                              const double* targetDb, double* preampDb,
                                              double* bandDb, double* worstErrorDb) {
    using vemo::match::FitResult;
    using vemo::match::LayoutProblem;
    if (targetDb == nullptr || preampDb == nullptr || bandDb == nullptr) return VEMO_MATCH_BAD_ARG;
    if (bandCount < 1 || bandCount > vemo::match::MAX_FIT_BANDS) return VEMO_MATCH_BAD_ARG;
    if (!std::isfinite(targetPreampDb)) return VEMO_MATCH_BAD_ARG;
    for (int b = 0; b < bandCount; ++b)
        if (!std::isfinite(targetDb[b])) return VEMO_MATCH_BAD_ARG;
    LayoutProblem problem;
    if (!vemo::match::SetUpLayout(bandCount, sampleRate, &problem)) return VEMO_MATCH_BAD_ARG;
    vemo::match::SetTargets(targetPreampDb, targetDb, &problem);
    vemo::match::LayoutFit fit;
    FitResult result;
    vemo::match::Fit(problem, &fit, &result);

    // The error against the targets as given (the fit clamps absurd ones).
    const vemo::match::PointSet set = problem.View();
    double worst = 0.0;
    for (int b = 0; b < bandCount; ++b) {
        const double model = vemo::match::ModelDb(set, result.preampLevel, result.bandLevel, b);
        const double e = std::fabs(model - (targetPreampDb + targetDb[b]));
        if (e > worst) worst = e;
    }
    *preampDb = result.preampLevel;
    for (int b = 0; b < bandCount; ++b) bandDb[b] = result.bandLevel[b];
    if (worstErrorDb != nullptr) *worstErrorDb = worst;
    return worst <= VEMO_MATCH_TOLERANCE_DB ? VEMO_MATCH_OK : VEMO_MATCH_APPROXIMATE;
}
