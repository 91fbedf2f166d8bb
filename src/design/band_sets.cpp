#include "band_sets.h"

#include "band_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vemo {

namespace {

// Designed coefficients, one array per row of BAND_TABLE.
// clang-format off
BandCoeffs gRow1[BAND_TABLE[0].bandCount];
BandCoeffs gRow2[BAND_TABLE[1].bandCount];
BandCoeffs gRow3[BAND_TABLE[2].bandCount];
BandCoeffs gRow4[BAND_TABLE[3].bandCount];
BandCoeffs gRow5[BAND_TABLE[4].bandCount];
BandCoeffs gRow6[BAND_TABLE[5].bandCount];
BandCoeffs gRow7[BAND_TABLE[6].bandCount];
BandCoeffs gRow8[BAND_TABLE[7].bandCount];
BandCoeffs gRow9[BAND_TABLE[8].bandCount];
// clang-format on

constexpr BandSet MakeBandSet(BandCoeffs* coeffs, const BandTableRow& row) {
    return {coeffs, row.frequencies, row.widthOctaves, row.bandCount,
            static_cast<double>(row.sampleRate)};
}

static_assert(BAND_TABLE_ROWS == BAND_SET_COUNT, "one coefficient array per row");
// clang-format off
const BandSet BAND_SETS[BAND_SET_COUNT + 1] = {
    MakeBandSet(gRow1, BAND_TABLE[0]),
    MakeBandSet(gRow2, BAND_TABLE[1]),
    MakeBandSet(gRow3, BAND_TABLE[2]),
    MakeBandSet(gRow4, BAND_TABLE[3]),
    MakeBandSet(gRow5, BAND_TABLE[4]),
    MakeBandSet(gRow6, BAND_TABLE[5]),
    MakeBandSet(gRow7, BAND_TABLE[6]),
    MakeBandSet(gRow8, BAND_TABLE[7]),
    MakeBandSet(gRow9, BAND_TABLE[8]),
    {nullptr, nullptr, 0.0, 0, 0.0},  // end of the table
};
// clang-format on

}  // namespace

const BandSet* BandSetTable() { return BAND_SETS; }

double FindLowerEdge(double f0, double widthOctaves) {
    const double k = std::pow(2.0, widthOctaves * 0.5);
    return f0 / k;
}

int FindSmallerRoot(double a, double b, double c, double* x0) {
    const double k = c - (b * b) / (a * 4.0);
    const double h = -(b / (a * 2.0));
    const double d = -(k / a);
    if (d < 0) return -1;
    // The roots are h - r and r + h; with r >= 0 the first is never the
    // larger one, rounding included.
    const double r = std::sqrt(d);
    *x0 = h - r;
    return 0;
}

bool DesignBand(double f0, double widthOctaves, double fs, BandCoeffs* out) {
    // The angle constant is 6.2831852, slightly below 2*pi; it is part of
    // the design's exact values.
    const double f1 = FindLowerEdge(f0, widthOctaves);
    const double theta0 = f0 * 6.2831852 / fs;
    const double theta1 = f1 * 6.2831852 / fs;
    const double c0 = std::cos(theta0);
    const double c1 = std::cos(theta1);
    const double s1 = std::sin(theta1);

    // Constants one double step below 0.5, 1, 0.25 and 0.125.
    const double g = 0.49999999999999994;
    const double g2 = 0.9999999999999999;
    const double gh = 0.24999999999999997;
    const double gq = 0.12499999999999999;
    const double a = ((g * (c0 * c0) - (c1 * g2) * c0) + g) - s1 * s1;
    const double b = ((((c1 * c1) * g2 + g * (c0 * c0)) - (c1 * g2) * c0) - g) + s1 * s1;
    const double c = ((gq * (c0 * c0) - (c1 * gh) * c0) + gq) - 0.25 * (s1 * s1);

    double x0 = 0.0;
    if (FindSmallerRoot(a, b, c, &x0) != 0) {
        out->beta = 0.0f;
        out->alpha = 0.0f;
        out->gamma = 0.0f;
        return false;
    }
    out->beta = static_cast<float>(2.0 * x0);
    out->alpha = static_cast<float>((0.5 - x0) * 0.5 * 2.0);
    out->gamma = static_cast<float>((c0 * (x0 + 0.5)) * 2.0);
    return true;
}

int DesignBandSet(const BandSet& row) {
    int failed = 0;
    for (int i = 0; i < row.bandCount; ++i) {
        if (!DesignBand(row.frequencies[i], row.widthOctaves, row.sampleRate, &row.coeffs[i])) {
            std::fputs("  **** Where are the roots?\n", stdout);
            ++failed;
        }
    }
    return failed;
}

void DesignAllBandSets() {
    for (const BandSet* row = BAND_SETS; row->frequencies != nullptr; ++row) DesignBandSet(*row);
}

void EnsureBandSetsDesigned() {
    // A function-local static is initialized once, and the first caller's
    // initialization completes before any other caller goes on; unlike
    // std::call_once it cannot throw.
    static const bool designed = (DesignAllBandSets(), true);
    (void)designed;
}

const BandSet* SelectBandSet(BandCoeffs* coeffs, int* bandCount, int sampleRate) {
    const int row = SelectBandRow(*bandCount, sampleRate);
    if (sampleRate == 22050) *bandCount = BAND_TABLE[row].bandCount;  // always ten bands
    const BandSet* set = &BAND_SETS[row];
    std::memcpy(coeffs, set->coeffs, sizeof(BandCoeffs) * static_cast<size_t>(set->bandCount));
    return set;
}

}  // namespace vemo
