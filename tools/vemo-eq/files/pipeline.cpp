#include "pipeline.h"

#include <algorithm>
#include <cstring>

namespace vemo_eq {

// Hands block pointers from thread to thread through a ring under one mutex, stores float output
// in a block's own sample form, and keeps recent input in a second ring addressed by absolute
// frame number. The queue passes pointers on and never frees a block. Push does not test for a
// full ring, so the capacity has to cover every block that can be queued at once.
void BlockQueue::Push(Block* block) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ring_[(head_ + count_) % ring_.size()] = block;
        ++count_;
    }
    ready_.notify_one();
}

Block* BlockQueue::Pop() {
    std::unique_lock<std::mutex> guard(lock_);
    ready_.wait(guard, [this] { return count_ > 0 || closed_ || cancelled_; });
    // Cancel abandons blocks still queued, while after Close the remaining ones are handed out
    // first and nullptr follows when count_ reaches 0.
    if (cancelled_ || count_ == 0) return nullptr;
    Block* block = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return block;
}

void BlockQueue::Close() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
    }
    ready_.notify_all();
}

void BlockQueue::Cancel() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        cancelled_ = true;
    }
    ready_.notify_all();
}

void StoreOutput(const float* samples, size_t n, Block* block, size_t at, Clipping* clip) {
    switch (block->kind) {
        case SampleKind::Pcm16: FloatsTo16(samples, block->pcm.data() + at, n, clip); break;
        case SampleKind::Pcm24:
        case SampleKind::Pcm32:
            FloatsToIntegers(samples, block->ints.data() + at, n, IntegerBits(block->kind), clip);
            break;
        default:
            std::copy(samples, samples + n,
                      block->floats.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

void InputHistory::Append(const int16_t* pcm, size_t frames) {
    const size_t ch = static_cast<size_t>(channels_);
    while (frames > 0) {
        const size_t at = static_cast<size_t>(written_ % static_cast<int64_t>(frames_));
        // Stops at the end of the ring and wraps on the next pass: with 10 ring frames and
        // written_ at 8, appending 5 writes 2 at index 8, then 3 at index 0.
        const size_t n = std::min(frames, frames_ - at);
        std::memcpy(&ring_[at * ch], pcm, n * ch * sizeof(int16_t));
        pcm += n * ch;
        frames -= n;
        written_ += static_cast<int64_t>(n);
    }
}

void InputHistory::Copy(int64_t from, size_t count, int16_t* out) const {
    const size_t ch = static_cast<size_t>(channels_);
    while (count > 0) {
        const size_t at = static_cast<size_t>(from % static_cast<int64_t>(frames_));
        const size_t n = std::min(count, frames_ - at);
        std::memcpy(out, &ring_[at * ch], n * ch * sizeof(int16_t));
        out += n * ch;
        count -= n;
        from += static_cast<int64_t>(n);
    }
}

}  // namespace vemo_eq
