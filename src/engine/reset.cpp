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

bool ClearFilterMemoryIfNotFinite(VemoContext* ctx) {
    // Enough to look at the newest output of every recursion that runs, the
    // slot `prev` of the frame processed last: a non-finite input makes that
    // frame's output non-finite (inf times a coefficient, or times a zero
    // one, is inf or NaN), and a non-finite output makes every later one
    // non-finite (gamma multiplies it), so memory that holds an infinity or
    // a NaN anywhere holds one there. The memory is finite before each call
    // (it starts zero and this runs after every call).
    // A float is infinite or NaN when its exponent bits are all set: adding
    // one to the exponent field then carries into the top bit.
    uint32_t carries = 0;
    for (int b = 0; b < ctx->bandCount; ++b) {
        for (int ch = 0; ch < ctx->channels; ++ch) {
            uint32_t u;
            std::memcpy(&u, &ctx->history[b][ch].y[ctx->prev], sizeof u);
            carries |= (u & 0x7F800000u) + 0x00800000u;
        }
    }
    if ((carries & 0x80000000u) == 0) return false;
    ClearFilterMemory(ctx);
    return true;
}

}  // namespace vemo
