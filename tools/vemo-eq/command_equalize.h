// vemo-eq [options] INPUT OUTPUT, or INPUT... --out-dir DIR.
#ifndef VEMO_EQ_COMMAND_EQUALIZE_H
#define VEMO_EQ_COMMAND_EQUALIZE_H

#include "options.h"

namespace vemo_eq {

// Throws Failure.
void RunEqualize(const CommandLine& cl);

}  // namespace vemo_eq

#endif
