// vemo-eq --list: the band layouts and the presets.
#ifndef VEMO_EQ_COMMAND_LIST_H
#define VEMO_EQ_COMMAND_LIST_H

namespace vemo_eq {

void RunList();

}  // namespace vemo_eq

#endif
