// Equalizing one opened input into one opened output: the heart of the
// file pipeline (files.h is its face).
#ifndef VEMO_EQ_EQUALIZE_H
#define VEMO_EQ_EQUALIZE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "events.h"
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

// What ran.
struct RunSummary {
    int64_t frames = 0;  // read and equalized
    int bands = 0;       // the bands that ran
};

// Checks that the input can be equalized into the output (rate, channels,
// levels, format, not the same file), equalizes it and finishes the output
// (Output::Finish); the caller commits it. Notes and the levels line go to
// `events` (notes not with options.quiet); `status` (if any) follows the
// run for another thread. Throws Failure.
RunSummary EqualizeStream(Source& in, Output& out, const EqSettings& eq, const FileOptions& options,
                          const FileEvents& events, JobStatus* status = nullptr);

// Opens INPUT and OUTPUT ("-": standard input or output), equalizes and
// commits. Throws Failure.
RunSummary EqualizeFile(const std::string& input, const std::string& output, const EqSettings& eq,
                        const FileOptions& options, const FileEvents& events = {});

}  // namespace vemo_eq

#endif
