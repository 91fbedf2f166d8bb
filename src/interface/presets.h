// The five built-in level curves offered at creation.
#ifndef VEMO_INTERFACE_PRESETS_H
#define VEMO_INTERFACE_PRESETS_H

#include "preset_table.h"

namespace vemo {

// Band levels of preset 0..4, or nullptr for any other number (flat).
const double* PresetLevels(int preset);

// Writes the preset's fifteen levels to levelsDb[0..14]; any other number
// leaves them as they are (a fresh context holds level 0 everywhere).
void LoadPreset(int preset, double* levelsDb);

}  // namespace vemo

#endif
