// Saturated samples in the 16-bit output: how many, and the peak they would
// have had, for one note with a preamplifier level that avoids them.
#ifndef VEMO_EQ_CLIP_H
#define VEMO_EQ_CLIP_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "equalizer.h"
#include "pipeline.h"
#include "samples.h"
#include "settings.h"

namespace vemo_eq {

// Frames of input before a saturated block that the peak meter runs first
// to give its filters their memory (the slowest band has decayed by 40 dB).
constexpr size_t WARM_FRAMES = 16384;

// The peak that saturated blocks would have had: the float path of contexts
// with the same settings, run again over them. Started WARM_FRAMES frames
// before the first of them (the filters' memory), it follows on over gaps
// shorter than that, so it runs each frame at most once and starts again
// only after a longer gap: at most about twice the engine's work on a file
// that clips everywhere, next to nothing on one that clips now and then.
class PeakMeter {
public:
    PeakMeter(const EqSettings& eq, int rate, int channels)
        : eq_(eq), rate_(rate), channels_(channels) {}

    // The peak of frames [from, from + frames) of the stream (full scale
    // 1.0); `history` holds them and the WARM_FRAMES frames before.
    double Measure(const InputHistory& history, int64_t from, size_t frames);

private:
    static constexpr size_t PIECE = 4096;

    void Run(const InputHistory& history, size_t frames, double* peak);

    const EqSettings& eq_;
    int rate_, channels_;
    std::unique_ptr<Equalizer> equalizer_;
    int64_t at_ = 0;  // the next frame the meter's contexts expect
    std::vector<int16_t> pcm_;
    std::vector<float> out_;
};

// "1832 samples clipped (0.02%); --preamp -4 would avoid it"
std::string ClipNote(const Clipping& clip, const EqSettings& eq);
// Float input beyond full scale, saturated by the reduction to 16 bits
// (peak before any gain): "... --gain -3.5 would avoid it".
std::string InputClipNote(const Clipping& clip, double gainDb);

}  // namespace vemo_eq

#endif
