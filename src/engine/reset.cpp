#include "engine.h"

namespace vemo {

void ResetFilterState(VemoContext* ctx) {
    for (auto& band : ctx->history) {
        for (BandHistory& h : band) {
            for (int i = 0; i < 3; ++i) {
                h.x[i] = 0.0f;
                h.y[i] = 0.0f;
            }
        }
    }
    // Small values around zero (-2..1) keep the recursions out of denormals.
    for (float& d : ctx->dither) d = static_cast<float>(NextDitherDraw() % 4 - 2);
    ctx->ditherPos = 0;
}

}  // namespace vemo
