#include <cstdint>

#include "engine.h"

namespace vemo {

namespace {
// Linear congruential generator, one per thread so that streams created on
// different threads never shift each other's dither.
thread_local uint32_t tDitherState = 1;
}  // namespace

int NextDitherDraw() {
    tDitherState = tDitherState * 214013u + 2531011u;
    return static_cast<int>((tDitherState >> 16) & 0x7FFFu);
}

void RestartDitherGenerator() { tDitherState = 1; }

}  // namespace vemo
