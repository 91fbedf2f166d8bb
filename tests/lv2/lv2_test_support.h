// Shared by the LV2 tests: the expected quantization of host audio, the
// expected port labels and a test signal.
#ifndef VEMO_TESTS_LV2_SUPPORT_H
#define VEMO_TESTS_LV2_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vemo_lv2_test {

// Host float to 16 bits as the plugin documents it: x 32768, nearest with
// ties to even (the default rounding mode's nearbyint), saturated; NaN is
// silence.
inline int16_t QuantizeReference(float x) {
    if (std::isnan(x)) return 0;
    double v = std::nearbyint(static_cast<double>(x) * 32768.0);
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    return static_cast<int16_t>(v);
}

// "31.5 Hz", "1 kHz", "12.5 kHz".
inline std::string FrequencyLabel(double hz) {
    char buf[32];
    if (hz >= 1000.0)
        std::snprintf(buf, sizeof buf, "%g kHz", hz / 1000.0);
    else
        std::snprintf(buf, sizeof buf, "%g Hz", hz);
    return buf;
}

// Interleaved float audio that reaches every corner of the conversion:
// a sweep, noise off the 16-bit grid, values exactly halfway between two
// steps, full scale and beyond, each channel different.
inline std::vector<float> TestSignal(size_t frames, int channels, int rate, uint32_t seed) {
    std::vector<float> v(frames * static_cast<size_t>(channels));
    const double pi = 3.14159265358979323846;
    for (int ch = 0; ch < channels; ++ch) {
        double phase = 0.0;
        for (size_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double r = static_cast<double>(seed >> 8) / 16777216.0 * 2.0 - 1.0;  // [-1, 1)
            const int part = static_cast<int>(i * 6 / (frames ? frames : 1));
            double x;
            switch (part) {
                case 0: {  // sweep from 20 Hz to a third of the rate
                    const double f =
                        20.0 * std::pow(rate / 60.0, static_cast<double>(i) / (frames / 6.0));
                    phase += 2.0 * pi * f / rate;
                    x = 0.6 * std::sin(phase + ch);
                    break;
                }
                case 1: x = 0.5 * r; break;                                    // off the grid
                case 2: x = (std::floor(r * 20000.0) + 0.5) / 32768.0; break;  // halfway
                case 3: x = 1.4 * r; break;                                    // beyond full scale
                case 4: x = (i & 1) ? 1.0 : -1.0; break;                       // the two ends
                default: x = 0.25 * r * (ch ? -1 : 1); break;
            }
            v[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)] = static_cast<float>(x);
        }
    }
    return v;
}

}  // namespace vemo_lv2_test

#endif
