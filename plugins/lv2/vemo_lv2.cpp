// vemo as LV2 plugins: 10, 15, 25 and 31 bands, mono and stereo.
//
// Hosts hand us float audio. Each block is quantized to 16 bits (x 32768,
// rounded to nearest with ties to even, saturated), equalized by
// VemoDo_Float and scaled back by 1/32768, so the output is exactly the
// library's result on the quantized input.
//
// Levels in dB (the `matched` control, on by default): the preamp and band
// controls are the response wanted, in dB measured at the band centres, and
// the matching component (vemo_match) finds the library levels that come
// closest. The layout's filters and fit points are set up at instantiate();
// a change of the controls starts a fit that run() carries on in steps
// (one evaluation of its errors per 32 frames of the block, at least one),
// playing the levels found last until the new ones are ready; before the
// first audio the whole fit runs. The levels are those VemoMatchLevels
// gives for the same controls.
//
// Real-time rules: run() allocates nothing, locks nothing and calls nothing
// but the library's processing and level functions and the fit's bounded
// steps. Scratch buffers live in the instance and the block is processed in
// fixed chunks.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "chunks.h"
#include "design/band_table.h"
#include "interface/extended_init.h"
#include "interface/sample_quantize.h"
#include "match/fit.h"
#include "vemo.h"
#include "vemo_lv2_table.h"
#include "vemo_match.h"

namespace {

constexpr int MAX_CHANNELS = 2;
constexpr int MAX_BANDS = 31;
constexpr uint32_t CHUNK_FRAMES = 256;  // frames per library call
// Once audio flows, run() carries a fit on by one evaluation of its errors
// per this many frames of the block, and at least one: about 8 us for 31
// bands on a current x86-64 processor, so the work follows the block's
// length (a fit takes at most VEMO_MATCH_MAX_ITERATIONS evaluations, about
// 60 for a typical curve: the new levels play within about 2000 frames,
// 6400 at most).
constexpr uint32_t FRAMES_PER_EVALUATION = 32;

// The rates the layers run (the library's and the extended ones), of which
// 22050 Hz runs the 10-band layout only: the larger layouts refuse it rather
// than silently dropping bands. Both from the library's band table.
bool RateSupported(double rate, int bands) {
    if (!(rate >= 1.0 && rate <= 1e6) || rate != static_cast<int>(rate)) return false;
    const int hz = static_cast<int>(rate);
    return vemo::IsLayerSampleRate(hz) && vemo::RunsLayout(bands, hz);
}

struct Plugin {
    const vemo_lv2::PluginInfo* info;
    int sampleRate;
    VemoContext* eq;
    bool processed;  // audio has gone through `eq` since it was created

    const float* in[MAX_CHANNELS];
    float* out[MAX_CHANNELS];
    const float* preamp;
    const float* band[MAX_BANDS];
    const float* matched;

    // Controls last seen; NaN forces the first update.
    float seenPreamp;
    float seenBand[MAX_BANDS];
    int seenMatched;  // -1 before the first update
    double bandDb[MAX_BANDS];

    // Levels in dB: the layout, the fit in progress and the controls it is for.
    vemo::match::FitProblem problem;
    vemo::match::FitJob job;
    bool fitting;
    bool fitWanted;  // the controls moved since the fit began

    int16_t pcm[CHUNK_FRAMES * MAX_CHANNELS];
    float eqOut[CHUNK_FRAMES * MAX_CHANNELS];
};

// A control value as the library should see it: inside the advertised range,
// an unconnected port or NaN reads as 0 dB.
float Level(const float* port) {
    if (port == nullptr) return 0.0f;
    const float v = *port;
    if (!(v == v)) return 0.0f;
    if (v < static_cast<float>(vemo_lv2::LEVEL_MIN)) return static_cast<float>(vemo_lv2::LEVEL_MIN);
    if (v > static_cast<float>(vemo_lv2::LEVEL_MAX)) return static_cast<float>(vemo_lv2::LEVEL_MAX);
    return v;
}

// The `matched` toggle: on unless connected and at 0 (or below 0.5).
bool MatchedOn(const float* port) { return port == nullptr || !(*port < 0.5f); }

void ForgetLevels(Plugin* p) {
    p->seenPreamp = std::numeric_limits<float>::quiet_NaN();
    for (float& b : p->seenBand) b = std::numeric_limits<float>::quiet_NaN();
    p->seenMatched = -1;
    p->fitting = false;
    p->fitWanted = false;
}

// Evaluations of the fit a block of `frames` may take once audio flows.
int FitBudget(uint32_t frames) {
    const uint32_t n = frames / FRAMES_PER_EVALUATION;
    return n < 1                           ? 1
           : n > VEMO_MATCH_MAX_ITERATIONS ? VEMO_MATCH_MAX_ITERATIONS
                                           : static_cast<int>(n);
}

// Gives the library the levels for the current controls: at once when they
// are levels, through the fit when they are dB (in steps that follow the
// block's length, all of it before the first audio).
void UpdateLevels(Plugin* p, uint32_t frames) {
    const int bands = p->info->bands;
    const int matched = MatchedOn(p->matched) ? 1 : 0;
    bool moved = matched != p->seenMatched;
    const float preamp = Level(p->preamp);
    if (!(preamp == p->seenPreamp)) moved = true;
    float band[MAX_BANDS];
    for (int b = 0; b < bands; ++b) {
        band[b] = Level(p->band[b]);
        if (!(band[b] == p->seenBand[b])) moved = true;
    }
    if (moved) {
        p->seenMatched = matched;
        p->seenPreamp = preamp;
        for (int b = 0; b < bands; ++b) p->seenBand[b] = band[b];
    }
    if (!matched) {
        p->fitting = false;
        p->fitWanted = false;
        if (!moved) return;
        for (int b = 0; b < bands; ++b) p->bandDb[b] = p->seenBand[b];
        VemoSetParam(p->eq, bands, p->seenPreamp, p->bandDb);
        return;
    }
    if (moved) p->fitWanted = true;
    // A fit runs to its end before the next begins, so that levels keep
    // coming while a control is being dragged; the last one is for the
    // controls as they stand.
    if (!p->fitting && p->fitWanted) {
        for (int b = 0; b < bands; ++b) p->bandDb[b] = p->seenBand[b];
        vemo::match::SetTargets(p->seenPreamp, p->bandDb, &p->problem);
        vemo::match::BeginFit(p->problem, &p->job);
        p->fitting = true;
        p->fitWanted = false;
    }
    if (!p->fitting) return;
    // Before the first audio the whole fit runs, so the first sample out
    // already has the levels asked for.
    const int budget = p->processed ? FitBudget(frames) : VEMO_MATCH_MAX_ITERATIONS;
    if (!vemo::match::ContinueFit(p->problem, &p->job, budget)) return;
    p->fitting = false;
    VemoSetParam(p->eq, bands, p->job.result.preampLevel, p->job.result.bandLevel);
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const*) {
    const vemo_lv2::PluginInfo* info = nullptr;
    for (const vemo_lv2::PluginInfo& i : vemo_lv2::PLUGINS)
        if (std::strcmp(descriptor->URI, i.uri) == 0) info = &i;
    if (info == nullptr || !RateSupported(rate, info->bands)) return nullptr;

    Plugin* p = new (std::nothrow) Plugin{};
    if (p == nullptr) return nullptr;
    p->info = info;
    p->sampleRate = static_cast<int>(rate);
    p->eq = vemo::InitExtended(info->bands, p->sampleRate, info->channels, -1);
    if (p->eq == nullptr || !vemo::match::SetUpLayout(info->bands, p->sampleRate, &p->problem)) {
        VemoUninit(p->eq);
        delete p;
        return nullptr;
    }
    ForgetLevels(p);
    return p;
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
    Plugin* p = static_cast<Plugin*>(handle);
    const uint32_t channels = static_cast<uint32_t>(p->info->channels);
    if (port < channels) {
        p->in[port] = static_cast<const float*>(data);
    } else if (port < 2 * channels) {
        p->out[port - channels] = static_cast<float*>(data);
    } else if (port == 2 * channels) {
        p->preamp = static_cast<const float*>(data);
    } else if (port - 2 * channels - 1 < static_cast<uint32_t>(p->info->bands)) {
        p->band[port - 2 * channels - 1] = static_cast<const float*>(data);
    } else if (port == 2 * channels + 1 + static_cast<uint32_t>(p->info->bands)) {
        p->matched = static_cast<const float*>(data);
    }
}

// A reactivated plugin starts from silence: the library has no reset, so a
// context that has processed audio is replaced by a fresh one (activate()
// is not a real-time call). If that fails the old one carries on.
void Activate(LV2_Handle handle) {
    Plugin* p = static_cast<Plugin*>(handle);
    if (!p->processed) return;
    VemoContext* fresh = vemo::InitExtended(p->info->bands, p->sampleRate, p->info->channels, -1);
    if (fresh == nullptr) return;
    VemoUninit(p->eq);
    p->eq = fresh;
    p->processed = false;
    ForgetLevels(p);
}

// Frames [done, done + n) of the host's buffers, n at most CHUNK_FRAMES.
void RunChunk(Plugin* p, uint32_t done, uint32_t n) {
    const int channels = p->info->channels;
    // Every input channel of the chunk is read before any output is
    // written: hosts may hand the same buffer to an input and an output.
    for (int ch = 0; ch < channels; ++ch) {
        const float* src = p->in[ch] + done;
        for (uint32_t i = 0; i < n; ++i)
            p->pcm[i * channels + ch] = vemo::QuantizeFloatSample(src[i]);
    }
    const int bytes = static_cast<int>(n) * channels * static_cast<int>(sizeof(int16_t));
    VemoDo_Float(p->eq, p->pcm, p->eqOut, bytes);
    for (int ch = 0; ch < channels; ++ch) {
        float* dst = p->out[ch] + done;
        for (uint32_t i = 0; i < n; ++i) dst[i] = p->eqOut[i * channels + ch] * (1.0f / 32768.0f);
    }
}

void Run(LV2_Handle handle, uint32_t frames) {
    Plugin* p = static_cast<Plugin*>(handle);
    UpdateLevels(p, frames);
    if (frames == 0) return;
    p->processed = true;
    vemo_lv2::ForEachChunk(frames, CHUNK_FRAMES,
                           [p](uint32_t done, uint32_t n) { RunChunk(p, done, n); });
}

void Cleanup(LV2_Handle handle) {
    Plugin* p = static_cast<Plugin*>(handle);
    VemoUninit(p->eq);
    delete p;
}

const void* ExtensionData(const char*) { return nullptr; }

constexpr LV2_Descriptor Describe(int i) {
    return {vemo_lv2::PLUGINS[i].uri,
            Instantiate,
            ConnectPort,
            Activate,
            Run,
            nullptr,
            Cleanup,
            ExtensionData};
}

const LV2_Descriptor DESCRIPTORS[] = {
    Describe(0), Describe(1), Describe(2), Describe(3),
    Describe(4), Describe(5), Describe(6), Describe(7),
};
static_assert(sizeof DESCRIPTORS / sizeof DESCRIPTORS[0] == vemo_lv2::PLUGIN_COUNT,
              "one descriptor per plugin of the table");

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < sizeof DESCRIPTORS / sizeof DESCRIPTORS[0] ? &DESCRIPTORS[index] : nullptr;
}
