// Sample-rate conversion with libsoxr (very high quality), for --resample:
// rates the library does not take are equalized at the nearest rate it
// takes and converted back. The output is then no longer the library's
// bit-exact output.
#ifndef VEMO_EQ_RESAMPLE_H
#define VEMO_EQ_RESAMPLE_H

#include <cstddef>
#include <functional>
#include <vector>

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

}  // namespace vemo_eq

#endif
