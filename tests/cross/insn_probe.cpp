// Runs the engine over a given number of frames and nothing else of note, so
// that an instruction count of the whole process, taken at two frame counts,
// gives the engine's instructions per frame (tests/cross/insn_count.sh).
//
//   vemo_insn_probe ENGINE BANDS CHANNELS OUTPUT FRAMES
//
// ENGINE: "plain" (the reference frame loop) or "active" (VemoDo and
// VemoDo_Float, with the kernel the library chose). OUTPUT: int16 or float.
// The input is one block of noise, made once; the frames run through it in
// calls of at most BLOCK frames, so the cost of the input does not grow with
// FRAMES. The int16 output overwrites its input, so each of those calls
// first copies the block back (a memcpy of 2 or 4 bytes a frame, well under
// one instruction a frame). Prints the active kernel's name on standard
// error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/fast_engine.h"
#include "vemo.h"

namespace {

constexpr int BLOCK = 1024;  // frames per call

int Usage() {
    std::fprintf(stderr, "usage: vemo_insn_probe plain|active BANDS 1|2 int16|float FRAMES\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return Usage();
    const bool plain = std::strcmp(argv[1], "plain") == 0;
    const bool toFloat = std::strcmp(argv[4], "float") == 0;
    const int bands = std::atoi(argv[2]);
    const int channels = std::atoi(argv[3]);
    const long frames = std::atol(argv[5]);
    if ((!plain && std::strcmp(argv[1], "active") != 0) ||
        (!toFloat && std::strcmp(argv[4], "int16") != 0) || frames < 0)
        return Usage();
    VemoContext* ctx = VemoInit(bands, 44100, channels, 4);
    if (ctx == nullptr) return Usage();

    std::vector<int16_t> input(static_cast<size_t>(BLOCK) * channels);
    unsigned state = 1;
    for (int16_t& s : input) {
        state = state * 1103515245u + 12345u;
        s = static_cast<int16_t>((state >> 16) & 0x3FFF) - 0x2000;
    }
    std::vector<int16_t> work(input);
    std::vector<float> out(input.size());
    for (long done = 0; done < frames; done += BLOCK) {
        const int n = frames - done < BLOCK ? static_cast<int>(frames - done) : BLOCK;
        const int bytes = n * channels * static_cast<int>(sizeof(int16_t));
        if (toFloat && plain)
            vemo::ProcessToFloat(ctx, input.data(), out.data(), bytes, channels);
        else if (toFloat)
            VemoDo_Float(ctx, input.data(), out.data(), bytes);
        else {
            std::memcpy(work.data(), input.data(), static_cast<size_t>(bytes));
            if (plain)
                vemo::ProcessInt16(ctx, work.data(), bytes, channels);
            else
                VemoDo(ctx, work.data(), bytes);
        }
    }
    std::fprintf(stderr, "active kernel: %s\n", vemo::KernelName(vemo::ActiveKernel()));
    VemoUninit(ctx);
    return 0;
}
