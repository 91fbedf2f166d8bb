/*
 * Turns the library's constexpr rate and band tables into checks, layouts and message text.
 * LayoutFor copies the table row for a band count and rate into a Layout, and BorrowedCentres
 * compares that layout's design rate with the real one to explain shifted centres.
 */
#include "layouts.h"

#include <cstdio>

namespace vemo_eq {

bool IsSupportedRate(int rate) { return vemo::IsLayerSampleRate(rate); }

std::string SupportedRatesText(const char* lastJoin) {
    std::string text;
    for (int i = 0; i < vemo::LAYER_SAMPLE_RATE_COUNT; ++i) {
        // The last rate is joined by lastJoin in place of the comma, as in "a, b and c".
        if (i > 0) text += i == vemo::LAYER_SAMPLE_RATE_COUNT - 1 ? lastJoin : ", ";
        text += std::to_string(SAMPLE_RATES[i]);
    }
    return text + " Hz";
}

bool IsSupportedBandCount(int bands) {
    for (int b : BAND_COUNTS)
        if (b == bands) return true;
    return false;
}

Layout LayoutFor(int bands, int rate) {
    const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)];
    Layout layout;
    // Taken from the row, not the argument: at 22050 Hz it is 10 whatever was asked for.
    layout.bands = row.bandCount;
    layout.designRate = vemo::DesignRate(row, rate);
    layout.widthOctaves = row.widthOctaves;
    layout.nominal.assign(row.frequencies, row.frequencies + row.bandCount);
    for (int b = 0; b < row.bandCount; ++b)
        layout.centres.push_back(vemo::ScaleCentreToRate(row, b, rate));
    return layout;
}

std::string BorrowedCentres(const Layout& layout, int rate) {
    if (layout.designRate == rate) return "";
    std::string hz;
    for (double c : layout.centres) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.1f", hz.empty() ? "" : ", ", c);
        hz += text;
    }
    char ratio[32];
    // The cast keeps the fraction: 8000 / 44100 in integers would give 0, not 0.181.
    std::snprintf(ratio, sizeof ratio, "%.3g", static_cast<double>(rate) / layout.designRate);
    return "its bands run the " + std::to_string(layout.designRate) +
           " Hz coefficients, so their centres sit at " + hz + " Hz (the " +
           std::to_string(layout.designRate) + " Hz centres x " + ratio + ")";
}

}  // namespace vemo_eq
