#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine.h"

namespace vemo {

void ClearFilterMemory(VemoContext* ctx) {
    for (auto& band : ctx->history) {
        for (BandHistory& h : band) {
            for (int i = 0; i < 3; ++i) {
                h.x[i] = 0.0f;
                h.y[i] = 0.0f;
            }
        }
    }
}

void ResetFilterState(VemoContext* ctx) {
    ClearFilterMemory(ctx);
    // Small values around zero (-2..1) keep the recursions out of denormals.
    for (float& d : ctx->dither) d = static_cast<float>(NextDitherDraw() % 4 - 2);
    ctx->ditherPos = 0;
}

bool ClearFilterMemoryIfBeyondBound(VemoContext* ctx) {
    // Every slot of every band that runs, both channels (a mono context's
    // second channel stays zero), read as bits; dead slots (the oldest input
    // and output, which the next frame overwrites) hold values of the stream
    // too, within the same bound. Without its sign a float's bits order as
    // its magnitude, infinities and NaNs above every finite value; both are
    // below 2^31, so bound - magnitude wraps, setting the top bit, exactly
    // when the magnitude is beyond the bound. Plain integer operations over
    // a band's twelve words at a time, which compilers vectorize.
    constexpr int BAND_WORDS = MAX_CHANNELS * 6;
    static_assert(sizeof ctx->history[0] == BAND_WORDS * sizeof(uint32_t), "no padding");
    uint32_t bound;
    std::memcpy(&bound, &MEMORY_BOUND, sizeof bound);
    const int bands = ctx->bandCount < 0           ? 0
                      : ctx->bandCount < MAX_BANDS ? ctx->bandCount
                                                   : MAX_BANDS;
    uint32_t beyond[BAND_WORDS] = {};
    for (int b = 0; b < bands; ++b) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(ctx->history[b]);
        for (int i = 0; i < BAND_WORDS; ++i) {
            uint32_t u;
            std::memcpy(&u, bytes + i * sizeof u, sizeof u);
            beyond[i] |= bound - (u & 0x7FFFFFFFu);
        }
    }
    uint32_t any = 0;
    for (uint32_t w : beyond) any |= w;
    if ((any & 0x80000000u) == 0) return false;
    ClearFilterMemory(ctx);
    return true;
}

}  // namespace vemo
