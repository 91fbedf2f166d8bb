// Decibels to the linear factors the engine multiplies by.
#ifndef VEMO_INTERFACE_LEVEL_MAPS_H
#define VEMO_INTERFACE_LEVEL_MAPS_H

namespace vemo {

// Preamplifier factor for a level in dB: 3.9999998 at 0 dB (the engine's
// direct path takes a quarter of it, so 0 dB is very nearly unity gain).
float PreampFactor(double levelDb);

// Band gain factor for a level in dB: exactly 0 at 0 dB, so a flat band adds
// nothing; the factor is what the band's filter output adds on top.
float BandFactor(double levelDb);

}  // namespace vemo

#endif
