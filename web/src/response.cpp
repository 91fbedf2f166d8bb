#include "response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "design/band_table.h"
#include "engine/engine.h"
#include "vemo.h"

namespace vemo_web {

namespace {

// As vemo-eq response: 2^17 samples, by whose end the slowest band (20 Hz,
// a third of an octave, at 48000 Hz) has decayed by more than 300 dB; a
// full-scale impulse; 48 points per octave from 20 Hz.
constexpr int LOG2_LENGTH = 17;
constexpr int LENGTH = 1 << LOG2_LENGTH;
constexpr int16_t IMPULSE = 32767;
constexpr int POINTS_PER_OCTAVE = 48;
constexpr double LOWEST_HZ = 20.0;

using Complex = std::complex<double>;

// In-place radix-2 transform of LENGTH values.
void Fft(std::vector<Complex>& a) {
    for (int i = 1, j = 0; i < LENGTH; ++i) {
        int bit = LENGTH >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
    }
    const double pi = 3.14159265358979323846;
    for (int len = 2; len <= LENGTH; len <<= 1) {
        const double angle = -2.0 * pi / len;
        for (int k = 0; k < len / 2; ++k) {
            const Complex w(std::cos(angle * k), std::sin(angle * k));
            for (int i = k; i < LENGTH; i += len) {
                Complex& lo = a[static_cast<size_t>(i)];
                Complex& hi = a[static_cast<size_t>(i + len / 2)];
                const Complex t = w * hi;
                hi = lo - t;
                lo += t;
            }
        }
    }
}

struct Closer {
    VemoContext* ctx;
    ~Closer() { VemoUninit(ctx); }
};

VemoContext* Fresh(int bands, int rate, int preset, bool setLevels, double preamp,
                   const double* levels, int count) {
    vemo::RestartDitherGenerator();
    VemoContext* ctx = VemoInit(bands, rate, 1, preset);
    if (ctx != nullptr && setLevels) VemoSetParam(ctx, count, preamp, levels);
    return ctx;
}

}  // namespace

int ResponsePoints(int rate) {
    if (!vemo::IsAcceptedSampleRate(rate)) return 0;
    const double octaves = std::log2(rate / 2.0 / LOWEST_HZ);
    return static_cast<int>(std::ceil(octaves * POINTS_PER_OCTAVE)) + 1;
}

int MeasureResponse(int bands, int rate, int preset, bool setLevels, double preamp,
                    const double* levels, int count, double* hz, double* db, int points) {
    const int n = ResponsePoints(rate);
    if (n == 0) return 0;
    if (points < n || hz == nullptr || db == nullptr) return -1;
    Closer withImpulse{Fresh(bands, rate, preset, setLevels, preamp, levels, count)};
    Closer silent{Fresh(bands, rate, preset, setLevels, preamp, levels, count)};
    if (withImpulse.ctx == nullptr || silent.ctx == nullptr) return 0;

    std::vector<int16_t> input(LENGTH, 0);
    std::vector<float> a(LENGTH), b(LENGTH);
    const int bytes = LENGTH * static_cast<int>(sizeof(int16_t));
    VemoDo_Float(silent.ctx, input.data(), b.data(), bytes);
    input[0] = IMPULSE;
    VemoDo_Float(withImpulse.ctx, input.data(), a.data(), bytes);

    std::vector<Complex> spectrum(LENGTH);
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = (static_cast<double>(a[i]) - b[i]) / IMPULSE;
    Fft(spectrum);

    const double nyquist = rate / 2.0;
    const double binHz = static_cast<double>(rate) / LENGTH;
    for (int i = 0; i < n; ++i) {
        const double f = i == n - 1
                             ? nyquist
                             : LOWEST_HZ * std::exp2(static_cast<double>(i) / POINTS_PER_OCTAVE);
        // Linear interpolation between the two nearest bins.
        const double pos = f / binHz;
        size_t k = static_cast<size_t>(pos);
        if (k >= LENGTH / 2) k = LENGTH / 2 - 1;
        const double t = pos - static_cast<double>(k);
        const double m = std::abs(spectrum[k]) * (1.0 - t) + std::abs(spectrum[k + 1]) * t;
        hz[i] = f;
        db[i] = 20.0 * std::log10(std::max(m, 1e-12));
    }
    return n;
}

}  // namespace vemo_web
