// Prints one checksum of the level maps over a sample of every float level
// below 2048 dB in magnitude: every 256th float of each sign, subnormals
// included, as a band level and as a preamplifier level (and 20 dB below
// it, where the preamplifier map's argument is small). Built for Linux
// against the library's objects and for Windows with the DLL's math
// wrappers; the Windows programs under Wine must print the Linux checksum.
//
// The maps are where a last-bit difference in exp shows: the band map
// subtracts a constant from a product close to it, so for levels near 0 dB
// one step of exp's result is a visible step of the float factor.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "golden_cases.h"
#include "interface/level_maps.h"

namespace {

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

int main() {
#if defined(_WIN32) && (defined(__i386__) || defined(__x86_64__))
    // 64-bit x87 precision, as on a mingw-w64 program's main thread: the
    // control word under which mingw-w64's exp disagrees most with glibc's
    // for small levels. The DLL's wrappers must make it irrelevant.
    const unsigned short cw = 0x037F;
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
#endif
    golden::Fnv1a hash;
    uint64_t levels = 0;
    const uint32_t limit = 0x45000000u;  // 2048.0f
    for (uint32_t sign = 0; sign < 2; ++sign) {
        for (uint32_t bits = 0; bits < limit; bits += 256) {
            const uint32_t u = (sign << 31) | bits;
            float v;
            std::memcpy(&v, &u, sizeof v);
            const double level = v;
            hash.U32(Bits(vemo::BandFactor(level)));
            hash.U32(Bits(vemo::PreampFactor(level)));
            hash.U32(Bits(vemo::PreampFactor(level - 20.0)));
            ++levels;
        }
    }
    std::printf("level maps over %llu levels: %016llx\n", (unsigned long long)levels,
                (unsigned long long)hash.Value());
    return 0;
}
