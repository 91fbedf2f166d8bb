// vemo-eq --list: the band layouts and the presets.
#ifndef VEMO_EQ_COMMAND_LIST_H
#define VEMO_EQ_COMMAND_LIST_H

#include "options.h"

namespace vemo_eq {

// Throws Failure (ExitCode::Usage) when given other arguments.
void RunList(const CommandLine& cl);

}  // namespace vemo_eq

#endif
