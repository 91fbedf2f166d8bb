// Contexts at the extended rates, for the layers above the library.
//
// VemoInit takes the six rates of SAMPLE_RATES (design/band_table.h) and
// refuses every other. vemo-eq, the LV2 plugin, the Python module and the
// JavaScript module also run at 88200, 96000, 176400 and 192000 Hz
// (EXTENDED_SAMPLE_RATES), through this one entry, which they reach by
// linking the library's internal objects (vemo_internal). It is not part of
// the shared library, whose exports stay the five functions of vemo.h.
#ifndef VEMO_INTERFACE_EXTENDED_INIT_H
#define VEMO_INTERFACE_EXTENDED_INIT_H

#include "vemo.h"

namespace vemo {

// VemoInit, at any rate of LAYER_SAMPLE_RATES. At the six rates of
// SAMPLE_RATES it is VemoInit itself. At an extended rate it creates the
// context VemoInit would create at the listing rate (44100 Hz for 88200 and
// 176400, 48000 Hz for 96000 and 192000): the same checks of the band count
// and channels, preset, gains, dither draw and fresh state; its band
// coefficients are those of the same layout designed at the true rate, and
// its sampleRate is the true rate. Any other rate: NULL, like VemoInit.
// Processed with VemoDo and VemoDo_Float, changed with VemoSetParam and
// released with VemoUninit, as any context.
VemoContext* InitExtended(int bandCount, int sampleRate, int channels, int preset);

}  // namespace vemo

#endif
