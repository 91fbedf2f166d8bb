// A context's stream on its own: what processing advances (and creation
// sets), saved to bytes and loaded again, or started again, so that an
// equalizer can be copied, pickled and reset mid-stream with the bits it
// would have given.
#ifndef VEMO_PYTHON_STREAM_H
#define VEMO_PYTHON_STREAM_H

#include <string>

struct VemoContext;

namespace vemo_py {

// The slot index, the dither position and table, and the filter memory of
// every band and channel, as bytes that read the same on every platform
// (little-endian floats).
std::string SaveStream(const VemoContext& ctx);

// Loads what SaveStream gave into a context made for the same settings;
// false, changing nothing, when the bytes are not such a stream.
bool LoadStream(VemoContext* ctx, const std::string& bytes);

// Starts the stream again as at creation: filter memory zero, the slots
// and the dither position rewound; the dither table (drawn at creation)
// stays.
void RestartStream(VemoContext* ctx);

}  // namespace vemo_py

#endif
