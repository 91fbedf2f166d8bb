/*
 * Works out the level asked for in each band and puts the settings into one line of text. A curve
 * takes precedence over targets, and targets over preset, preamp and levels, so the description
 * leaves out settings that the chosen mode replaces.
 */
#include <cmath>
#include <cstdio>

#include "layouts.h"
#include "settings.h"

namespace vemo_eq {

std::vector<double> RequestedLevels(const EqSettings& eq, int bands) {
    std::vector<double> levels(static_cast<size_t>(bands), 0.0);
    if (eq.preset >= 0 && eq.preset < PRESET_COUNT)
        for (int b = 0; b < bands && b < PRESET_LEVEL_COUNT; ++b)
            levels[static_cast<size_t>(b)] = PRESETS[eq.preset][b];
    // Explicit levels go on top of the preset: three of them on 10 bands replace bands 0 to 2 and
    // leave 3 to 9 as they were. Entries beyond the band count are ignored.
    for (size_t b = 0; b < eq.levels.size() && b < levels.size(); ++b) levels[b] = eq.levels[b];
    return levels;
}

std::string FormatNumber(double value) {
    char text[32];
    // Negative zero compares equal to 0.0, so this prints it as 0 and not as -0.
    std::snprintf(text, sizeof text, "%.6g", value == 0.0 ? 0.0 : value);
    return text;
}

bool Matched(const EqSettings& eq) { return !eq.targetDb.empty() || !eq.curveHz.empty(); }

std::string DescribeSettings(const EqSettings& eq, int bands, int rate) {
    std::string text = std::to_string(bands) + " bands, " + std::to_string(rate) + " Hz";
    if (!eq.curveHz.empty()) {
        text += ", target preamp " + FormatNumber(eq.targetPreampDb) + " dB, curve " +
                eq.curveName + " (" + std::to_string(eq.curveHz.size()) + " points" +
                (eq.fitRms ? ", RMS fit)" : ")");
        return text;
    }
    if (!eq.targetDb.empty()) {
        text += ", target preamp " + FormatNumber(eq.targetPreampDb) + " dB, targets ";
        for (size_t i = 0; i < eq.targetDb.size(); ++i)
            text += (i ? "," : "") + FormatNumber(eq.targetDb[i]);
        return text;
    }
    text += eq.preset >= 0 ? ", preset " + std::to_string(eq.preset) : std::string(", no preset");
    text += ", preamp " + FormatNumber(eq.preampDb);
    if (!eq.levels.empty()) {
        text += ", levels ";
        for (size_t i = 0; i < eq.levels.size(); ++i)
            text += (i ? "," : "") + FormatNumber(eq.levels[i]);
    }
    return text;
}

}  // namespace vemo_eq
