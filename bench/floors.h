// Floors of the block kernels' speed, for the benchmark's table.
#ifndef VEMO_BENCH_FLOORS_H
#define VEMO_BENCH_FLOORS_H

#include "engine/fast_engine.h"

namespace vemo_bench {

// Whether this processor runs the add-pipe floor of the kernel's
// instruction set (AVX2 and AVX-512 here).
bool AddPipeFloorAvailable(vemo::Kernel kernel);

// Runs the add-pipe work of `frames` frames (a multiple of 8) of 10 or 31
// bands, mono or stereo; the result only keeps the work from being
// optimized away (-1: no such layout or instruction set here).
double RunAddPipeFloor(vemo::Kernel kernel, int bands, int channels, int frames);

}  // namespace vemo_bench

#endif
