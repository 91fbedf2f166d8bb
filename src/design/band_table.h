// The band-set table: which bands every layout has at every sample rate.
//
// The one source of the layouts. The library designs its coefficients from
// these rows; the command-line tool, the LV2 Turtle generator and the other
// layers above the library read the same rows instead of keeping copies.
// Header-only and constexpr: include it as "design/band_table.h" with src/
// on the include path; nothing needs to be linked.
#ifndef VEMO_DESIGN_BAND_TABLE_H
#define VEMO_DESIGN_BAND_TABLE_H

namespace vemo {

// Centre frequencies, Hz, lowest band first, one list per layout. Rows that
// share a layout share its list.
inline constexpr double OCTAVE_10_AT_22050_HZ[10] = {31,   62,   125,  250,  500,
                                                     1000, 2000, 4000, 8000, 11000};
inline constexpr double OCTAVE_10_HZ[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
inline constexpr double TWO_THIRDS_15_HZ[15] = {40,   63,   100,  160,  250,   400,   630,  1000,
                                                1600, 2500, 4000, 6300, 10000, 14000, 16000};
inline constexpr double THIRD_25_HZ[25] = {20,   31.5, 40,   50,    80,    100,   125,  160,  250,
                                           315,  400,  500,  800,   1000,  1250,  1600, 2500, 3150,
                                           4000, 5000, 8000, 10000, 12500, 16000, 20000};
inline constexpr double THIRD_31_HZ[31] = {
    20,  25,   31.5, 40,   50,   63,   80,   100,  125,  160,  200,  250,   315,   400,   500,  630,
    800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

// One row: one layout at the sample rate its coefficients are designed for.
struct BandTableRow {
    int sampleRate;             // Hz
    int bandCount;              // bands of the layout: 10, 15, 25 or 31
    double widthOctaves;        // bandwidth of every band, octaves
    const double* frequencies;  // bandCount centre frequencies, Hz, ascending
};

// The rows in their fixed order (the order the coefficients are designed in).
inline constexpr int BAND_TABLE_ROWS = 9;
// clang-format off
inline constexpr BandTableRow BAND_TABLE[BAND_TABLE_ROWS] = {
    // rate, bands, width,     centres
    {22050,  10,    1.0,       OCTAVE_10_AT_22050_HZ},
    {44100,  10,    1.0,       OCTAVE_10_HZ},
    {48000,  10,    1.0,       OCTAVE_10_HZ},
    {44100,  15,    2.0 / 3.0, TWO_THIRDS_15_HZ},
    {48000,  15,    2.0 / 3.0, TWO_THIRDS_15_HZ},
    {44100,  25,    1.0 / 3.0, THIRD_25_HZ},
    {48000,  25,    1.0 / 3.0, THIRD_25_HZ},
    {44100,  31,    1.0 / 3.0, THIRD_31_HZ},
    {48000,  31,    1.0 / 3.0, THIRD_31_HZ},
};
// clang-format on

// The sample rates the library accepts, Hz, ascending. 8000, 16000 and
// 32000 Hz have no rows of their own: they run the 44100 Hz rows unchanged,
// so their bands sit at the listed frequencies times rate / 44100.
inline constexpr int SAMPLE_RATE_COUNT = 6;
inline constexpr int SAMPLE_RATES[SAMPLE_RATE_COUNT] = {8000, 16000, 22050, 32000, 44100, 48000};

// The band counts that have a layout of their own, ascending.
inline constexpr int LAYOUT_COUNT = 4;
inline constexpr int LAYOUT_BAND_COUNTS[LAYOUT_COUNT] = {10, 15, 25, 31};

// The extended rates, Hz, ascending: rates VemoInit refuses that the layers
// above the library (vemo-eq, the LV2 plugin, the Python and JavaScript
// modules) also run, through the one internal entry of
// interface/extended_init.h. Each runs the layouts of its listing rate (44100
// Hz for 88200 and 176400, 48000 Hz for 96000 and 192000) with coefficients
// designed anew at the true rate by the same design code, so every band sits
// at its listed centre.
inline constexpr int EXTENDED_SAMPLE_RATE_COUNT = 4;
inline constexpr int EXTENDED_SAMPLE_RATES[EXTENDED_SAMPLE_RATE_COUNT] = {88200, 96000, 176400,
                                                                          192000};

// Every rate the layers run: the library's own and the extended ones, ascending.
inline constexpr int LAYER_SAMPLE_RATE_COUNT = SAMPLE_RATE_COUNT + EXTENDED_SAMPLE_RATE_COUNT;
inline constexpr int LAYER_SAMPLE_RATES[LAYER_SAMPLE_RATE_COUNT] = {
    8000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// True for the rates of EXTENDED_SAMPLE_RATES.
constexpr bool IsExtendedSampleRate(int sampleRate) {
    for (int rate : EXTENDED_SAMPLE_RATES)
        if (rate == sampleRate) return true;
    return false;
}

// The rate whose rows an extended rate takes its layouts from: 44100 Hz for
// the multiples of 44100, else 48000 Hz. Any other rate is its own.
constexpr int ListingRate(int sampleRate) {
    if (!IsExtendedSampleRate(sampleRate)) return sampleRate;
    return sampleRate % 44100 == 0 ? 44100 : 48000;
}

// Index into BAND_TABLE of the row a context of `bandCount` bands at
// `sampleRate` Hz runs: 22050 Hz always takes row 0 (ten bands, whatever the
// count); otherwise 48000 Hz takes the 48000 Hz row and every other rate the
// 44100 Hz row of the layout with 15, 25 or 31 bands, and any other count
// the ten-band row. An extended rate takes the row of its listing rate, for
// the layout only: its coefficients are designed at the true rate.
constexpr int SelectBandRow(int bandCount, int sampleRate) {
    sampleRate = ListingRate(sampleRate);
    if (sampleRate == 22050) return 0;
    if (sampleRate == 48000) {
        return bandCount == 15 ? 4 : bandCount == 25 ? 6 : bandCount == 31 ? 8 : 2;
    }
    return bandCount == 15 ? 3 : bandCount == 25 ? 5 : bandCount == 31 ? 7 : 1;
}

// The rate, Hz, at which the coefficients of `row` are designed for a
// context at `sampleRate` Hz: the row's own rate, or an extended rate itself.
constexpr int DesignRate(const BandTableRow& row, int sampleRate) {
    return IsExtendedSampleRate(sampleRate) ? sampleRate : row.sampleRate;
}

// Centre frequency, Hz, of band `band` of `row` when it runs at
// `sampleRate` Hz: the listed frequency, moved by rate / design rate for the
// rates without rows of their own (8000, 16000, 32000 Hz); the listed
// frequency itself at the extended rates.
constexpr double ScaleCentreToRate(const BandTableRow& row, int band, int sampleRate) {
    return row.frequencies[band] * (static_cast<double>(sampleRate) / DesignRate(row, sampleRate));
}

// True when a context of `bandCount` bands at `sampleRate` Hz runs the
// layout of that many bands: false for a count without a layout of its own
// and, at 22050 Hz, for every count but ten (the rate runs ten bands only).
constexpr bool RunsLayout(int bandCount, int sampleRate) {
    return BAND_TABLE[SelectBandRow(bandCount, sampleRate)].bandCount == bandCount;
}

// True for the rates of SAMPLE_RATES: the ones VemoInit accepts.
constexpr bool IsAcceptedSampleRate(int sampleRate) {
    for (int rate : SAMPLE_RATES)
        if (rate == sampleRate) return true;
    return false;
}

// True for the rates of LAYER_SAMPLE_RATES.
constexpr bool IsLayerSampleRate(int sampleRate) {
    return IsAcceptedSampleRate(sampleRate) || IsExtendedSampleRate(sampleRate);
}

// LAYER_SAMPLE_RATES is the two lists above, merged in order.
constexpr bool LayerRatesAreTheMergedLists() {
    int accepted = 0, extended = 0;
    for (int i = 0; i < LAYER_SAMPLE_RATE_COUNT; ++i) {
        const int rate = LAYER_SAMPLE_RATES[i];
        if (i > 0 && rate <= LAYER_SAMPLE_RATES[i - 1]) return false;
        accepted += IsAcceptedSampleRate(rate);
        extended += IsExtendedSampleRate(rate);
    }
    return accepted == SAMPLE_RATE_COUNT && extended == EXTENDED_SAMPLE_RATE_COUNT;
}
static_assert(LayerRatesAreTheMergedLists(), "LAYER_SAMPLE_RATES: every rate once, ascending");

}  // namespace vemo

#endif
