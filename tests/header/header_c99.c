/* The public header compiles alone as strict C99. */
#include "vemo.h"

int vemo_header_c99_version(void) { return VEMO_VERSION; }
