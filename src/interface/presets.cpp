/*
 * Range-checks a preset number before indexing PRESET_LEVELS; LoadPreset copies the row it gets
 * and relies on nullptr to reject other numbers.
 */
#include "presets.h"

namespace vemo {

const double* PresetLevels(int preset) {
    if (preset < 0 || preset >= PRESET_COUNT) return nullptr;
    return PRESET_LEVELS[preset];
}

void LoadPreset(int preset, double* levelsDb) {
    const double* levels = PresetLevels(preset);
    if (levels == nullptr) return;
    for (int b = 0; b < PRESET_BANDS; ++b) levelsDb[b] = levels[b];
}

}  // namespace vemo
