// The public header compiles alone as C++ and declares C linkage.
#include "vemo.h"

#include <type_traits>

static_assert(std::is_same<decltype(&VemoInit), VemoContext* (*)(int, int, int, int)>::value,
              "VemoInit signature");
static_assert(VEMO_VERSION ==
                  VEMO_VERSION_MAJOR * 10000 + VEMO_VERSION_MINOR * 100 + VEMO_VERSION_PATCH,
              "version macros");
int vemo_header_cxx_version() { return VEMO_VERSION; }
