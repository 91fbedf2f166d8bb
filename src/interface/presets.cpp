#include "presets.h"

namespace vemo {

namespace {

// dB, bands 0 to 14. Applied by position whatever the layout: a 10-band
// context uses the first ten, 25 and 31 bands leave bands 15 and up flat.
constexpr double kPresets[PRESET_COUNT][PRESET_BANDS] = {
    {3.5, 3.0, 4.0, 4.0, -1.5, 1.5, -4.0, -3.0, -4.0, -3.5, 4.0, -2.5, 4.0, 4.0, 2.0},
    {-1.0, 1.5, 2.0, -0.5, 0.0, 1.5, 0.0, 0.0, -2.0, 0.0, 1.0, 0.0, 1.5, 1.0, 0.0},
    {-5.5, -2.0, 1.5, 3.5, 1.0, -3.5, -0.5, -2.0, -7.5, -3.0, 3.0, -2.0, -1.0, 1.5, 2.0},
    {-6.0, -2.5, 1.5, -3.0, 0.0, -1.0, 2.5, 5.5, 2.5, 4.0, 5.5, 6.5, 1.5, -2.5, -3.5},
    {-5.0, 6.5, 9.0, 9.0, 9.0, 9.0, 0.0, -4.0, -6.0, -7.5, -7.0, -8.0, -7.5, -8.5, -8.5},
};

}  // namespace

const double* PresetLevels(int preset) {
    if (preset < 0 || preset >= PRESET_COUNT) return nullptr;
    return kPresets[preset];
}

void LoadPreset(int preset, double* levelsDb) {
    const double* levels = PresetLevels(preset);
    if (levels == nullptr) return;
    for (int b = 0; b < PRESET_BANDS; ++b) levelsDb[b] = levels[b];
}

}  // namespace vemo
