// What the matching benchmarks share to run peers on an impulse: the float
// WAV impulse they are given and the response read back from their output,
// and the numbers and widths their command lines take.
#ifndef VEMO_BENCH_PEER_AUDIO_H
#define VEMO_BENCH_PEER_AUDIO_H

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vemo_bench {

constexpr double IMPULSE_LEVEL = 0.1;  // full scale 1.0; room for +12 dB lifts

inline std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Bandwidth in Hz of a band `octaves` wide around `hz`.
inline double WidthHz(double hz, double octaves) {
    return hz * (std::exp2(octaves / 2) - std::exp2(-octaves / 2));
}

inline bool WriteImpulse(const std::string& path, int rate, int length) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> x(static_cast<size_t>(length), 0.0f);
    x[0] = static_cast<float>(IMPULSE_LEVEL);
    const bool ok = sf_writef_float(f, x.data(), length) == length;
    sf_close(f);
    return ok;
}

// The first channel of a float output, back in units of the impulse.
inline bool ReadResponse(const std::string& path, std::vector<double>* h) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    std::vector<double> x(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_readf_double(f, x.data(), info.frames);
    sf_close(f);
    h->assign(static_cast<size_t>(info.frames), 0.0);
    for (size_t n = 0; n < h->size(); ++n)
        (*h)[n] = x[n * static_cast<size_t>(info.channels)] / IMPULSE_LEVEL;
    return !h->empty();
}

}  // namespace vemo_bench

#endif
