// Levels to the linear factors the engine multiplies by.
#ifndef VEMO_INTERFACE_LEVEL_MAPS_H
#define VEMO_INTERFACE_LEVEL_MAPS_H

namespace vemo {

// Levels are in the library's own scale (see vemo.h), not decibels at the
// output. The constants of the two maps:
//   preamplifier  factor = PREAMP_SCALE * exp(PREAMP_RATE * (level + 20)) + PREAMP_FLOOR
//   band          factor = BAND_SCALE * exp(BAND_RATE * level) - BAND_SCALE
constexpr double PREAMP_SCALE = 0.9999994649721758;
constexpr double PREAMP_RATE = 0.06931473865667184;
constexpr double PREAMP_FLOOR = 3.7119444716771826e-07;
constexpr double BAND_SCALE = 0.25220207857061455;
constexpr double BAND_RATE = 0.08017836180235399;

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
