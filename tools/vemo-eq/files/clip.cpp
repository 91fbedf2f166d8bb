/*
 * Measures the equalized peak of a stretch of input and words the notes that report clipping. The
 * meter replays input history through its own equalizer, while the notes turn a peak and a sample
 * count into a setting that would avoid the clipping, rounded down to half a decibel.
 */
#include "clip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "interface/level_scale.h"

namespace vemo_eq {

namespace {

// "0.02%" of the samples.
std::string Share(const Clipping& clip) {
    char share[32];
    const double percent =
        100.0 * static_cast<double>(clip.samples) / static_cast<double>(clip.total);
    // Two decimals would show 1 sample in 100,000 as 0.00%, as if nothing had clipped.
    if (percent < 0.01)
        std::snprintf(share, sizeof share, "less than 0.01%%");
    else
        std::snprintf(share, sizeof share, "%.2f%%", percent);
    return share;
}

}  // namespace

double PeakMeter::Measure(const InputHistory& history, int64_t from, size_t frames) {
    const int64_t start = from - std::min<int64_t>(from, WARM_FRAMES);
    // The running equalizer is kept if it stands at most WARM_FRAMES before the stretch. After a
    // jump back or a longer gap, a new one starts that far ahead, or at frame 0 near the
    // beginning.
    if (!equalizer_ || at_ < start || at_ > from) {
        equalizer_ = std::make_unique<Equalizer>(eq_, rate_, channels_, PIECE);
        pcm_.resize(PIECE * static_cast<size_t>(channels_));
        out_.resize(pcm_.size());
        at_ = start;
    }
    // Brings the filters up to the stretch; a null peak leaves this output unmeasured.
    Run(history, static_cast<size_t>(from - at_), nullptr);
    double peak = 0.0;
    Run(history, frames, &peak);
    return peak;
}

// Advances at_ with each piece, so the next call carries on where this one ended. Pieces stay
// within PIECE frames, the size of the buffers.
void PeakMeter::Run(const InputHistory& history, size_t frames, double* peak) {
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(PIECE, frames - done);
        history.Copy(at_, n, pcm_.data());
        equalizer_->Process(pcm_.data(), out_.data(), n);
        if (peak)
            for (size_t i = 0; i < n * static_cast<size_t>(channels_); ++i)
                *peak = std::max(*peak, static_cast<double>(std::fabs(out_[i])));
        done += n;
        at_ += static_cast<int64_t>(n);
    }
}

std::string ClipNote(const Clipping& clip, const EqSettings& eq) {
    std::string text = std::to_string(clip.samples) + " sample" + (clip.samples == 1 ? "" : "s") +
                       " clipped (" + Share(clip) + ")";
    // The preamplifier scales the output by exp(PREAMP_RATE * level); leave a
    // little room for the dither.
    const double room = 32767.0 / 32768.0 * 0.998;
    if (Matched(eq)) {
        // --target and --curve give decibels measured at the output.
        if (clip.peak <= room) return text + "; lower --target-preamp to avoid it";
        // With a peak of 1.2 and a preamp of 0, the change needed is about -1.6 dB, which gives
        // -2.
        const double preamp =
            std::floor((eq.targetPreampDb + 20.0 * std::log10(room / clip.peak)) * 2.0) / 2.0;
        return text + "; --target-preamp " + FormatNumber(preamp) + " would avoid it";
    }
    // Here the formula would not ask for a lower level, so no number is given.
    if (clip.peak <= room) return text + "; lower --preamp to avoid it";
    const double preamp =
        std::floor((eq.preampDb + std::log(room / clip.peak) / vemo::PREAMP_RATE) * 2.0) / 2.0;
    if (preamp < -MAX_LEVEL_DB)
        return text + "; even --preamp -" + FormatNumber(MAX_LEVEL_DB) +
               " would not avoid it: lower the band levels";
    return text + "; --preamp " + FormatNumber(preamp) + " would avoid it";
}

std::string InputClipNote(const Clipping& clip, double gainDb) {
    std::string text = std::to_string(clip.samples) + " input sample" +
                       (clip.samples == 1 ? "" : "s") + " beyond full scale clipped (" +
                       Share(clip) + ") in the reduction to 16 bits";
    // No finite gain brings an infinite peak within full scale.
    if (!std::isfinite(clip.peak)) return text + "; the input holds infinite samples";
    // Within full scale: x * gain <= 1.
    const double room = 1.0;
    // A peak of 1.5 needs about -3.52 dB, which gives -4.
    const double gain = std::floor((20.0 * std::log10(room / clip.peak)) * 2.0) / 2.0;
    return text + "; --gain " + FormatNumber(gain) + " would avoid it" +
           (gainDb != 0.0 ? " (in place of --gain " + FormatNumber(gainDb) + ")" : "");
}

}  // namespace vemo_eq
