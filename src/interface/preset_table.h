// The five built-in level curves a context can start with.
//
// The one source of the presets: the library loads them at creation; the
// command-line tool and the LV2 Turtle generator read the same table.
// Header-only and constexpr: include it as "interface/preset_table.h" with
// src/ on the include path; nothing needs to be linked.
#ifndef VEMO_INTERFACE_PRESET_TABLE_H
#define VEMO_INTERFACE_PRESET_TABLE_H

namespace vemo {

inline constexpr int PRESET_COUNT = 5;   // presets 0 to 4; other numbers are flat
inline constexpr int PRESET_BANDS = 15;  // levels per preset, lowest band first

// Band levels in the library's level scale (the unit VemoSetParam takes),
// bands 0 to 14. Applied by position whatever the layout: a 10-band context
// takes the first ten, 25 and 31 bands leave bands 15 and up at 0. Presets
// carry no preamplifier level (it stays 0).
inline constexpr double PRESET_LEVELS[PRESET_COUNT][PRESET_BANDS] = {
    {3.5, 3.0, 4.0, 4.0, -1.5, 1.5, -4.0, -3.0, -4.0, -3.5, 4.0, -2.5, 4.0, 4.0, 2.0},
    {-1.0, 1.5, 2.0, -0.5, 0.0, 1.5, 0.0, 0.0, -2.0, 0.0, 1.0, 0.0, 1.5, 1.0, 0.0},
    {-5.5, -2.0, 1.5, 3.5, 1.0, -3.5, -0.5, -2.0, -7.5, -3.0, 3.0, -2.0, -1.0, 1.5, 2.0},
    {-6.0, -2.5, 1.5, -3.0, 0.0, -1.0, 2.5, 5.5, 2.5, 4.0, 5.5, 6.5, 1.5, -2.5, -3.5},
    {-5.0, 6.5, 9.0, 9.0, 9.0, 9.0, 0.0, -4.0, -6.0, -7.5, -7.0, -8.0, -7.5, -8.5, -8.5},
};

}  // namespace vemo

#endif
