// The band layouts and presets vemo-eq shows and marks.
//
// The tool reads the layouts (centre frequencies per band count and rate),
// the rates and the preset curves from the same constexpr tables the
// library is built from (src/design/band_table.h,
// src/interface/preset_table.h).
#ifndef VEMO_EQ_LAYOUTS_H
#define VEMO_EQ_LAYOUTS_H

#include <string>
#include <vector>

#include "design/band_table.h"
#include "interface/preset_table.h"

namespace vemo_eq {

// The sample rates vemo-eq equalizes at, ascending: the library's own and
// the extended ones (88200 to 192000 Hz, interface/extended_init.h).
inline constexpr const auto& SAMPLE_RATES = vemo::LAYER_SAMPLE_RATES;
bool IsSupportedRate(int rate);
// "8000, 16000, ..., 176400 and 192000 Hz" (or another last join)
std::string SupportedRatesText(const char* lastJoin = " and ");

// The band counts that have a layout of their own.
inline constexpr const auto& BAND_COUNTS = vemo::LAYOUT_BAND_COUNTS;
bool IsSupportedBandCount(int bands);

// What the equalizer runs for a band count at a sample rate.
struct Layout {
    int bands = 0;                // bands actually run (22050 Hz always runs 10)
    int designRate = 0;           // rate the coefficients were designed for
    double widthOctaves = 0.0;    // bandwidth of every band
    std::vector<double> nominal;  // centre frequencies as listed, Hz
    std::vector<double> centres;  // centre frequencies at the real rate, Hz
};

// bands must be one of BAND_COUNTS and rate one of SAMPLE_RATES. Rates
// without coefficients of their own (8000, 16000, 32000 Hz) run the 44100 Hz
// coefficients unchanged, so their centres move with the rate; the extended
// rates run the 44100 or 48000 Hz layout designed at the rate itself.
Layout LayoutFor(int bands, int rate);

// Where a layout borrows another rate's coefficients (8000, 16000 and 32000
// Hz run the 44100 Hz ones): "its bands run the 44100 Hz coefficients, so
// their centres sit at 5.6, 11.2, ... Hz (the 44100 Hz centres x 0.181)";
// "" where the centres are the layout's own.
std::string BorrowedCentres(const Layout& layout, int rate);

// The five built-in level curves: fifteen levels each, lowest band first,
// applied by position whatever the layout.
inline constexpr int PRESET_COUNT = vemo::PRESET_COUNT;
inline constexpr int PRESET_LEVEL_COUNT = vemo::PRESET_BANDS;
inline constexpr const auto& PRESETS = vemo::PRESET_LEVELS;

}  // namespace vemo_eq

#endif
