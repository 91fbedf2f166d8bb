// The library's contexts for one stream, created the way every vemo-eq run
// creates them, so that a file gives the same bits in any run.
#ifndef VEMO_EQ_EQUALIZER_H
#define VEMO_EQ_EQUALIZER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings.h"

struct VemoContext;

namespace vemo_eq {

class Equalizer {
public:
    // Mono and stereo run one context; more channels run one mono context
    // per channel, created in channel order. The contexts are created on a
    // thread of their own that has drawn no dither before, so their dither
    // tables are the same in every run. Blocks hold at most `maxFrames`
    // frames. Throws Failure (ExitCode::Internal) when the library refuses.
    Equalizer(const EqSettings& eq, int rate, int channels, size_t maxFrames);
    ~Equalizer();
    Equalizer(const Equalizer&) = delete;
    Equalizer& operator=(const Equalizer&) = delete;

    // Equalizes interleaved frames in place (16-bit, saturated); returns the
    // number of samples that saturated.
    size_t Process(int16_t* pcm, size_t frames);
    // Equalizes into floats of full scale 1.0 (never clipped).
    void Process(const int16_t* pcm, float* out, size_t frames);

private:
    int channels_;
    std::vector<VemoContext*> contexts_;
    std::vector<int16_t> mono_;  // one channel of a block (more than two channels)
    std::vector<float> monoOut_;
};

}  // namespace vemo_eq

#endif
