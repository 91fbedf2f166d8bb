// The response of the real engine, measured the way `vemo-eq response`
// measures it: an impulse through the float path of a fresh context, minus
// silence through a second context with the same dither table, leaves the
// impulse response alone; its spectrum is read at the frequencies asked for
// (exactly there, by a Goertzel sum, not from FFT bins).
#ifndef VEMO_TESTS_MATCH_ENGINE_RESPONSE_H
#define VEMO_TESTS_MATCH_ENGINE_RESPONSE_H

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "vemo.h"

namespace vemo_match_test {

// Long enough for the slowest band (20 Hz, a third of an octave, 48000 Hz)
// to decay far below the figures' resolution.
constexpr int RESPONSE_LENGTH = 1 << 17;
constexpr int16_t IMPULSE = 32767;

// The impulse response of a fresh context with these levels (mono).
inline std::vector<double> ImpulseResponse(int bands, int rate, double preampDb,
                                           const std::vector<double>& levels) {
    auto fresh = [&] {
        VemoContext* ctx = nullptr;
        std::thread([&] { ctx = VemoInit(bands, rate, 1, -1); }).join();
        VemoSetParam(ctx, static_cast<int>(levels.size()), preampDb, levels.data());
        return ctx;
    };
    VemoContext* withImpulse = fresh();
    VemoContext* silent = fresh();
    std::vector<int16_t> input(RESPONSE_LENGTH, 0);
    std::vector<float> a(RESPONSE_LENGTH), b(RESPONSE_LENGTH);
    const int bytes = RESPONSE_LENGTH * static_cast<int>(sizeof(int16_t));
    VemoDo_Float(silent, input.data(), b.data(), bytes);
    input[0] = IMPULSE;
    VemoDo_Float(withImpulse, input.data(), a.data(), bytes);
    VemoUninit(withImpulse);
    VemoUninit(silent);
    std::vector<double> h(RESPONSE_LENGTH);
    size_t last = 0;
    for (size_t n = 0; n < h.size(); ++n) {
        h[n] = (static_cast<double>(a[n]) - b[n]) / IMPULSE;
        if (std::fabs(h[n]) > 1e-12) last = n;
    }
    h.resize(last + 1);  // the decayed tail adds nothing
    return h;
}

// |H| in dB at `hz` for a sample rate `rate`.
inline double ResponseDbAt(const std::vector<double>& h, double hz, int rate) {
    const double w = 2.0 * M_PI * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (double x : h) {
        const double s = x + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // X(w) = e^{jw(N-1)} (s1 - e^{-jw} s2) over N samples; only |X| matters.
    const double re = s1 - std::cos(w) * s2;
    const double im = std::sin(w) * s2;
    return 10.0 * std::log10(re * re + im * im);
}

}  // namespace vemo_match_test

#endif
