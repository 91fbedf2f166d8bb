#include "extended_band_sets.h"

#include <cstring>

#include "band_table.h"

namespace vemo {

namespace {

constexpr int MAX_LAYOUT_BANDS = LAYOUT_BAND_COUNTS[LAYOUT_COUNT - 1];  // the largest layout

// Designed coefficients: one array per extended rate and layout.
BandCoeffs gExtended[EXTENDED_SAMPLE_RATE_COUNT][LAYOUT_COUNT][MAX_LAYOUT_BANDS];

int RateIndex(int sampleRate) {
    for (int i = 0; i < EXTENDED_SAMPLE_RATE_COUNT; ++i)
        if (EXTENDED_SAMPLE_RATES[i] == sampleRate) return i;
    return 0;  // not reached for an extended rate
}

int LayoutIndex(int layoutBands) {
    for (int i = 0; i < LAYOUT_COUNT; ++i)
        if (LAYOUT_BAND_COUNTS[i] == layoutBands) return i;
    return 0;
}

// The row of one extended rate and layout: its listing rate's centres and
// width, at the true rate.
BandSet Row(int rateIndex, int layoutIndex) {
    const int rate = EXTENDED_SAMPLE_RATES[rateIndex];
    const BandTableRow& list = BAND_TABLE[SelectBandRow(LAYOUT_BAND_COUNTS[layoutIndex], rate)];
    return {gExtended[rateIndex][layoutIndex], list.frequencies, list.widthOctaves, list.bandCount,
            static_cast<double>(DesignRate(list, rate))};
}

void DesignExtendedBandSets() {
    for (int r = 0; r < EXTENDED_SAMPLE_RATE_COUNT; ++r)
        for (int l = 0; l < LAYOUT_COUNT; ++l) DesignBandSet(Row(r, l));
}

}  // namespace

void EnsureExtendedBandSetsDesigned() {
    // Initialized once, the first caller's design complete before any other
    // caller goes on (see EnsureBandSetsDesigned).
    static const bool designed = (DesignExtendedBandSets(), true);
    (void)designed;
}

BandSet ExtendedBandSet(int bandCount, int sampleRate) {
    const int layoutBands = BAND_TABLE[SelectBandRow(bandCount, sampleRate)].bandCount;
    return Row(RateIndex(sampleRate), LayoutIndex(layoutBands));
}

BandSet SelectExtendedBandSet(BandCoeffs* coeffs, int bandCount, int sampleRate) {
    const BandSet set = ExtendedBandSet(bandCount, sampleRate);
    std::memcpy(coeffs, set.coeffs, sizeof(BandCoeffs) * static_cast<size_t>(set.bandCount));
    return set;
}

}  // namespace vemo
