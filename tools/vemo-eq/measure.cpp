// Measuring the magnitude response of the real engine.
//
// An impulse goes through the float-output path of a fresh context, and so
// does silence through a second context with the same dither table; their
// difference is the impulse response alone, without the filtered dither. A
// real FFT of it gives the response, read at log-spaced frequencies.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "files/failure.h"
#include "files/layouts.h"
#include "files/target.h"
#include "interface/extended_init.h"
#include "interface/response_grid.h"
#include "measure.h"
#include "vemo.h"

namespace vemo_eq {

namespace {

struct ContextCloser {
    void operator()(VemoContext* ctx) const { VemoUninit(ctx); }
};
using Context = std::unique_ptr<VemoContext, ContextCloser>;

// The dither table of a context depends on how many tables the creating
// thread has drawn before; a thread of its own makes every context start from
// the same table.
Context FreshContext(const EqSettings& asked, int rate) {
    const EqSettings eq = ApplyTarget(asked, rate).settings;
    VemoContext* ctx = nullptr;
    std::thread([&] { ctx = vemo::InitExtended(eq.bands, rate, 1, eq.preset); }).join();
    if (ctx && (eq.preampDb != 0.0 || !eq.levels.empty()))
        VemoSetParam(ctx, static_cast<int>(eq.levels.size()), eq.preampDb,
                     eq.levels.empty() ? nullptr : eq.levels.data());
    return Context(ctx);
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

}  // namespace

Response MeasureResponse(const EqSettings& eq, int rate) {
    Response response;
    response.rate = rate;
    response.bands = LayoutFor(eq.bands, rate).bands;

    Context withImpulse = FreshContext(eq, rate);
    Context silent = FreshContext(eq, rate);
    if (!withImpulse || !silent)
        Fail(ExitCode::Internal, "the equalizer refused " + std::to_string(eq.bands) +
                                     " bands at " + std::to_string(rate) + " Hz");
    const int LENGTH = vemo::ResponseLength(rate);
    std::vector<int16_t> input(LENGTH, 0);
    std::vector<float> a(LENGTH), b(LENGTH);
    const int bytes = LENGTH * static_cast<int>(sizeof(int16_t));
    VemoDo_Float(silent.get(), input.data(), b.data(), bytes);
    input[0] = vemo::RESPONSE_IMPULSE;
    VemoDo_Float(withImpulse.get(), input.data(), a.data(), bytes);

    std::unique_ptr<double, FftwFree> h(fftw_alloc_real(LENGTH));
    std::unique_ptr<fftw_complex, FftwFree> spectrum(fftw_alloc_complex(LENGTH / 2 + 1));
    if (!h || !spectrum) Fail(ExitCode::Internal, "out of memory");
    for (int n = 0; n < LENGTH; ++n)
        h.get()[n] = (static_cast<double>(a[static_cast<size_t>(n)]) - b[static_cast<size_t>(n)]) /
                     vemo::RESPONSE_IMPULSE;
    fftw_plan plan = fftw_plan_dft_r2c_1d(LENGTH, h.get(), spectrum.get(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);

    std::vector<double> magnitude(LENGTH / 2 + 1);
    for (int k = 0; k <= LENGTH / 2; ++k)
        magnitude[static_cast<size_t>(k)] = std::hypot(spectrum.get()[k][0], spectrum.get()[k][1]);

    const int points = vemo::ResponsePointCount(rate);
    for (int i = 0; i < points; ++i) {
        const double hz = vemo::ResponsePointHz(i, points, rate);
        response.hz.push_back(hz);
        response.db.push_back(vemo::ResponseDbAt(magnitude.data(), hz, rate, LENGTH));
    }
    return response;
}

}  // namespace vemo_eq
