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
// closest. The layout's filters and fit points are set up at instantiate().
// A fit comes in two steps: its least-squares stage (at most a couple of
// hundred evaluations of the errors, 0.1 to 1.5 ms) gives first levels,
// which play as soon as they are in; the minimax refinement after it (up to
// about 60000 units, 175 ms at most) gives the final ones. Before the first
// audio the first stage runs whole, so the first sample out has its levels.
// Once audio flows, a change of the controls starts a fit off the audio
// thread when the host offers the worker extension (work:schedule; the fit
// runs in work(), both its levels come back to work_response()), and
// otherwise in run() itself, in bounded steps (one unit of the fit's work
// per FRAMES_PER_UNIT frames of the block, at least one). A change while
// the refinement runs drops it (in run() at once, in the worker within
// WORKER_UNITS_BETWEEN_LOOKS units) and the next fit starts, so dragging a
// control plays first levels all along and the final ones follow once it
// rests. The final levels are those VemoMatchLevels gives for the same
// controls.
//
// The fit is the component's internal one (match/fit.h), carried on in the
// instance's own workspace: the bundle builds the component's sources in,
// as it builds the library's, so that its steps can run in run() and its
// worker needs no stack of the host's.
//
// Real-time rules: run() and work_response() allocate nothing, lock nothing
// and call nothing but the library's processing and level functions, the
// fit's bounded steps and the host's schedule_work. Scratch buffers live in
// the instance and the block is processed in fixed chunks.
#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <atomic>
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
// Without a worker, once audio flows, run() carries a fit on by one unit of
// its work (a pivot of a programme or an evaluation of the errors: 0.5 to 5
// us on a current x86-64 processor) per this many frames of the block, and
// at least one, so the work follows the block's length.
constexpr uint32_t FRAMES_PER_UNIT = 4;
// The worker looks this often (in units of the fit's work) whether the
// controls have moved since its fit was asked for, and then drops the
// refinement.
constexpr long WORKER_UNITS_BETWEEN_LOOKS = 1024;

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

    // Levels in dB: the layout, and the fit's workspace (run()'s when it
    // steps, work()'s while the worker has it).
    vemo::match::LayoutProblem problem;
    vemo::match::LayoutFit fit;
    const LV2_Worker_Schedule* schedule;  // the host's worker, or null
    bool fitting;                         // run() is carrying a fit on
    bool firstPlayed;                     // its first levels play already
    bool fitWanted;                       // the controls moved since the last fit began
    bool workerBusy;                      // a fit is in the worker (until its answer comes)
    uint32_t serial;                      // of the last fit given to the worker
    std::atomic<uint32_t> moves;          // of the dB controls, counted by run()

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
    ++p->serial;  // an answer still on its way is for the levels forgotten
}

// Units of the fit's work a block of `frames` may take once audio flows.
long FitBudget(uint32_t frames) {
    const uint32_t n = frames / FRAMES_PER_UNIT;
    return n < 1 ? 1 : static_cast<long>(n);
}

// What run() gives the worker, and what comes back (twice: the first
// levels, then the final ones).
struct FitRequest {
    uint32_t serial;
    uint32_t moves;  // run()'s count when it asked
    float preamp;
    float band[MAX_BANDS];
};
struct FitAnswer {
    uint32_t serial;
    uint32_t final;  // 0 for the first levels
    double preamp;
    double band[MAX_BANDS];
};

void ApplyFit(Plugin* p, const vemo::match::FitResult& result) {
    VemoSetParam(p->eq, p->info->bands, result.preampLevel, result.bandLevel);
}

// Hands a fit of the controls as they stand to the host's worker; false when
// its queue is full.
bool ScheduleFit(Plugin* p) {
    FitRequest request{};
    request.serial = ++p->serial;
    request.moves = p->moves.load(std::memory_order_relaxed);
    request.preamp = p->seenPreamp;
    for (int b = 0; b < p->info->bands; ++b) request.band[b] = p->seenBand[b];
    if (p->schedule->schedule_work(p->schedule->handle, sizeof request, &request) !=
        LV2_WORKER_SUCCESS)
        return false;
    p->workerBusy = true;
    return true;
}

// Sets the problem's targets from the controls given.
void TargetsFrom(Plugin* p, float preamp, const float* band) {
    for (int b = 0; b < p->info->bands; ++b) p->bandDb[b] = band[b];
    vemo::match::SetTargets(preamp, p->bandDb, &p->problem);
}

// Starts a fit for the controls as they stand: in the worker once audio
// flows and there is one (if its queue is full, in run()), else in run().
void StartFit(Plugin* p) {
    p->fitWanted = false;
    if (p->processed && p->schedule != nullptr && ScheduleFit(p)) return;
    TargetsFrom(p, p->seenPreamp, p->seenBand);
    vemo::match::BeginFit(p->problem, &p->fit);
    p->fitting = true;
    p->firstPlayed = false;
}

// Carries run()'s fit on by `budget` units: its first levels play once they
// are in, its final ones once it is done.
void StepFit(Plugin* p, long budget) {
    if (vemo::match::ContinueFit(&p->fit.job, budget)) {
        p->fitting = false;
        ApplyFit(p, p->fit.job.result);
        return;
    }
    if (p->firstPlayed) return;
    const vemo::match::FitResult* first = vemo::match::FirstLevels(p->fit.job);
    if (first == nullptr) return;
    ApplyFit(p, *first);
    p->firstPlayed = true;
}

// Gives the library the levels for the current controls: at once when they
// are levels, through the fit when they are dB.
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
    if (moved) {
        p->fitWanted = true;
        p->moves.fetch_add(1, std::memory_order_relaxed);
    }
    // A fit's first stage runs to its end before the next fit begins, so
    // that levels keep coming while a control is being dragged; its
    // refinement gives way to newer controls. The workspace is the worker's
    // while it has a fit.
    if (p->fitting && p->fitWanted && p->firstPlayed) p->fitting = false;
    if (!p->fitting && p->fitWanted && !p->workerBusy) StartFit(p);
    if (!p->fitting) return;
    if (p->processed) {
        StepFit(p, FitBudget(frames));
        return;
    }
    // Before the first audio the first stage runs whole, so the first sample
    // out has its levels; with a worker the refinement then goes there.
    StepFit(p, vemo::match::MAX_DESCENT_EVALUATIONS);
    if (p->fitting && p->schedule != nullptr && ScheduleFit(p)) p->fitting = false;
}

// Sends levels back from the worker.
LV2_Worker_Status Answer(const Plugin* p, LV2_Worker_Respond_Function respond,
                         LV2_Worker_Respond_Handle rh, uint32_t serial, bool final,
                         const vemo::match::FitResult& result) {
    FitAnswer answer{};
    answer.serial = serial;
    answer.final = final ? 1u : 0u;
    answer.preamp = result.preampLevel;
    for (int b = 0; b < p->info->bands; ++b) answer.band[b] = result.bandLevel[b];
    return respond(rh, sizeof answer, &answer);
}

// The worker: the whole fit, off the audio thread, in the instance's
// workspace (run() leaves it alone until the final answer is in); the first
// levels go back as soon as they are in.
LV2_Worker_Status Work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle rh, uint32_t size, const void* data) {
    Plugin* p = static_cast<Plugin*>(handle);
    if (size != sizeof(FitRequest)) return LV2_WORKER_ERR_UNKNOWN;
    FitRequest request;
    std::memcpy(&request, data, sizeof request);
    TargetsFrom(p, request.preamp, request.band);
    vemo::match::FitJob& job = p->fit.job;
    vemo::match::BeginFit(p->problem, &p->fit);
    if (!vemo::match::ContinueFit(&job, vemo::match::MAX_DESCENT_EVALUATIONS)) {
        // If the host cannot take the first answer, the final one follows.
        const vemo::match::FitResult& first = *vemo::match::FirstLevels(job);
        Answer(p, respond, rh, request.serial, false, first);
        while (!vemo::match::ContinueFit(&job, WORKER_UNITS_BETWEEN_LOOKS)) {
            // Controls that moved since want a fit of their own: this one
            // ends with its first levels (already playing).
            if (p->moves.load(std::memory_order_relaxed) != request.moves)
                return Answer(p, respond, rh, request.serial, true, first);
        }
    }
    return Answer(p, respond, rh, request.serial, true, job.result);
}

// The worker's levels, on the audio thread: they play if the controls are
// still dB (a newer change then starts its own fit in run()).
LV2_Worker_Status WorkResponse(LV2_Handle handle, uint32_t size, const void* data) {
    Plugin* p = static_cast<Plugin*>(handle);
    if (size != sizeof(FitAnswer)) return LV2_WORKER_ERR_UNKNOWN;
    FitAnswer answer;
    std::memcpy(&answer, data, sizeof answer);
    if (answer.final != 0) p->workerBusy = false;
    if (answer.serial == p->serial && p->seenMatched == 1 && !p->fitting)
        VemoSetParam(p->eq, p->info->bands, answer.preamp, answer.band);
    return LV2_WORKER_SUCCESS;
}

const LV2_Worker_Interface WORKER = {Work, WorkResponse, nullptr};

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features) {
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
    // Some hosts hand over features without a URI: those are passed over.
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (features[i]->URI != nullptr && std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0)
            p->schedule = static_cast<const LV2_Worker_Schedule*>(features[i]->data);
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

const void* ExtensionData(const char* uri) {
    return std::strcmp(uri, LV2_WORKER__interface) == 0 ? &WORKER : nullptr;
}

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
