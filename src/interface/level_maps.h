// Levels to the linear factors the engine multiplies by.
#ifndef VEMO_INTERFACE_LEVEL_MAPS_H
#define VEMO_INTERFACE_LEVEL_MAPS_H

namespace vemo {

// Levels are in the library's own scale (see vemo.h), not decibels at the
// output.

// Preamplifier factor for a level: 3.9999998 at 0 (the engine's direct path
// takes a quarter of it, so 0 is very nearly unity gain); it doubles every
// 10. The level plus 20 is rounded to float before the curve.
float PreampFactor(double levelDb);

// Band gain factor for a level, rounded to float before the curve: exactly 0
// at 0, so a flat band adds nothing; the factor is what the band's filter
// output adds on top.
float BandFactor(double levelDb);

}  // namespace vemo

#endif
