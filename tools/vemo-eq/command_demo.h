// vemo-eq demo: a test signal, its equalized version, the response and a
// few measured numbers.
#ifndef VEMO_EQ_COMMAND_DEMO_H
#define VEMO_EQ_COMMAND_DEMO_H

#include "options.h"

namespace vemo_eq {

// Throws Failure.
void RunDemo(const CommandLine& cl);

}  // namespace vemo_eq

#endif
