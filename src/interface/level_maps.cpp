#include "level_maps.h"

#include <cmath>

namespace vemo {

// Both maps round a value to float first and evaluate in double: the band map
// the level itself, so band levels that round to the same float give the same
// factor; the preamplifier map the level plus 20 (added in double).

float PreampFactor(double levelDb) {
    const double v = static_cast<float>(levelDb + 20.0);
    return static_cast<float>(PREAMP_SCALE * std::exp(PREAMP_RATE * v) + PREAMP_FLOOR);
}

float BandFactor(double levelDb) {
    const double v = static_cast<float>(levelDb);
    return static_cast<float>(BAND_SCALE * std::exp(BAND_RATE * v) - BAND_SCALE);
}

double PreampLevelFor(double factor) {
    if (!(factor > PREAMP_FLOOR)) return -HUGE_VAL;
    return std::log((factor - PREAMP_FLOOR) / PREAMP_SCALE) / PREAMP_RATE - 20.0;
}

double BandLevelFor(double factor) {
    if (!(factor > -BAND_SCALE)) return -HUGE_VAL;
    return std::log1p(factor / BAND_SCALE) / BAND_RATE;
}

}  // namespace vemo
