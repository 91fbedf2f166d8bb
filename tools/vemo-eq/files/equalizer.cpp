/*
 * Passes 16-bit blocks through the library and gives back saturated 16-bit samples or floats. The
 * constructor fixes the settings, target applied, for the object's life. Both forms of Process
 * share the contexts and one-channel buffers, so calls on one object must not overlap.
 */
#include "equalizer.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "failure.h"
#include "interface/extended_init.h"
#include "target.h"
#include "vemo.h"

namespace vemo_eq {

namespace {

// A sample that lands exactly on a 16-bit limit counts too, clipped or not.
size_t CountSaturated(const int16_t* pcm, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) count += pcm[i] == 32767 || pcm[i] == -32768;
    return count;
}

// The library takes lengths in bytes over all channels: 1024 stereo frames are 2048 samples, 4096
// bytes.
int Bytes(size_t samples) { return static_cast<int>(samples * sizeof(int16_t)); }

}  // namespace

Equalizer::Equalizer(const EqSettings& asked, int rate, int channels, size_t maxFrames)
    : channels_(channels) {
    const EqSettings eq = ApplyTarget(asked, rate).settings;
    const int perContext = channels <= 2 ? channels : 1;
    contexts_.assign(channels <= 2 ? 1 : static_cast<size_t>(channels), nullptr);
    if (channels > 2) {
        mono_.resize(maxFrames);
        monoOut_.resize(maxFrames);
    }
    std::thread([&] {
        for (VemoContext*& ctx : contexts_)
            ctx = vemo::InitExtended(eq.bands, rate, perContext, eq.preset);
    }).join();
    for (VemoContext* ctx : contexts_) {
        if (!ctx) {
            // A constructor that throws gets no destructor call, so the contexts already made are
            // freed here.
            for (VemoContext* c : contexts_)
                if (c) VemoUninit(c);
            contexts_.clear();
            Fail(ExitCode::Internal, "the equalizer refused " + std::to_string(eq.bands) +
                                         " bands at " + std::to_string(rate) + " Hz");
        }
        // With no preamp and no levels, the context keeps what the preset gave it.
        if (eq.preampDb != 0.0 || !eq.levels.empty())
            VemoSetParam(ctx, static_cast<int>(eq.levels.size()), eq.preampDb,
                         eq.levels.empty() ? nullptr : eq.levels.data());
    }
}

Equalizer::~Equalizer() {
    for (VemoContext* ctx : contexts_) VemoUninit(ctx);
}

size_t Equalizer::Process(int16_t* pcm, size_t frames) {
    const size_t ch = static_cast<size_t>(channels_);
    if (channels_ <= 2) {
        VemoDo(contexts_[0], pcm, Bytes(frames * ch));
    } else {
        // Sample c of frame f sits at f * ch + c: with 6 channels, frame 2 of channel 1 is index
        // 13. More than maxFrames frames would overrun mono_.
        for (size_t c = 0; c < ch; ++c) {
            for (size_t f = 0; f < frames; ++f) mono_[f] = pcm[f * ch + c];
            VemoDo(contexts_[c], mono_.data(), Bytes(frames));
            for (size_t f = 0; f < frames; ++f) pcm[f * ch + c] = mono_[f];
        }
    }
    return CountSaturated(pcm, frames * ch);
}

void Equalizer::Process(const int16_t* pcm, float* out, size_t frames) {
    const size_t ch = static_cast<size_t>(channels_);
    if (channels_ <= 2) {
        VemoDo_Float(contexts_[0], pcm, out, Bytes(frames * ch));
    } else {
        // The input stays untouched; each channel goes through mono_ and monoOut_.
        for (size_t c = 0; c < ch; ++c) {
            for (size_t f = 0; f < frames; ++f) mono_[f] = pcm[f * ch + c];
            VemoDo_Float(contexts_[c], mono_.data(), monoOut_.data(), Bytes(frames));
            for (size_t f = 0; f < frames; ++f) out[f * ch + c] = monoOut_[f];
        }
    }
    // 32768 is full scale; dividing by a power of two is exact.
    for (size_t i = 0; i < frames * ch; ++i) out[i] *= 1.0f / 32768.0f;
}

}  // namespace vemo_eq
