// The exported functions. Arguments are checked here and only here; the
// design and the engine receive valid input.

#include <cstdlib>

#include "../design/band_sets.h"
#include "../design/band_table.h"
#include "../engine/engine.h"
#include "../engine/fast_engine.h"
#include "context.h"
#include "level_maps.h"
#include "presets.h"
#include "vemo.h"

namespace vemo {

namespace {

void SetBandLevel(VemoContext* ctx, int band, double levelDb) {
    const float gain = BandFactor(levelDb);
    for (float& g : ctx->bandGain[band]) g = gain;
}

void SetPreampLevel(VemoContext* ctx, double levelDb) {
    const float gain = PreampFactor(levelDb);
    for (float& g : ctx->preampGain) g = gain;
}

// Turns the preset levels into gains, then designs (once per process) and
// copies the band set that fits the context. Gains are set for the band
// count asked for, before 22050 Hz forces it to 10.
void ApplyPresetAndDesign(VemoContext* ctx) {
    SetPreampLevel(ctx, ctx->presetPreampDb);
    for (int b = 0; b < ctx->bandCount; ++b) SetBandLevel(ctx, b, ctx->presetDb[b]);
    EnsureBandSetsDesigned();
    SelectBandSet(ctx->coeffs, &ctx->bandCount, ctx->sampleRate);
}

}  // namespace

}  // namespace vemo

using namespace vemo;

extern "C" {

VEMO_API VemoContext* VEMO_CALL VemoInit(int bandCount, int sampleRate, int channels, int preset) {
    if (channels != 1 && channels != 2) return nullptr;
    if (!IsAcceptedSampleRate(sampleRate)) return nullptr;
    if (bandCount > MAX_BANDS) return nullptr;  // the record has 32 band slots

    auto* ctx = static_cast<VemoContext*>(std::calloc(1, sizeof(VemoContext)));
    if (ctx == nullptr) return nullptr;
    ctx->bandCount = bandCount;
    ctx->sampleRate = sampleRate;
    ctx->channels = channels;
    LoadPreset(preset, ctx->presetDb);
    ApplyPresetAndDesign(ctx);
    ResetFilterState(ctx);
    ctx->cur = 2;
    ctx->prev = 1;
    ctx->prev2 = 0;
    return ctx;
}

VEMO_API void VEMO_CALL VemoUninit(VemoContext* ctx) {
    if (ctx == nullptr) return;
    // Like creation, release draws a dither table from this thread's generator.
    ResetFilterState(ctx);
    std::free(ctx);
}

VEMO_API int VEMO_CALL VemoSetParam(VemoContext* ctx, int count, double preampDb,
                                    const double* bandDb) {
    if (ctx == nullptr) return 0;
    SetPreampLevel(ctx, preampDb);
    if (bandDb == nullptr) count = 0;
    if (count > MAX_BANDS) count = MAX_BANDS;
    for (int b = 0; b < count; ++b) SetBandLevel(ctx, b, bandDb[b]);
    return 1;
}

// After each processing call, filter memory that ended beyond its bound (see
// MEMORY_BOUND) or non-finite is cleared: it would keep the stream saturated
// (int16) or huge (float) for seconds, or silent or NaN for good, even once
// the levels are normal again. While the memory is within the bound nothing
// changes.
VEMO_API int VEMO_CALL VemoDo(VemoContext* ctx, int16_t* samples, int lengthBytes) {
    if (ctx == nullptr || samples == nullptr) return 0;
    const int result = FastProcessInt16(ctx, samples, lengthBytes, ctx->channels);
    ClearFilterMemoryIfBeyondBound(ctx);
    return result;
}

VEMO_API int VEMO_CALL VemoDo_Float(VemoContext* ctx, const int16_t* input, float* output,
                                    int lengthBytes) {
    if (ctx == nullptr || input == nullptr || output == nullptr) return 0;
    const int result = FastProcessToFloat(ctx, input, output, lengthBytes, ctx->channels);
    ClearFilterMemoryIfBeyondBound(ctx);
    return result;
}

}  // extern "C"
