// The settings the matching is judged on, per layout and rate: every preset
// curve, each band alone at -12, -6, +6 and +12 dB, alternating +6/-6 dB, and
// random smooth curves (neighbours at most 6 dB apart).
#ifndef VEMO_TESTS_MATCH_CASES_H
#define VEMO_TESTS_MATCH_CASES_H

#include <cstdint>
#include <string>
#include <vector>

#include "design/band_table.h"
#include "interface/preset_table.h"

namespace vemo_match_test {

struct Layout {
    int bands;
    int rate;
};
// The layouts and rates with the tightest figures.
const Layout LAYOUTS[] = {{10, 44100}, {10, 48000}, {15, 44100}, {15, 48000}, {25, 44100},
                          {25, 48000}, {31, 44100}, {31, 48000}, {10, 22050}};

enum class Kind { Preset, SingleBand, Alternating, Smooth };

struct Case {
    std::string name;
    Kind kind;
    std::vector<double> targetDb;  // one per band, dB at the centre
};

// Centre frequencies in Hz where the bands of a layout really are at `rate`.
inline std::vector<double> Centres(int bands, int rate) {
    const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)];
    std::vector<double> hz;
    for (int b = 0; b < row.bandCount; ++b) hz.push_back(vemo::ScaleCentreToRate(row, b, rate));
    return hz;
}

// Uniform in [lo, hi), reproducible.
inline double Uniform(uint32_t* state, double lo, double hi) {
    *state = *state * 1664525u + 1013904223u;
    return lo + (hi - lo) * ((*state >> 8) / 16777216.0);
}

// A random curve within -12..+12 dB whose neighbours differ by at most
// `step` dB.
inline std::vector<double> SmoothCurve(int bands, uint32_t seed, double step = 6.0) {
    std::vector<double> t(static_cast<size_t>(bands));
    double v = Uniform(&seed, -12.0, 12.0);
    for (double& x : t) {
        x = v;
        v += Uniform(&seed, -step, step);
        v = v < -12.0 ? -12.0 : v > 12.0 ? 12.0 : v;
    }
    return t;
}

inline std::vector<Case> CasesFor(int bands, int smoothCount = 8) {
    std::vector<Case> cases;
    const size_t n = static_cast<size_t>(bands);
    for (int p = 0; p < vemo::PRESET_COUNT; ++p) {
        std::vector<double> t(n, 0.0);
        for (size_t b = 0; b < n && b < vemo::PRESET_BANDS; ++b) t[b] = vemo::PRESET_LEVELS[p][b];
        cases.push_back({"preset " + std::to_string(p), Kind::Preset, t});
    }
    for (double level : {-12.0, -6.0, 6.0, 12.0})
        for (size_t b = 0; b < n; ++b) {
            std::vector<double> t(n, 0.0);
            t[b] = level;
            cases.push_back(
                {"band " + std::to_string(b + 1) + " at " + std::to_string(static_cast<int>(level)),
                 Kind::SingleBand, t});
        }
    std::vector<double> alt(n);
    for (size_t b = 0; b < n; ++b) alt[b] = b % 2 ? -6.0 : 6.0;
    cases.push_back({"alternating +6/-6", Kind::Alternating, alt});
    for (int s = 0; s < smoothCount; ++s)
        cases.push_back({"smooth " + std::to_string(s), Kind::Smooth,
                         SmoothCurve(bands, 1000u + static_cast<uint32_t>(s) * 7919u)});
    return cases;
}

}  // namespace vemo_match_test

#endif
