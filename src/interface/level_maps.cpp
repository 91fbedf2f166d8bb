#include "level_maps.h"

#include <cmath>

namespace vemo {

// Both maps round a value to float first and evaluate in double: the band map
// the level itself, so band levels that round to the same float give the same
// factor; the preamplifier map the level plus 20 (added in double).

float PreampFactor(double levelDb) {
    const double v = static_cast<float>(levelDb + 20.0);
    return static_cast<float>(0.9999994649721758 * std::exp(0.06931473865667184 * v) +
                              3.7119444716771826e-07);
}

float BandFactor(double levelDb) {
    const double v = static_cast<float>(levelDb);
    return static_cast<float>(0.25220207857061455 * std::exp(0.08017836180235399 * v) -
                              0.25220207857061455);
}

}  // namespace vemo
