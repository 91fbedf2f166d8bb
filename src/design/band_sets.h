// Built-in band sets and the design of their band-pass coefficients.
#ifndef VEMO_DESIGN_BAND_SETS_H
#define VEMO_DESIGN_BAND_SETS_H

#include "../interface/context.h"

namespace vemo {

// One layout at one sample rate.
struct BandSet {
    BandCoeffs* coeffs;         // process-wide, bandCount records, designed once
    const double* frequencies;  // centre frequencies, Hz, ascending
    double widthOctaves;        // bandwidth of every band, octaves
    int bandCount;
    double sampleRate;  // Hz
};

// The table, in its fixed order; BAND_SET_COUNT rows, then a row whose
// frequencies are null.
constexpr int BAND_SET_COUNT = 9;
const BandSet* BandSetTable();

// Lower edge of a band, Hz: half its width (octaves) below the centre f0 (Hz).
double FindLowerEdge(double f0, double widthOctaves);

// Smaller real root of a*x^2 + b*x + c; status 0 on success, -1 when the
// roots are complex (x0 is then left as it was).
int FindSmallerRoot(double a, double b, double c, double* x0);

// Designs one band: centre f0 (Hz), width (octaves), sample rate fs (Hz).
// Returns false, with zero coefficients, when the band has no real design.
bool DesignBand(double f0, double widthOctaves, double fs, BandCoeffs* out);

// Designs every band of one row into its coefficient array; prints one
// diagnostic line for each band that fails and returns how many did.
int DesignBandSet(const BandSet& row);

// Designs every band of every row into the rows' coefficient arrays, in table
// order; prints one diagnostic line for each band that fails.
void DesignAllBandSets();

// Designs the table once per process; safe to call from many threads at once.
void EnsureBandSetsDesigned();

// Copies the coefficients of the row that fits sampleRate and *bandCount into
// coeffs (from record 0 on, as many as the row has bands). At 22050 Hz the
// band count becomes 10. Returns the chosen row.
const BandSet* SelectBandSet(BandCoeffs* coeffs, int* bandCount, int sampleRate);

}  // namespace vemo

#endif
