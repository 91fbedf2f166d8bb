// The demo's test signal: a chord with a little noise.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "atomic_file.h"
#include "cli.h"

namespace vemo_eq {

// Computes the whole chord in memory, then writes it as a 16-bit WAV file through the descriptor
// of an AtomicFile. Commit is reached only when the frames were written and libsndfile closed
// without error; a failure before that throws.
void WriteDemoSignal(const std::string& path, int rate, int channels, double seconds) {
    const double pi = 3.14159265358979323846;
    // An A major chord over a low A, each note with two overtones.
    const double notes[] = {55.0, 110.0, 220.0, 277.18, 329.63, 440.0};
    const int frames = static_cast<int>(seconds * rate);
    const double fade = 0.05 * rate;
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    uint32_t seed = 12345;
    for (int f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        double v = 0.0;
        for (double hz : notes)
            for (int h = 1; h <= 3; ++h) v += std::sin(2.0 * pi * hz * h * t) / (h * h);
        // Fades in and out over 0.05 s: at 8000 Hz that is 400 frames, so frame 100 gets 0.25.
        const double envelope = std::min(1.0, std::min(f, frames - 1 - f) / fade);
        for (int ch = 0; ch < channels; ++ch) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 1200.0;
            const double s = envelope * (v * 1100.0 + noise);
            pcm[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                static_cast<int16_t>(std::lrint(s));
        }
    }

    AtomicFile file(path);
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // SF_FALSE keeps sf_close from closing the descriptor, which belongs to `file` and is still
    // needed for Commit.
    SNDFILE* out = sf_open_fd(file.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!out) Fail(kExitOutput, path + ": cannot be written (" + std::string(sf_strerror(nullptr)) + ")");
    const sf_count_t written = sf_writef_short(out, pcm.data(), frames);
    // Copied before sf_close, which frees the handle the message is read from.
    const std::string why = sf_strerror(out);
    const int closed = sf_close(out);
    if (written != frames || closed != 0) Fail(kExitOutput, path + ": write failed: " + why);
    file.Commit();
}

}  // namespace vemo_eq
