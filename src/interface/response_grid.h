// How the layers measure the response of a setting on the engine: the one
// definition behind vemo-eq response and the JavaScript module's
// response() (the page's curve), so that both give the same curve.
//
// An impulse of RESPONSE_IMPULSE goes through the float output of a fresh
// context, and silence through a second context with the same dither
// table; their difference over RESPONSE_LENGTH samples, divided by the
// impulse, is the impulse response without the filtered dither. Its
// spectrum (bins 0 to RESPONSE_LENGTH / 2) is read at
// RESPONSE_POINTS_PER_OCTAVE log-spaced frequencies from RESPONSE_LOWEST_HZ,
// the last point at half the rate, each magnitude interpolated linearly
// between the two nearest bins. Above 48 kHz the length doubles with the
// rate (ResponseLength), so that the bins stay as close and the slowest band
// decays as far. Header-only: include it as
// "interface/response_grid.h" with src/ on the include path.
#ifndef VEMO_INTERFACE_RESPONSE_GRID_H
#define VEMO_INTERFACE_RESPONSE_GRID_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vemo {

// 2^17 samples: by the end the slowest band (20 Hz, a third of an octave
// wide, at 48000 Hz) has decayed by more than 300 dB.
inline constexpr int RESPONSE_LENGTH = 1 << 17;
inline constexpr int16_t RESPONSE_IMPULSE = 32767;
inline constexpr int RESPONSE_POINTS_PER_OCTAVE = 48;
inline constexpr double RESPONSE_LOWEST_HZ = 20.0;

// Samples of the impulse response at `rate` Hz: RESPONSE_LENGTH up to
// 48000 Hz, 2^18 at 88200 and 96000 Hz, 2^19 at 176400 and 192000 Hz.
inline constexpr int ResponseLength(int rate) {
    int length = RESPONSE_LENGTH;
    for (long top = 48000; rate > top; top *= 2) length *= 2;
    return length;
}

// Points of the curve at `rate` Hz.
inline int ResponsePointCount(int rate) {
    const double octaves = std::log2(rate / 2.0 / RESPONSE_LOWEST_HZ);
    return static_cast<int>(std::ceil(octaves * RESPONSE_POINTS_PER_OCTAVE)) + 1;
}

// Frequency, Hz, of point `point` of the `points` of the curve at `rate` Hz.
inline double ResponsePointHz(int point, int points, int rate) {
    if (point == points - 1) return rate / 2.0;
    return RESPONSE_LOWEST_HZ * std::exp2(static_cast<double>(point) / RESPONSE_POINTS_PER_OCTAVE);
}

// The magnitude at `hz` from the magnitudes of bins 0 to length / 2 of an
// impulse response of `length` samples at `rate` Hz (with ResponseLength,
// bins 0.06 to 0.37 Hz apart, far finer than the narrowest band), in dB,
// never below -240 dB.
inline double ResponseDbAt(const double* binMagnitude, double hz, int rate,
                           int length = RESPONSE_LENGTH) {
    const double pos = hz / (static_cast<double>(rate) / length);
    size_t k = static_cast<size_t>(pos);
    if (k >= static_cast<size_t>(length / 2)) k = static_cast<size_t>(length / 2 - 1);
    const double t = pos - static_cast<double>(k);
    const double m = binMagnitude[k] * (1.0 - t) + binMagnitude[k + 1] * t;
    return 20.0 * std::log10(std::max(m, 1e-12));
}

}  // namespace vemo

#endif
