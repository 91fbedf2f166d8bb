// Sample-rate conversion with libsoxr (very high quality), for --resample:
// rates the library does not take are equalized at the nearest rate it
// takes and converted back. The output is then no longer the library's
// bit-exact output.
#ifndef VEMO_EQ_RESAMPLE_H
#define VEMO_EQ_RESAMPLE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "clip.h"
#include "equalizer.h"
#include "pipeline.h"

struct soxr;

namespace vemo_eq {

// The accepted rate a rate is equalized at: 48000 Hz for the 48 kHz family
// (96000, 192000, 64000, 24000, 12000, ...), 44100 Hz for the 44.1 kHz
// family (88200, 176400, 11025, ...), else the nearer of the two.
int EqualizingRate(int rate);

class Resampler {
public:
    // Interleaved floats of `channels` channels from `from` Hz to `to` Hz;
    // converted frames come out in pieces of at most `chunkFrames`. Throws
    // Failure (ExitCode::Internal) when libsoxr refuses.
    Resampler(double from, double to, int channels, size_t chunkFrames);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    using Emit = std::function<void(const float* frames, size_t count)>;
    // Converts `count` frames; hands on what is ready.
    void Push(const float* frames, size_t count, const Emit& emit);
    // The input has ended: hands on the rest.
    void Flush(const Emit& emit);

private:
    void Check(const char* error);

    ::soxr* soxr_ = nullptr;
    int channels_;
    size_t chunk_;
    std::vector<float> out_;
};

// The engine of a run at a rate the library does not take: each block of
// the file goes to the equalizing rate, through the float path, back to the
// file's rate and into the output's sample kind (integers by the one
// rule). The
// conversions round the length at each end; the output keeps the input's
// length exactly. Output blocks come from `pool` and go to `emit`, full
// but for the last.
class ResampledEngine {
public:
    ResampledEngine(Equalizer& equalizer, int rate, int eqRate, int channels, size_t block,
                    size_t eqBlock, SampleKind kind, Clipping& clip, BlockQueue& pool,
                    std::function<void(Block*)> emit);
    // Takes a block of the file's frames and gives it back to `from`.
    void Push(Block* block, BlockQueue& from);
    // The file has ended: hands on the rest.
    void Finish();

private:
    void Equalize(const float* frames, size_t count);
    void Back(const float* frames, size_t count);
    void Flush();

    Equalizer& equalizer_;
    size_t channels_, block_;
    SampleKind kind_;  // of the output blocks
    Clipping& clip_;
    BlockQueue& pool_;
    std::function<void(Block*)> emit_;
    std::unique_ptr<Resampler> up_, down_;
    Resampler::Emit equalize_, back_;
    std::vector<float> toEq_, eqOut_;
    std::vector<int16_t> eqIn_;
    int64_t consumed_ = 0, emitted_ = 0;  // frames at the file's rate
    bool ending_ = false;
    Block* current_ = nullptr;  // the output block being filled
};

}  // namespace vemo_eq

#endif
