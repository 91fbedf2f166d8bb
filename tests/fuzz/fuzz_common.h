// What the fuzz targets share: the failed-check report and the settings
// byte that ends the inputs of the targets reading audio files.
#ifndef VEMO_FUZZ_COMMON_H
#define VEMO_FUZZ_COMMON_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vemo_fuzz {

// Prints the check that failed, where, with two values that show why, and
// aborts.
[[noreturn]] inline void Fail(const char* file, int line, const char* what, long long a,
                              long long b) {
    std::fprintf(stderr, "%s:%d: vemo fuzz check failed: %s (%lld, %lld)\n", file, line, what, a,
                 b);
    std::abort();
}

// The settings byte at the end of an audio-file input (not part of the
// file): bits 0-1 the block size, 2-3 the band count, 4 float output, 5-7
// the preset plus one.
struct FileSettings {
    int blockFrames;
    int bands;
    bool floatOutput;
    int preset;  // -1 to 6, given as it is (5 and 6 are no preset: flat)
};

inline FileSettings DecodeFileSettings(uint8_t byte) {
    static const int BLOCKS[] = {4096, 1, 7, 256};
    static const int BANDS[] = {10, 15, 25, 31};
    return {BLOCKS[byte & 3], BANDS[(byte >> 2) & 3], (byte & 0x10) != 0, (byte >> 5) - 1};
}

}  // namespace vemo_fuzz

// Fails, naming the condition and showing a and b, when cond is false.
#define CHECK(cond, a, b)                                                  \
    do {                                                                   \
        if (!(cond)) vemo_fuzz::Fail(__FILE__, __LINE__, #cond, (a), (b)); \
    } while (0)

#endif
