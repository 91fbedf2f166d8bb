/*
 * Runs interleaved 16-bit samples through the vemo library, in place or into floats. The
 * constructor resolves the settings, opens the contexts and sets their levels; the Process
 * overloads then filter block after block, and the destructor releases the contexts.
 */
#include "equalizer.h"

#include <thread>

#include "target.h"
#include "vemo.h"

namespace vemo_eq {

Equalizer::Equalizer(const EqSettings& asked, int rate, int channels) : channels_(channels) {
    const EqSettings eq = ApplyTarget(asked, rate).settings;
    const int perContext = channels <= 2 ? channels : 1;
    const int count = channels <= 2 ? 1 : channels;
    contexts_.assign(static_cast<size_t>(count), nullptr);
    std::thread([&] {
        for (VemoContext*& ctx : contexts_) ctx = VemoInit(eq.bands, rate, perContext, eq.preset);
    }).join();
    for (VemoContext* ctx : contexts_) {
        // The destructor does not run when a constructor throws, so the contexts that did open are
        // released here.
        if (!ctx) {
            for (VemoContext* c : contexts_)
                if (c) VemoUninit(c);
            contexts_.clear();
            Fail(ExitCode::Internal, "the equalizer refused " + std::to_string(eq.bands) +
                                         " bands at " + std::to_string(rate) + " Hz");
        }
        if (eq.preampDb != 0.0 || !eq.levels.empty())
            VemoSetParam(ctx, static_cast<int>(eq.levels.size()), eq.preampDb,
                         eq.levels.empty() ? nullptr : eq.levels.data());
    }
}

Equalizer::~Equalizer() {
    for (VemoContext* ctx : contexts_) VemoUninit(ctx);
}

void Equalizer::Process(int16_t* pcm, size_t frames) {
    const size_t n = frames * static_cast<size_t>(channels_);
    VemoDo(contexts_[0], pcm, static_cast<int>(n * sizeof(int16_t)));
    // A sample resting on either 16-bit limit counts as clipped, even if it landed there exactly.
    // One stereo frame can add two.
    for (size_t i = 0; i < n; ++i) clipped_ += pcm[i] == 32767 || pcm[i] == -32768;
}

void Equalizer::Process(const int16_t* pcm, float* out, size_t frames) {
    const size_t n = frames * static_cast<size_t>(channels_);
    // The length is in bytes of the 16-bit input, not of the float output: 100 stereo frames give
    // 400.
    VemoDo_Float(contexts_[0], pcm, out, static_cast<int>(n * sizeof(int16_t)));
    // 32768 is full scale; dividing by a power of two is exact.
    for (size_t i = 0; i < n; ++i) out[i] *= 1.0f / 32768.0f;
}

}  // namespace vemo_eq
