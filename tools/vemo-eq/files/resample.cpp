/*
 * Runs a file through the equalizer at another sample rate and brings it back to its own. Input
 * blocks become floats, go through up_ into Equalize, from there through down_ into Back, which
 * fills output blocks from the pool and emits them. The stages are chained by callbacks, so one
 * Push drives the whole path on the calling thread. Frame counts taken in and given out are
 * compared at the end, and Finish has to come after the last Push.
 */
#include "resample.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "design/band_table.h"
#include "failure.h"
#include "interface/sample_quantize.h"

namespace vemo_eq {

// The rate must be positive, as it is used as a divisor and in a logarithm. 22050 divides 44100
// but not 48000, so it is equalized at 44100; 32000 fits neither family and is nearer to 44100 by
// ratio.
int EqualizingRate(int rate) {
    // A rate of a family: a multiple or a whole fraction of its base.
    const auto family = [rate](int base) { return rate % base == 0 || base % rate == 0; };
    int base = 44100;
    if (family(48000) && !family(44100))
        base = 48000;
    else if (family(44100) && !family(48000))
        base = 44100;
    else if (std::fabs(std::log(rate / 48000.0)) < std::fabs(std::log(rate / 44100.0)))
        base = 48000;
    // The base, twice or four times it: the lowest that keeps the file's
    // whole band, or the highest.
    int eqRate = base;
    while (eqRate < rate && vemo::IsLayerSampleRate(2 * eqRate)) eqRate *= 2;
    return eqRate;
}

Resampler::Resampler(double from, double to, int channels, size_t chunkFrames)
    : channels_(channels), chunk_(chunkFrames), out_(chunkFrames * static_cast<size_t>(channels)) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_ = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
    if (!soxr_ || error) {
        // The destructor does not run for an object whose constructor throws, so a handle that
        // came with an error is released here.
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
        // libsoxr may take part of the input or fill the chunk before it has handed over
        // everything, so both counts steer the loop. A full chunk means more may be waiting, even
        // with all input used.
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
        // A null input tells libsoxr that the stream has ended, so it releases the frames its
        // filter still holds.
        Check(soxr_process(soxr_, nullptr, 0, nullptr, out_.data(), chunk_, &made));
        if (made == 0) return;
        emit(out_.data(), made);
    }
}

// The two callbacks capture this, so the object must stay at its address. eqBlock caps the pieces
// up_ hands to Equalize and therefore sizes eqIn_ and eqOut_; a pushed block may hold at most
// `block` frames, the size of toEq_.
ResampledEngine::ResampledEngine(Equalizer& equalizer, int rate, int eqRate, int channels,
                                 size_t block, size_t eqBlock, SampleKind kind, Clipping& clip,
                                 BlockQueue& pool, std::function<void(Block*)> emit)
    : equalizer_(equalizer),
      channels_(static_cast<size_t>(channels)),
      block_(block),
      kind_(kind),
      clip_(clip),
      pool_(pool),
      emit_(std::move(emit)),
      up_(std::make_unique<Resampler>(rate, eqRate, channels, eqBlock)),
      down_(std::make_unique<Resampler>(eqRate, rate, channels, block)),
      equalize_([this](const float* frames, size_t count) { Equalize(frames, count); }),
      back_([this](const float* frames, size_t count) { Back(frames, count); }),
      toEq_(block * channels_),
      eqOut_(eqBlock * channels_),
      eqIn_(eqBlock * channels_) {}

void ResampledEngine::Push(Block* b, BlockQueue& from) {
    for (size_t i = 0; i < b->frames * channels_; ++i)
        toEq_[i] = static_cast<float>(b->pcm[i]) * (1.0f / 32768.0f);
    const size_t n = b->frames;
    // The samples are copied by now, so the block goes back before the slow work. Another thread
    // may refill it at once, which is why its frame count was read first.
    from.Push(b);
    consumed_ += static_cast<int64_t>(n);
    up_->Push(toEq_.data(), n, equalize_);
}

void ResampledEngine::Finish() {
    // The order matters: the last frames out of up_ still pass through the equalizer into down_,
    // which can be drained only after that.
    up_->Flush(equalize_);
    ending_ = true;
    down_->Flush(back_);
    const std::vector<float> silence(block_ * channels_, 0.0f);
    while (emitted_ < consumed_) {
        // Makes up a shortfall with silence: 10000 frames consumed and 9990 emitted add one piece
        // of 10. A surplus is cut in Back once ending_ is set.
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(block_), consumed_ - emitted_));
        Back(silence.data(), n);
    }
    Flush();
}

void ResampledEngine::Equalize(const float* frames, size_t count) {
    for (size_t i = 0; i < count * channels_; ++i) eqIn_[i] = vemo::QuantizeFloatSample(frames[i]);
    equalizer_.Process(eqIn_.data(), eqOut_.data(), count);
    down_->Push(eqOut_.data(), count, back_);
}

void ResampledEngine::Back(const float* frames, size_t count) {
    if (ending_)
        count = static_cast<size_t>(
            std::max<int64_t>(0, std::min<int64_t>(count, consumed_ - emitted_)));
    emitted_ += static_cast<int64_t>(count);
    const size_t ch = channels_;
    for (size_t at = 0; at < count;) {
        if (!current_) {
            current_ = pool_.Pop();
            if (!current_) Fail(ExitCode::Internal, "stopped");
            current_->frames = 0;
            current_->kind = kind_;
        }
        // A piece may straddle two output blocks: with 4000 of 4096 frames held, 200 new ones
        // split into 96 and 104.
        const size_t n = std::min(count - at, block_ - current_->frames);
        StoreOutput(frames + at * ch, n * ch, current_, current_->frames * ch, &clip_);
        clip_.total += static_cast<int64_t>(n * ch);
        current_->frames += n;
        at += n;
        if (current_->frames == block_) Flush();
    }
}

void ResampledEngine::Flush() {
    if (current_ && current_->frames > 0)
        emit_(current_);
    else if (current_)
        pool_.Push(current_);
    current_ = nullptr;
}

}  // namespace vemo_eq
