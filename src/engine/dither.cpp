#include <cstdint>

#include "engine.h"

namespace vemo {

// The generator's state lives in the static thread-local block that every
// thread gets when it starts (initial-exec), also in a copy of the library
// that a host loads at run time (a plugin, a Python module): there the
// default model would allocate each thread's copy on its first creation,
// behind the caller's back, and a C library that cannot get the memory
// ends the process instead of letting the creation be refused.
#if defined(__ELF__) && defined(__GNUC__)
#define VEMO_STATIC_TLS __attribute__((tls_model("initial-exec")))
#else
#define VEMO_STATIC_TLS
#endif

namespace {
// Linear congruential generator, one per thread so that streams created on
// different threads never shift each other's dither.
thread_local uint32_t tDitherState VEMO_STATIC_TLS = 1;
}  // namespace

int NextDitherDraw() {
    tDitherState = tDitherState * 214013u + 2531011u;
    return static_cast<int>((tDitherState >> 16) & 0x7FFFu);
}

void RestartDitherGenerator() { tDitherState = 1; }

}  // namespace vemo
