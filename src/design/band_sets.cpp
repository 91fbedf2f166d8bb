#include "band_sets.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vemo {

namespace {

// Centre frequencies, Hz, one list per layout.
constexpr double kOctave10At22050[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 11000};
constexpr double kOctave10[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr double kTwoThirds15[15] = {40,   63,   100,  160,  250,   400,   630,  1000,
                                     1600, 2500, 4000, 6300, 10000, 14000, 16000};
constexpr double kThird25[25] = {20,   31.5, 40,   50,   80,   100,  125,   160,   250,
                                 315,  400,  500,  800,  1000, 1250, 1600,  2500,  3150,
                                 4000, 5000, 8000, 10000, 12500, 16000, 20000};
constexpr double kThird31[31] = {20,   25,   31.5, 40,   50,   63,   80,    100,   125,  160, 200,
                                 250,  315,  400,  500,  630,  800,  1000,  1250,  1600, 2000,
                                 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

// Designed coefficients, one array per row.
BandCoeffs gRow1[10], gRow2[10], gRow3[10];
BandCoeffs gRow4[15], gRow5[15];
BandCoeffs gRow6[25], gRow7[25];
BandCoeffs gRow8[31], gRow9[31];

const BandSet kBandSets[BAND_SET_COUNT + 1] = {
    {gRow1, kOctave10At22050, 1.0, 10, 22050.0},
    {gRow2, kOctave10, 1.0, 10, 44100.0},
    {gRow3, kOctave10, 1.0, 10, 48000.0},
    {gRow4, kTwoThirds15, 2.0 / 3.0, 15, 44100.0},
    {gRow5, kTwoThirds15, 2.0 / 3.0, 15, 48000.0},
    {gRow6, kThird25, 1.0 / 3.0, 25, 44100.0},
    {gRow7, kThird25, 1.0 / 3.0, 25, 48000.0},
    {gRow8, kThird31, 1.0 / 3.0, 31, 44100.0},
    {gRow9, kThird31, 1.0 / 3.0, 31, 48000.0},
    {nullptr, nullptr, 0.0, 0, 0.0},
};

std::once_flag gDesignOnce;

}  // namespace

const BandSet* BandSetTable() { return kBandSets; }

double FindLowerEdge(double f0, double widthOctaves) {
    const double k = std::pow(2.0, widthOctaves * 0.5);
    return f0 / k;
}

int FindSmallerRoot(double a, double b, double c, double* x0) {
    const double k = c - (b * b) / (a * 4.0);
    const double h = -(b / (a * 2.0));
    const double d = -(k / a);
    if (d < 0) return -1;
    const double r = std::sqrt(d);
    const double lo = h - r;
    const double hi = r + h;
    *x0 = lo > hi ? hi : lo;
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
    out->gamma = static_cast<float>((std::cos(theta0) * (x0 + 0.5)) * 2.0);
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
    for (const BandSet* row = kBandSets; row->frequencies != nullptr; ++row) DesignBandSet(*row);
}

void EnsureBandSetsDesigned() { std::call_once(gDesignOnce, DesignAllBandSets); }

const BandSet* SelectBandSet(BandCoeffs* coeffs, int* bandCount, int sampleRate) {
    int row;
    if (sampleRate == 22050) {
        row = 0;
        *bandCount = 10;
    } else if (sampleRate == 48000) {
        row = *bandCount == 15 ? 4 : *bandCount == 25 ? 6 : *bandCount == 31 ? 8 : 2;
    } else {  // 44100, and 32000, 16000, 8000 borrow its coefficients
        row = *bandCount == 15 ? 3 : *bandCount == 25 ? 5 : *bandCount == 31 ? 7 : 1;
    }
    const BandSet* set = &kBandSets[row];
    std::memcpy(coeffs, set->coeffs, sizeof(BandCoeffs) * static_cast<size_t>(set->bandCount));
    return set;
}

}  // namespace vemo
