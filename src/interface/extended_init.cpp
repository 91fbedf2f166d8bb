#include "extended_init.h"

#include "../design/band_table.h"
#include "../design/extended_band_sets.h"
#include "context.h"

namespace vemo {

VemoContext* InitExtended(int bandCount, int sampleRate, int channels, int preset) {
    if (!IsExtendedSampleRate(sampleRate)) return VemoInit(bandCount, sampleRate, channels, preset);
    // The listing rate's context has every field but two as the extended
    // rate's: the same layout's records (as many) and a band count that
    // neither rate changes.
    VemoContext* ctx = VemoInit(bandCount, ListingRate(sampleRate), channels, preset);
    if (ctx == nullptr) return nullptr;
    EnsureExtendedBandSetsDesigned();
    SelectExtendedBandSet(ctx->coeffs, ctx->bandCount, sampleRate);
    ctx->sampleRate = sampleRate;
    return ctx;
}

}  // namespace vemo
