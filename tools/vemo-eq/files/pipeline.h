// The pieces of the reader -> engine -> writer pipeline that equalizes a
// file on three threads: blocks of fixed size allocated once, queues of
// them between the threads, and the recent input kept for measurements.
#ifndef VEMO_EQ_PIPELINE_H
#define VEMO_EQ_PIPELINE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "samples.h"

namespace vemo_eq {

// One block of audio on its way through the pipeline.
struct Block {
    std::vector<int16_t> pcm;   // 16-bit samples, interleaved: the input, or the 16-bit output
    std::vector<float> floats;  // the float output (full scale 1.0)
    std::vector<int32_t> ints;  // 24- or 32-bit output, left-justified
    size_t frames = 0;          // frames held
    SampleKind kind = SampleKind::Pcm16;  // what the block holds: pcm, floats or ints
    bool engines = false;                 // belongs to the engine's own pool
};

// Stores `n` samples of float output (full scale 1.0) into `block` from
// sample `at` on, in the form of its kind (floats as they are, integers by
// the one rule, counted in `clip` where they saturate).
void StoreOutput(const float* samples, size_t n, Block* block, size_t at, Clipping* clip);

// A queue of blocks between two threads. It never holds more blocks than
// exist, so Push never waits; Pop waits for a block.
class BlockQueue {
public:
    explicit BlockQueue(size_t capacity) : ring_(capacity) {}
    void Push(Block* block);
    // The next block; nullptr once the queue is closed and empty, or
    // cancelled.
    Block* Pop();
    // No more blocks will come.
    void Close();
    // A stage failed: everybody stops.
    void Cancel();

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::vector<Block*> ring_;
    size_t head_ = 0, count_ = 0;
    bool closed_ = false, cancelled_ = false;
};

// The last frames that went into the equalizer, for measuring what a block
// would have given without saturation. One thread appends, another reads
// an older part: the ring is large enough that the two never meet.
class InputHistory {
public:
    InputHistory(size_t frames, int channels)
        : ring_(frames * static_cast<size_t>(channels)), frames_(frames), channels_(channels) {}
    void Append(const int16_t* pcm, size_t frames);
    // Frames [from, from + count) of the stream into `out`; from must be
    // within the last frames() frames appended.
    void Copy(int64_t from, size_t count, int16_t* out) const;
    size_t frames() const { return frames_; }

private:
    std::vector<int16_t> ring_;
    size_t frames_;
    int channels_;
    int64_t written_ = 0;
};

}  // namespace vemo_eq

#endif
