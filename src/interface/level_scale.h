// The library's level scale: the constants of its two level maps, and the
// range of levels the layers above the library offer.
//
// The one source of both. The library maps levels with these constants
// (level_maps.h); the command-line tool, the LV2 plugin and its Turtle
// generator, and the Python module read the same constants instead of
// keeping copies. Header-only and constexpr: include it as
// "interface/level_scale.h" with src/ on the include path; nothing needs to
// be linked.
#ifndef VEMO_INTERFACE_LEVEL_SCALE_H
#define VEMO_INTERFACE_LEVEL_SCALE_H

namespace vemo {

// Levels are in the library's own scale (see vemo.h), not decibels at the
// output. The constants of the two maps:
//   preamplifier  factor = PREAMP_SCALE * exp(PREAMP_RATE * (level + 20)) + PREAMP_FLOOR
//   band          factor = BAND_SCALE * exp(BAND_RATE * level) - BAND_SCALE
inline constexpr double PREAMP_SCALE = 0.9999994649721758;
inline constexpr double PREAMP_RATE = 0.06931473865667184;
inline constexpr double PREAMP_FLOOR = 3.7119444716771826e-07;
inline constexpr double BAND_SCALE = 0.25220207857061455;
inline constexpr double BAND_RATE = 0.08017836180235399;

// The levels the layers above the library offer, from LEVEL_MIN to
// LEVEL_MAX, for the preamplifier and every band alike: vemo-eq's --preamp
// and --levels, the LV2 plugin's controls (library levels, or with `matched`
// on dB measured at the band centres), the Python module's levels. The
// range gives the preamplifier about +-12 dB and one band about +-14 dB at
// its centre; beyond it, neighbouring bands cut together overshoot and cut
// less again, and boosts only clip (docs/lv2.md has the measurements).
// Within it no factor and no filter memory can overflow.
inline constexpr double LEVEL_MAX = 20.0;
inline constexpr double LEVEL_MIN = -LEVEL_MAX;

}  // namespace vemo

#endif
