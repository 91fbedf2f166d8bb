// Equalizing one opened input into one opened output.
#ifndef VEMO_EQ_EQUALIZE_H
#define VEMO_EQ_EQUALIZE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "failure.h"
#include "settings.h"

namespace vemo_eq {

class Output;
class Source;

// Where a run stands, for progress lines drawn by another thread.
struct JobStatus {
    std::atomic<int64_t> framesDone{0};
    std::atomic<int64_t> framesTotal{0};  // 0: unknown
};

// Equalizes INPUT into OUTPUT ("-" for standard input or output); throws
// Failure.
void EqualizeFile(const std::string& input, const std::string& output, const EqSettings& eq,
                  const FileOptions& options);

// Checks that the input can be equalized into the output (rate, channels,
// levels, format, not the same file), equalizes it and finishes the output
// (Output::Finish); the caller commits it. Notes go to stderr unless
// options.quiet. Throws Failure.
// `tick` (if any) is called on the calling thread now and then.
void EqualizeStream(Source& in, Output& out, const EqSettings& eq, const FileOptions& options,
                    JobStatus* status, const std::function<void()>& tick = {});

}  // namespace vemo_eq

#endif
