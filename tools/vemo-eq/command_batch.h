// vemo-eq INPUT... --out-dir DIR: every input into DIR under its own name,
// several at once.
#ifndef VEMO_EQ_COMMAND_BATCH_H
#define VEMO_EQ_COMMAND_BATCH_H

#include <string>
#include <vector>

#include "files/settings.h"

namespace vemo_eq {

// Equalizes every input into `dir`, `jobs` at once. Throws Failure: the
// status of the first input, in the command's order, that failed.
void RunBatch(const std::vector<std::string>& inputs, std::string dir, const EqSettings& eq,
              const FileOptions& options, int jobs);

}  // namespace vemo_eq

#endif
