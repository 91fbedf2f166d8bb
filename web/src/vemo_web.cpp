// The WebAssembly module's exports beyond the five functions and
// VemoMatchLevels: fresh contexts, the library's tables, float audio in and
// out, and the measured response. vemo.mjs is its only caller.
//
// A module has no threads: every context is created from a restarted dither
// generator, so it gets the table the first context of a fresh thread gets,
// whatever the page created or freed before.
#include <cmath>
#include <cstdint>
#include <vector>

#include "design/band_table.h"
#include "engine/engine.h"
#include "engine/fast_engine.h"
#include "interface/extended_init.h"
#include "interface/level_scale.h"
#include "interface/preset_table.h"
#include "interface/sample_quantize.h"
#include "match/fit.h"
#include "response.h"
#include "vemo.h"
#include "vemo_match.h"

#define VEMO_WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

// ---- contexts

// VemoInit at the library's rates and, through the layers' entry, at the
// extended ones (88200 to 192000 Hz).
VEMO_WEB_EXPORT VemoContext* VemoWebCreate(int bands, int rate, int channels, int preset) {
    vemo::RestartDitherGenerator();
    return vemo::InitExtended(bands, rate, channels, preset);
}

// VemoMatchLevelsReport and VemoMatchCurve at every rate VemoWebCreate
// takes.
VEMO_WEB_EXPORT int VemoWebMatch(int bands, int rate, double targetPreamp, const double* target,
                                 double* preamp, double* levels, VemoMatchReport* report) {
    return vemo::match::MatchLevelsReport(bands, rate, targetPreamp, target, preamp, levels,
                                          report);
}
VEMO_WEB_EXPORT int VemoWebMatchCurve(int bands, int rate, double targetPreamp, int points,
                                      const double* hz, const double* db, int fit, double* preamp,
                                      double* levels, VemoMatchReport* report) {
    return vemo::match::MatchCurve(bands, rate, targetPreamp, points, hz, db, fit, preamp, levels,
                                   report);
}

// The kernel VemoDo and VemoDo_Float run (vemo::Kernel: 1 the plain loop,
// 6 SIMD128).
VEMO_WEB_EXPORT int VemoWebKernel() { return static_cast<int>(vemo::ActiveKernel()); }

// ---- tables

// The rates the module runs: the library's and the extended ones.
VEMO_WEB_EXPORT int VemoWebRateCount() { return vemo::LAYER_SAMPLE_RATE_COUNT; }
VEMO_WEB_EXPORT int VemoWebRate(int i) {
    return i >= 0 && i < vemo::LAYER_SAMPLE_RATE_COUNT ? vemo::LAYER_SAMPLE_RATES[i] : 0;
}
VEMO_WEB_EXPORT int VemoWebLayoutCount() { return vemo::LAYOUT_COUNT; }
VEMO_WEB_EXPORT int VemoWebLayoutBands(int i) {
    return i >= 0 && i < vemo::LAYOUT_COUNT ? vemo::LAYOUT_BAND_COUNTS[i] : 0;
}

// Bands that a context of `bands` bands at `rate` Hz runs with a centre of
// their own (22050 Hz runs ten whatever is asked).
VEMO_WEB_EXPORT int VemoWebRunningBands(int bands, int rate) {
    const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)];
    return bands < row.bandCount ? (bands > 0 ? bands : 0) : row.bandCount;
}

// Centre, Hz, of band `band` of such a context at `rate` Hz; 0 outside.
VEMO_WEB_EXPORT double VemoWebCentre(int bands, int rate, int band) {
    if (!vemo::IsLayerSampleRate(rate) || band < 0 || band >= VemoWebRunningBands(bands, rate))
        return 0.0;
    const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)];
    return vemo::ScaleCentreToRate(row, band, rate);
}

// The range of levels (and of targets in dB) the tool and the plugin take.
VEMO_WEB_EXPORT double VemoWebMaxLevel() { return vemo::LEVEL_MAX; }

// The preamplifier map's rate: its factor is exp(rate * level) times a
// constant.
VEMO_WEB_EXPORT double VemoWebPreampRate() { return vemo::PREAMP_RATE; }

VEMO_WEB_EXPORT int VemoWebPresetCount() { return vemo::PRESET_COUNT; }
VEMO_WEB_EXPORT int VemoWebPresetBands() { return vemo::PRESET_BANDS; }
VEMO_WEB_EXPORT double VemoWebPresetLevel(int preset, int band) {
    if (preset < 0 || preset >= vemo::PRESET_COUNT || band < 0 || band >= vemo::PRESET_BANDS)
        return 0.0;
    return vemo::PRESET_LEVELS[preset][band];
}

// ---- float audio

VEMO_WEB_EXPORT void VemoWebQuantize(const float* in, int16_t* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = vemo::QuantizeFloatSample(in[i]);
}

// The output of the planar blocks since the meter was last cleared: each
// channel's peak, and how many samples went beyond full scale (|x| > 1;
// the count stops at INT32_MAX).
struct VemoWebMeter {
    float peak[2];
    int32_t clipped;
};

namespace {

void RaiseMeter(VemoWebMeter* meter, float* const planes[2], int frames, int channels) {
    for (int ch = 0; ch < channels; ++ch) {
        float peak = meter->peak[ch];
        for (int i = 0; i < frames; ++i) {
            const float a = std::fabs(planes[ch][i]);
            if (a > peak) peak = a;
            if (a > 1.0f && meter->clipped < INT32_MAX) ++meter->clipped;
        }
        meter->peak[ch] = peak;
    }
}

}  // namespace

// One block of Web Audio: `frames` frames of planar float channels (left,
// and right when the context is stereo), quantized to 16 bits and
// equalized by VemoDo_Float; unless `bypass`, the output is written back in
// place divided by 32768. Bypassed, the planes keep their input and the
// equalizer runs on aside, so that switching back has neither gap nor
// transient. `pcm` and `scratch` hold frames * channels values. `meter`
// (or null) takes the planes as they end.
VEMO_WEB_EXPORT int VemoWebProcessPlanar(VemoContext* ctx, float* left, float* right, int frames,
                                         int channels, int bypass, int16_t* pcm, float* scratch,
                                         VemoWebMeter* meter) {
    if (ctx == nullptr || left == nullptr || frames <= 0) return 0;
    if (channels == 2 && right == nullptr) return 0;
    float* const planes[2] = {left, right};
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            pcm[i * channels + ch] = vemo::QuantizeFloatSample(planes[ch][i]);
    const int bytes = frames * channels * static_cast<int>(sizeof(int16_t));
    if (VemoDo_Float(ctx, pcm, scratch, bytes) != bytes) return 0;
    if (bypass == 0)
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i) planes[ch][i] = scratch[i * channels + ch] / 32768.0f;
    if (meter != nullptr) RaiseMeter(meter, planes, frames, channels);
    return frames;
}

// ---- the measured response

VEMO_WEB_EXPORT int VemoWebResponsePoints(int rate) { return vemo_web::ResponsePoints(rate); }

// The response of a setting as vemo-eq response measures it: `points`
// frequencies (Hz) and magnitudes (dB) from 20 Hz to half the rate.
// Returns the number of points written, 0 when the library refuses the
// setting, -1 when `points` is too small.
VEMO_WEB_EXPORT int VemoWebResponse(int bands, int rate, int preset, int setLevels, double preamp,
                                    const double* levels, int count, double* hz, double* db,
                                    int points) {
    return vemo_web::MeasureResponse(bands, rate, preset, setLevels != 0, preamp, levels, count, hz,
                                     db, points);
}
