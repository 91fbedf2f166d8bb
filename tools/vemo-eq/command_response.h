// vemo-eq response: the measured response as SVG and/or CSV.
#ifndef VEMO_EQ_COMMAND_RESPONSE_H
#define VEMO_EQ_COMMAND_RESPONSE_H

#include "options.h"

namespace vemo_eq {

// Throws Failure.
void RunResponse(const CommandLine& cl);

}  // namespace vemo_eq

#endif
