// Levels to the linear factors the engine multiplies by.
#ifndef VEMO_INTERFACE_LEVEL_MAPS_H
#define VEMO_INTERFACE_LEVEL_MAPS_H

#include "level_scale.h"  // the maps' constants

namespace vemo {

// Preamplifier factor for a level: 3.9999998 at 0 (the engine's direct path
// takes a quarter of it, so 0 is very nearly unity gain); it doubles every
// 10. The level plus 20 is rounded to float before the curve.
float PreampFactor(double levelDb);

// Band gain factor for a level, rounded to float before the curve: exactly 0
// at 0, so a flat band adds nothing; the factor is what the band's filter
// output adds on top.
float BandFactor(double levelDb);

// The inverses, in double: the level whose map, before rounding, gives
// `factor`. The preamplifier's factor must be above PREAMP_FLOOR and the
// band's above -BAND_SCALE; at or below those -infinity is returned.
double PreampLevelFor(double factor);
double BandLevelFor(double factor);

}  // namespace vemo

#endif
