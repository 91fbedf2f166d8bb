/*
 * Measures a setting by its impulse response. Two contexts with the same settings run, one fed
 * silence and one a single impulse; the difference of their outputs goes through Fft, and its
 * magnitudes are read off at the points of the response grid. The contexts must start alike, which
 * Fresh sees to by restarting the dither generator before each.
 */
#include "response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "design/band_table.h"
#include "engine/engine.h"
#include "interface/extended_init.h"
#include "interface/response_grid.h"
#include "vemo.h"

namespace vemo_web {

namespace {

using Complex = std::complex<double>;

// In-place radix-2 transform of a power of two of values (vemo-eq uses
// FFTW, which emscripten does not have; the curves agree to far below a
// CSV's digits).
void Fft(std::vector<Complex>& a) {
    const int n = static_cast<int>(a.size());
    // Puts the values in bit-reversed order, with j counting in reversed bits: for n = 8, i = 1
    // pairs with j = 4. Swapping only when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
    }
    const double pi = 3.14159265358979323846;
    for (int len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * pi / len;
        // Each factor is computed directly, not by repeated multiplication, so rounding errors do
        // not build up.
        for (int k = 0; k < len / 2; ++k) {
            const Complex w(std::cos(angle * k), std::sin(angle * k));
            for (int i = k; i < n; i += len) {
                Complex& lo = a[static_cast<size_t>(i)];
                Complex& hi = a[static_cast<size_t>(i + len / 2)];
                const Complex t = w * hi;
                hi = lo - t;
                lo += t;
            }
        }
    }
}

// Releases the context on every way out of the measurement, early returns included.
struct Closer {
    VemoContext* ctx;
    ~Closer() { VemoUninit(ctx); }
};

VemoContext* Fresh(int bands, int rate, int preset, bool setLevels, double preamp,
                   const double* levels, int count) {
    vemo::RestartDitherGenerator();
    VemoContext* ctx = vemo::InitExtended(bands, rate, 1, preset);
    if (ctx != nullptr && setLevels) VemoSetParam(ctx, count, preamp, levels);
    return ctx;
}

}  // namespace

int ResponsePoints(int rate) {
    return vemo::IsLayerSampleRate(rate) ? vemo::ResponsePointCount(rate) : 0;
}

int MeasureResponse(int bands, int rate, int preset, bool setLevels, double preamp,
                    const double* levels, int count, double* hz, double* db, int points) {
    const int n = ResponsePoints(rate);
    if (n == 0) return 0;
    // Checked before anything is written, so hz and db are untouched on -1.
    if (points < n || hz == nullptr || db == nullptr) return -1;
    Closer withImpulse{Fresh(bands, rate, preset, setLevels, preamp, levels, count)};
    Closer silent{Fresh(bands, rate, preset, setLevels, preamp, levels, count)};
    if (withImpulse.ctx == nullptr || silent.ctx == nullptr) return 0;

    const int length = vemo::ResponseLength(rate);
    std::vector<int16_t> input(static_cast<size_t>(length), 0);
    std::vector<float> a(input.size()), b(input.size());
    const int bytes = length * static_cast<int>(sizeof(int16_t));
    // Must run before the impulse is put into the input that both runs share.
    VemoDo_Float(silent.ctx, input.data(), b.data(), bytes);
    input[0] = vemo::RESPONSE_IMPULSE;
    VemoDo_Float(withImpulse.ctx, input.data(), a.data(), bytes);

    std::vector<Complex> spectrum(input.size());
    // Subtracting removes what the two outputs have in common; the division scales the result to
    // an impulse of 1.
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = (static_cast<double>(a[i]) - b[i]) / vemo::RESPONSE_IMPULSE;
    Fft(spectrum);
    // For real input the upper half of the spectrum mirrors the lower, so bins 0 to length / 2 are
    // enough.
    std::vector<double> magnitude(input.size() / 2 + 1);
    for (size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::hypot(spectrum[k].real(), spectrum[k].imag());

    for (int i = 0; i < n; ++i) {
        hz[i] = vemo::ResponsePointHz(i, n, rate);
        db[i] = vemo::ResponseDbAt(magnitude.data(), hz[i], rate, length);
    }
    return n;
}

}  // namespace vemo_web
