// The band layouts and presets vemo-eq shows and marks.
//
// The library exports only its five functions, so the tool keeps its own
// copy of the library's layouts (centre frequencies per band count and rate)
// and preset curves. A test checks this copy against the library.
#ifndef VEMO_EQ_LAYOUTS_H
#define VEMO_EQ_LAYOUTS_H

#include <string>
#include <vector>

namespace vemo_eq {

// The sample rates the library accepts, ascending.
extern const int kSampleRates[6];
bool IsSupportedRate(int rate);
// "8000, 16000, 22050, 32000, 44100 and 48000 Hz" (or another last join)
std::string SupportedRatesText(const char* lastJoin = " and ");

// The band counts that have a layout of their own.
extern const int kBandCounts[4];
bool IsSupportedBandCount(int bands);

// What the library runs for a band count at a sample rate.
struct Layout {
    int bands = 0;               // bands actually run (22050 Hz always runs 10)
    int designRate = 0;          // rate the coefficients were designed for
    double widthOctaves = 0.0;   // bandwidth of every band
    std::vector<double> nominal; // centre frequencies at designRate, Hz
    std::vector<double> centres; // centre frequencies at the real rate, Hz
};

// bands must be one of kBandCounts and rate one of kSampleRates. Rates
// without coefficients of their own (8000, 16000, 32000 Hz) run the 44100 Hz
// coefficients unchanged, so their centres move with the rate.
Layout LayoutFor(int bands, int rate);

// The five built-in level curves: fifteen levels each, lowest band first,
// applied by position whatever the layout.
constexpr int kPresetCount = 5;
constexpr int kPresetLevels = 15;
extern const double kPresets[kPresetCount][kPresetLevels];

}  // namespace vemo_eq

#endif
