/*
 * Picks the rate to equalize at, and wraps one libsoxr stream that converts interleaved floats.
 * Push may be called many times, then Flush once to drain what the filter still holds. Both fill
 * the same out_ buffer, so the frames given to emit are overwritten by the next step and must be
 * used or copied before it returns.
 */
#include "resample.h"

#include <soxr.h>

#include <cmath>
#include <string>

#include "cli.h"

namespace vemo_eq {

int EqualizingRate(int rate) {
    // A rate of a family: a multiple or a whole fraction of its base.
    const auto family = [rate](int base) { return rate % base == 0 || base % rate == 0; };
    if (family(48000) && !family(44100)) return 48000;
    if (family(44100) && !family(48000)) return 44100;
    // Reached by a rate of neither family, or of both. Distance is a ratio, not a difference in
    // Hz: 32000 is 0.41 from 48000 and 0.32 from 44100 in logs, so it gets 44100.
    return std::fabs(std::log(rate / 48000.0)) < std::fabs(std::log(rate / 44100.0)) ? 48000
                                                                                     : 44100;
}

Resampler::Resampler(double from, double to, int channels, size_t chunkFrames)
    : channels_(channels), chunk_(chunkFrames), out_(chunkFrames * static_cast<size_t>(channels)) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_ = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
    if (!soxr_ || error) {
        // Fail throws out of the constructor, so the destructor will not run and the handle must
        // be freed here.
        if (soxr_) soxr_delete(soxr_);
        soxr_ = nullptr;
        Fail(ExitCode::Internal,
             std::string("libsoxr cannot convert the rate: ") + soxr_strerror(error));
    }
}

Resampler::~Resampler() {
    if (soxr_) soxr_delete(soxr_);
}

void Resampler::Check(const char* error) {
    if (error) Fail(ExitCode::Internal, std::string("libsoxr failed: ") + error);
}

void Resampler::Push(const float* frames, size_t count, const Emit& emit) {
    size_t used = 0;
    for (;;) {
        size_t taken = 0, made = 0;
        Check(soxr_process(soxr_, frames + used * static_cast<size_t>(channels_), count - used,
                           &taken, out_.data(), chunk_, &made));
        used += taken;
        if (made > 0) emit(out_.data(), made);
        // Done when all input is in and nothing more was ready.
        if (used == count && made < chunk_) return;
    }
}

void Resampler::Flush(const Emit& emit) {
    for (;;) {
        size_t made = 0;
        // A null input tells libsoxr that the stream has ended.
        Check(soxr_process(soxr_, nullptr, 0, nullptr, out_.data(), chunk_, &made));
        if (made == 0) return;
        emit(out_.data(), made);
    }
}

}  // namespace vemo_eq
