// How run() cuts a host's block into the chunks the library processes.
#ifndef VEMO_LV2_CHUNKS_H
#define VEMO_LV2_CHUNKS_H

#include <cstdint>

namespace vemo_lv2 {

// Calls body(done, n) for the chunks [done, done + n) of a block of `frames`
// frames, in order, each of `chunk` frames but the last (n >= 1). Counted
// down by the frames left: the frames done, counted up by whole chunks,
// would wrap past 2^32 in a block of more than 2^32 - chunk frames and
// never end.
template <class Body>
void ForEachChunk(uint32_t frames, uint32_t chunk, Body body) {
    for (uint32_t done = 0, left = frames; left > 0;) {
        const uint32_t n = left < chunk ? left : chunk;
        body(done, n);
        done += n;
        left -= n;
    }
}

}  // namespace vemo_lv2

#endif
