// The commands of vemo-eq besides equalizing one file. Each throws Failure.
#ifndef VEMO_EQ_COMMANDS_H
#define VEMO_EQ_COMMANDS_H

#include <string>
#include <vector>

#include "cli.h"
#include "options.h"

namespace vemo_eq {

// vemo-eq response: the measured response as SVG and/or CSV.
void RunResponse(const CommandLine& cl);
// vemo-eq demo: a test signal, its equalized version, the response and a
// few measured numbers.
void RunDemo(const CommandLine& cl);
// vemo-eq INPUT... --out-dir DIR: every input into DIR, `jobs` at once.
void RunBatch(const std::vector<std::string>& inputs, std::string dir, const EqSettings& eq,
              const FileOptions& options, int jobs);

}  // namespace vemo_eq

#endif
