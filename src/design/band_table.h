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

// Index into BAND_TABLE of the row a context of `bandCount` bands at
// `sampleRate` Hz runs: 22050 Hz always takes row 0 (ten bands, whatever the
// count); otherwise 48000 Hz takes the 48000 Hz row and every other rate the
// 44100 Hz row of the layout with 15, 25 or 31 bands, and any other count
// the ten-band row.
constexpr int SelectBandRow(int bandCount, int sampleRate) {
    if (sampleRate == 22050) return 0;
    if (sampleRate == 48000) {
        return bandCount == 15 ? 4 : bandCount == 25 ? 6 : bandCount == 31 ? 8 : 2;
    }
    return bandCount == 15 ? 3 : bandCount == 25 ? 5 : bandCount == 31 ? 7 : 1;
}

// Centre frequency, Hz, of band `band` of `row` when it runs at
// `sampleRate` Hz: the listed frequency, moved by rate / the row's rate for
// the rates without rows of their own.
constexpr double ScaleCentreToRate(const BandTableRow& row, int band, int sampleRate) {
    return row.frequencies[band] * (static_cast<double>(sampleRate) / row.sampleRate);
}

// True for the rates of SAMPLE_RATES: the ones VemoInit accepts.
constexpr bool IsAcceptedSampleRate(int sampleRate) {
    for (int rate : SAMPLE_RATES)
        if (rate == sampleRate) return true;
    return false;
}

}  // namespace vemo

#endif
