// Planning many files in one run: the output each input is written to, and
// the pairs that must not run because their outputs clash, before anything
// is written.
#ifndef VEMO_EQ_BATCH_PLAN_H
#define VEMO_EQ_BATCH_PLAN_H

#include <string>
#include <vector>

namespace vemo_eq {

// One input of a batch and the output it is written to.
struct BatchJob {
    std::string input, output;
};

// A job refused up front, and why (one line naming the files).
struct BatchClash {
    size_t job;  // index into the jobs
    std::string reason;
};

// Every input into `dir` under its own name, with the extension of the
// format name `format` when one is given ("" keeps the name), in the
// inputs' order. `dir` loses its trailing slashes.
std::vector<BatchJob> OutputsInFolder(const std::vector<std::string>& inputs, std::string dir,
                                      const std::string& format);

// The jobs whose outputs clash: an output name given twice, two output
// names that differ only in case (A to Z; one file where case is ignored),
// an output that is another job's input, two outputs that are one file
// through a link. Each clash names the later job of the pair; a job may
// appear more than once. Reads the filesystem (stat), writes nothing; the
// jobs may name outputs in any folders.
std::vector<BatchClash> FindClashes(const std::vector<BatchJob>& jobs);

}  // namespace vemo_eq

#endif
