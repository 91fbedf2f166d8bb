/*
 * Remembers, for descriptors 0 to 2, which were marked; other numbers are ignored or unmarked.
 */
#include "standard.h"

#include <atomic>

namespace vemo_eq {

namespace {
std::atomic<bool> gClosed[3] = {{false}, {false}, {false}};
}

void MarkStartedClosed(int fd) {
    if (fd >= 0 && fd <= 2) gClosed[fd] = true;
}

bool StartedClosed(int fd) { return fd >= 0 && fd <= 2 && gClosed[fd]; }

}  // namespace vemo_eq
